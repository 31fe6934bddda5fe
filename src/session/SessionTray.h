#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The session's tray icon: its menu, a click bringing the window forward, and its notifications.
class SessionTray : public QObject
{
    Q_OBJECT
public:
    // The icon belongs to `window`; `menu` (parentless, as a tray menu is a top-level popup) goes
    // with the icon. Built hidden: the desktop learns of it on show().
    SessionTray(QWidget *window, QMenu *menu, std::function<void()> bringWindowForward);

    // Registers the icon with the desktop, synchronously; again does nothing.
    void show();
    bool isShown() const;

    void showMessage(const QString &title, const QString &text);
    // The session has ended: the icon and its menu go from the desktop.
    void hide();

private:
    QPointer<QSystemTrayIcon> trayIcon;
};
