#include "browser/PopupGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

QRect clampToArea(const QRect &geometry, const QRect &area, const QMargins &frame)
{
    const QRect inner = area.marginsRemoved(frame);
    if (!inner.isValid())
        return geometry;
    QRect result = geometry;
    result.setWidth(qBound(1, geometry.width(), inner.width()));
    result.setHeight(qBound(1, geometry.height(), inner.height()));
    if (result.right() > inner.right())
        result.moveRight(inner.right());
    if (result.bottom() > inner.bottom())
        result.moveBottom(inner.bottom());
    if (result.left() < inner.left())
        result.moveLeft(inner.left());
    if (result.top() < inner.top())
        result.moveTop(inner.top());
    return result;
}

int screenIndexFor(const QRect &geometry, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return -1;
    const QPoint centre = geometry.center();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i).contains(centre))
            return i;
    }
    int best = 0;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens.at(i).intersected(geometry);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

namespace {

// Where the window's client area should be: inside the available area of its screen, with the
// frame around it as far as it is known.
QRect clampedOnItsScreen(const QWidget *window)
{
    // The screens are walked by hand: QGuiApplication::screenAt can crash in Qt 6.4 after a
    // monitor has come and gone.
    QList<QScreen *> screens = QGuiApplication::screens();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    QList<QRect> areas;
    for (QScreen *screen : screens)
        areas.append(screen->geometry());
    const QRect client = window->geometry();
    const int index = screenIndexFor(client, areas);
    if (index < 0)
        return client;
    const QRect frame = window->frameGeometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    return clampToArea(client, screens.at(index)->availableGeometry(), margins);
}

} // namespace

void clampToItsScreen(QWidget *window)
{
    const QRect clamped = clampedOnItsScreen(window);
    if (clamped != window->geometry())
        window->setGeometry(clamped);
}

void keepOnItsScreen(QWidget *window)
{
    clampToItsScreen(window);
    // The window manager's frame is known only some time after the window is shown, and no event
    // tells the widget; then the window is clamped again with the frame counted. Window managers
    // on X11 put the frame, not the client area, where a window's new position is asked for.
    auto *watch = new QTimer(window);
    watch->setInterval(50);
    QObject::connect(watch, &QTimer::timeout, window, [window, watch, tries = 0]() mutable {
        const QRect client = window->geometry(), frame = window->frameGeometry();
        if (window->isVisible() && frame != client) {
            const QRect target = clampedOnItsScreen(window);
            if (target != client)
                window->setGeometry(target.translated(frame.topLeft() - client.topLeft()));
            watch->deleteLater();
        } else if (++tries > 100) {
            watch->deleteLater();
        }
    });
    watch->start();
}
