#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

#include <cstdint>

class CompanionLauncher;
class PageContext;
class QEvent;
class QMainWindow;
class SecurityEventLog;
class SessionEnd;

// Keeps the session window on screen: full screen (or tiled), un-minimised, on every virtual
// desktop, and out of screen capture where the configuration asks for it.
class ScreenHold : public QObject
{
    Q_OBJECT
public:
    // Sets the popup check of `pages` when capture protection is on.
    ScreenHold(QMainWindow *window, PageContext &pages, const SessionEnd &sessionEnd,
               const CompanionLauncher &companions, SecurityEventLog &log);
    ~ScreenHold() override;

    // Logs which capture protection the session has; false with the reason when the system
    // refused it although `wanted`.
    bool applyCaptureProtection(bool wanted, QString *error);
    void pinToEveryDesktop();
    void releaseDesktopPin();
    // The window's state changed: leaving full screen (or minimising) is undone with a warning.
    void windowStateChanged(QEvent *event);
    // Called once for each other client's window that came above the session and was pushed back:
    // the candidate's focus left the session, however quickly it was taken back.
    std::function<void()> onForeignWindowPushedBack;

private:
    // Back in front and un-minimised, full screen or as it was.
    void takeScreenBack(bool fullScreen);

    QMainWindow *window;
    PageContext &pages;
    const SessionEnd &sessionEnd;
    const CompanionLauncher &companions;
    SecurityEventLog &securityLog;
    bool warned = false;
    // When the window system first reported a state of the window (-1: not yet).
    qint64 firstStateChangeMs = -1;
    qint64 lastFullScreenWarningMs = 0;
    // The window kept on every virtual desktop while the session runs (X11), or null.
    void *desktopPin = nullptr;
    // While a native window destroyed by another client is being replaced, its state changes are
    // not the candidate's.
    bool recreatingWindow = false;
    // When the replacement was asked for, until the window is seen full screen again (-1: none).
    qint64 recreatedAtMs = -1;
    // Other clients' windows already logged for coming above the session.
    QSet<std::uint32_t> foreignWindowsSeen;
};
