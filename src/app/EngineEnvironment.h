#pragma once

#include <QStringList>

// What the environment may carry into the web engine. Variables that open the engine to debugging
// are cleared (the session runs without them); variables that would load code or resources from
// somewhere else than the installation refuse the start.
namespace engineenv {

enum class Verdict
{
    Keep,
    Clear,
    Refuse,
};

// Who the program runs as: the engine cannot sandbox its renderers under root, so only there may
// the sandbox be switched off.
enum class Privilege
{
    User,
    Root,
};

Verdict verdictFor(const QString &name, const QString &value, Privilege privilege = Privilege::User);

struct Outcome
{
    QStringList cleared;
    QStringList refused;
    // Root only: the renderer sandbox is off (the variable that says so); empty when it is on.
    QString sandboxDisabledBy;
};

// Pure: judges the variables `NAME=value` of an environment (QProcessEnvironment::toStringList form).
Outcome judge(const QStringList &environment, Privilege privilege = Privilege::User);

// The Chromium switches among `arguments` that switch a sandbox off ("--no-sandbox",
// "-disable-setuid-sandbox=1"), as written up to any '='.
QStringList sandboxSwitches(const QStringList &arguments);

// The display platforms a session may run on: this system's own. Any other (vnc, offscreen,
// minimal, a virtual display) is a remote or invisible session.
QStringList admittedPlatforms();
bool platformAdmitted(const QString &platformName);

// What the process environment and the compositor say about the display a Linux session has.
struct DisplayFacts
{
    // QT_QPA_PLATFORM as set (already judged by verdictFor), or empty.
    QString requested;
    // XDG_SESSION_TYPE ("wayland", "x11", "tty", ...), or empty.
    QString sessionType;
    QString waylandDisplay;
    QString x11Display;
    // The compositor at waylandDisplay took a connection and announced its globals.
    bool compositorAnswers = false;
    // It offers xdg_wm_base, which full screen and the boxes need.
    bool compositorHasShell = false;
    // It offers zwp_keyboard_shortcuts_inhibit_manager_v1.
    bool compositorInhibitsShortcuts = false;
};

struct PlatformChoice
{
    // "wayland" or "xcb".
    QString platform;
    // Why, as logged: "wayland session, compositor inhibits shortcuts".
    QString reason;
};

// Pure: the display platform a Linux session runs on. An admitted QT_QPA_PLATFORM is the operator's
// choice; otherwise a Wayland compositor with a shell is taken over XWayland, whose windows the
// compositor handles as foreign ones, and X11 is the rest.
PlatformChoice choosePlatform(const DisplayFacts &facts);

// The privilege of this process.
Privilege currentPrivilege();

// The Chromium switches the program itself runs the engine with.
QByteArray chromiumFlags();

// The switches that hold the engine's own connections to the hosts of the configuration: every
// other destination, loopback included, goes to a proxy that is never there, so what does not
// pass the request interceptor (WebRTC's TCP, a connection opened for a redirect before the
// interceptor is asked) cannot reach it. Pure.
QByteArray hostRuleFlags(const QStringList &allowedHosts, const QStringList &resourceHosts);

// The variable without which the engine keeps page content off the Linux accessibility bus; the
// program sets or removes it itself (prepareProcessEnvironment), whatever the environment held.
extern const char *const accessibilityVariable;

// Pure: whether a screen reader could be on this session's accessibility bus, so the engine should
// expose the page: the accessibility bus's own address, or the session bus that starts it, is
// there, and the desktop has not switched its toolkits off the bus (NO_AT_BRIDGE=1).
bool accessibilityWanted(const QStringList &environment);

// Judges the process environment, removes every cleared and refused variable from it and sets the
// program's own Chromium switches and the accessibility variable (on Linux, where the engine reads
// it). Runs before the application object exists.
Outcome prepareProcessEnvironment(Privilege privilege = currentPrivilege());

// The startup error for refused variables, naming each.
QString refusalText(const QStringList &refused);

} // namespace engineenv
