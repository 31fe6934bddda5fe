/*
 * Sets up the session's tray icon with a ready-made menu, a click that brings the window forward,
 * and messages. Construction only prepares the icon; show() makes it appear. The window owns the
 * icon, and the methods test the pointer before using it.
 */
#include "session/SessionTray.h"

#include "pomodoro/PomodoroTray.h"

#include <QGuiApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

#include <utility>

SessionTray::SessionTray(QWidget *window, QMenu *menu, std::function<void()> bringWindowForward)
    : QObject(nullptr)
{
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = window->style()->standardIcon(QStyle::SP_ComputerIcon);

    trayIcon = new QSystemTrayIcon(icon, window);
    trayIcon->setToolTip(pomodorotray::toolTip());
    // QSystemTrayIcon does not take ownership of its context menu, so the menu is deleted when the
    // icon goes. Being the connection's context too, a menu deleted earlier ends the connection
    // and is not deleted twice.
    connect(trayIcon, &QObject::destroyed, menu, [menu] { delete menu; });
    trayIcon->setContextMenu(menu);

    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [bringWindowForward = std::move(bringWindowForward)](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    bringWindowForward();
            });
}

void SessionTray::show()
{
    // A repeated call does nothing while the icon is visible.
    if (!trayIcon || trayIcon->isVisible())
        return;
    // Without a tray host Qt falls back to an X11 embedding window, which Wayland shows as a
    // window of its own beside the session.
    if (QGuiApplication::platformName() != QLatin1String("wayland") ||
        QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon->show();
}

bool SessionTray::isShown() const
{
    return trayIcon && trayIcon->isVisible();
}

void SessionTray::showMessage(const QString &title, const QString &text)
{
    if (trayIcon)
        trayIcon->showMessage(title, text, QSystemTrayIcon::Information, 5000);
}

void SessionTray::hide()
{
    if (trayIcon)
        trayIcon->hide();
}
