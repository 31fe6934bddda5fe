#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

// What the e2e tests see of the X display, through the tools a person's desktop has (xdotool,
// xprop, ImageMagick) and the screen's own pixels.
namespace testsupport {

// The session window's title.
QString sessionWindowTitle();

// A tool's standard output (it may take up to 10 s), without surrounding blanks.
QString toolOutput(const QString &program, const QStringList &arguments);
void xdotool(const QStringList &arguments);

// The last window with exactly that title, visible only unless `onlyVisible` is false; empty when
// there is none.
QString windowId(const QString &title, bool onlyVisible = true);
// The visible windows of a process.
QStringList visibleWindowsOf(qint64 pid);
// A visible window of the session process other than the session window and its small overlays (a
// companion or popup window); empty when there is none.
QString companionWindow(qint64 pid);
// Ctrl+Alt+G in the session, then the ChatGPT window it opens; empty when none came in time.
QString openChatGptWindow(qint64 sessionPid);
// The end-session keys, then the summary box answered; whether the box came and was answered.
bool endSessionByKeys();
// Until a window with exactly that title exists (visible or not); whether one did in time.
bool waitForWindow(const QString &title, int timeoutMs);
QString windowName(const QString &id);
QRect windowGeometry(const QString &id);
// The window manager's frame around the window (left, top, right, bottom).
QMargins frameExtents(const QString &id);
// xprop's line for one property of a window, or of the root window when `window` is empty.
QString xProperty(const QString &window, const QString &name);
bool isFullScreen(const QString &id);
// Full screen, not hidden, and mapped as the window manager sees it.
bool mappedFullScreen(const QString &id);
// The active window's id as xdotool gives it (decimal).
QString activeWindow();
qint64 windowPid(const QString &id);
// Share of pixels of two pictures that differ visibly (1 for pictures of different sizes).
double pictureDifference(const QImage &a, const QImage &b);
// Waits for a full-screen session window of a session process of `supervisorPid` other than
// `previous`; its process id, or 0.
qint64 waitForSessionWindow(qint64 supervisorPid, qint64 previous, int timeoutMs);

// Activates the window with exactly that title (waiting until it is active, with `sync`).
void activateWindow(const QString &title, bool sync = true);
// Activates the session window, then types the keys there (modifiers held by the test cleared).
void pressKeys(const QString &keys);
// The window manager can briefly take the session window out of full screen while it maps it; the
// program then puts it back and says so in a message box, which would swallow keys meant for the page.
void dismissFullScreenWarnings();

// The whole screen, through this process's own connection to the display.
QImage grabScreen();
// The whole screen as ImageMagick's `import` reads the root window.
QImage importScreenshot();
double meanGray(const QImage &image, const QRect &area);
// Saves the picture in the temporary directory (for the failure message); its path.
QString savePicture(const QImage &image, const QString &name);

// A loopback port that nothing listens on right now.
quint16 freeLoopbackPort();
bool acceptsConnection(quint16 port, int timeoutMs);

} // namespace testsupport
