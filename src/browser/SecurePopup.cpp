#include "browser/SecurePopup.h"

#include "browser/PopupGeometry.h"
#include "browser/SecurePage.h"
#include "core/StoredSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

namespace {

// 1100 x 800 in the middle of the primary screen: left to the window manager, the window can land
// partly below the screen's edge.
void placeByDefault(QWidget *view)
{
    QRect geometry(0, 0, 1100, 800);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        geometry.moveCenter(screen->availableGeometry().center());
    view->setGeometry(geometry);
}

} // namespace

GeometryPersister::GeometryPersister(QWidget *persisted, const QString &settingsKey)
    : QObject(persisted), widget(persisted), key(settingsKey)
{
}

bool GeometryPersister::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget && event->type() == QEvent::Close) {
        storedsettings::setPopupGeometry(key, widget->saveGeometry());
    }
    return false;
}

QWebEngineView *openSecurePopup(PageContext &context, QWebEngineProfile *profile,
                                const QStringList &allowedHosts, const QUrl &url, const QString &name,
                                bool show)
{
    auto *view = new QWebEngineView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The engine's default menu offers Save link, Save page and View source.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    if (name.isEmpty()) {
        placeByDefault(view);
    } else {
        const QByteArray saved = storedsettings::popupGeometry(name);
        if (saved.isEmpty() || !view->restoreGeometry(saved))
            placeByDefault(view);
        view->installEventFilter(new GeometryPersister(view, name));
    }
    // A geometry saved on another monitor layout, or a screen smaller than the default size.
    keepOnItsScreen(view);
    // A window without a parent is filled over the whole output by kiosk compositors (cage), its
    // page drawn at the size asked for; as the opener's child it is shown at its size over it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // The focus can still be on its way to the session window when its page opens a window.
        QWindow *opener = QGuiApplication::focusWindow();
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!opener && window->isVisible() && window->type() == Qt::Window)
                opener = window;
        }
        if (opener) {
            view->winId();
            view->windowHandle()->setTransientParent(opener);
        }
    }
    auto *page = new SecurePage(profile, allowedHosts, &context, view);
    view->setPage(page);
    // The check needs the native window; without one the window is made when it is shown.
    if (context.checksPopups()) {
        view->winId();
        if (!context.admitsPopup(view)) {
            view->deleteLater();
            return nullptr;
        }
    }
    if (show)
        view->show();
    if (url.isValid())
        view->load(url);
    return view;
}
