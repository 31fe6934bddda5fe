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
