#include "integrity/WindowHold.h"

#include "integrity/platform/WindowPinning.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace windowhold {

namespace {

// The boxes the window had open (the lock, a warning) still name the destroyed native window as
// theirs: told of the new one, the window manager keeps them above it again.
class BoxesBackOnTop : public QObject
{
public:
    explicit BoxesBackOnTop(QWidget *owner) : QObject(owner), window(owner) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWindow *handle = window->windowHandle();
        if (event->type() == QEvent::Expose && watched == handle && handle->isExposed()) {
            for (QWindow *other : QGuiApplication::topLevelWindows()) {
                if (other != handle && other->transientParent() == handle && other->isVisible()) {
                    platform::tieTransient(other, handle);
                    other->raise();
                }
            }
            if (QWidget *box = QApplication::activeModalWidget(); box && box != window && box->isVisible())
                platform::bringToFront(box->windowHandle());
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window;
};

} // namespace

void takeScreenBack(QWidget *window, bool fullScreen)
{
    // showFullScreen() alone leaves an iconified window where it is, and Qt may already believe
    // it is not minimised any more.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (platform::windowIsIconic(window->windowHandle()))
        platform::deiconifyWindow(window->windowHandle());
    if (fullScreen)
        window->showFullScreen();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void recreateNativeWindow(QWidget *window, bool fullScreen)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    // The same QWindow gets a new platform window, so whatever holds the QWindow keeps working.
    // Hidden first: the widget would otherwise still count itself shown, and showing it again
    // would not map the new window.
    window->hide();
    handle->destroy();
    // Once the window manager has mapped the new window, the boxes go back above it.
    handle->installEventFilter(new BoxesBackOnTop(window));
    takeScreenBack(window, fullScreen);
    platform::bringToFront(window->windowHandle());
}

bool placementLoss(const QString &platform, bool waylandSession, qint64 msSinceFirstStateChange)
{
    return platform == QLatin1String("xcb") && waylandSession && msSinceFirstStateChange >= 0 &&
           msSinceFirstStateChange < xwaylandPlacementMs;
}

bool recreationLoss(qint64 msSinceRecreation)
{
    return msSinceRecreation >= 0 && msSinceRecreation < recreationPlacementMs;
}

} // namespace windowhold
