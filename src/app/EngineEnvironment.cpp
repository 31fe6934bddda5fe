#include "EngineEnvironment.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace engineenv {

namespace {

// Debugging endpoints: nothing else needs them, so the session runs with them dropped.
const char *const clearedNames[] = {
    "QTWEBENGINE_REMOTE_DEBUGGING",
    // Replaced by the program's own switches below; a user value must not add any.
    "QTWEBENGINE_CHROMIUM_FLAGS",
};

// Foreign executables, libraries, plugins and engine resources (the engine's internal pages,
// DevTools among them, come from its resource files). Dropping them silently would hide a
// tampered machine, so the start is refused and the name shown.
const char *const refusedNames[] = {
    "QTWEBENGINEPROCESS_PATH",
    "QTWEBENGINE_RESOURCES_PATH",
    "QTWEBENGINE_LOCALES_PATH",
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QML_IMPORT_PATH",
    "QML2_IMPORT_PATH",
    "LD_PRELOAD",
    "LD_AUDIT",
    // A directory searched before the system's libraries.
    "LD_LIBRARY_PATH",
    // Plugin loading and widget style are the installation's; debug output names what they load.
    "QT_DEBUG_PLUGINS",
    "QT_STYLE_OVERRIDE",
};

// The dynamic loader reads every LD_DEBUG variable (LD_DEBUG, LD_DEBUG_OUTPUT).
const char *const refusedPrefixes[] = {
    "LD_DEBUG",
};

const char *const platformVariable = "QT_QPA_PLATFORM";
const char *const sandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";
const char *const chromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// Chromium's switches that take the renderer, or any helper, out of its sandbox.
const char *const sandboxSwitchNames[] = {
    "no-sandbox",
    "disable-seccomp-filter-sandbox",
    "disable-setuid-sandbox",
    "disable-namespace-sandbox",
    "no-zygote-sandbox",
    "disable-gpu-sandbox",
    // The renderer then runs inside the unsandboxed browser process.
    "single-process",
};

// Windows reads its environment without regard to case.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity nameSensitivity = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity nameSensitivity = Qt::CaseSensitive;
#endif

bool sameName(const QString &name, const char *entry)
{
    return name.compare(QLatin1String(entry), nameSensitivity) == 0;
}

template <size_t N> bool listed(const char *const (&names)[N], const QString &name)
{
    for (const char *entry : names) {
        if (sameName(name, entry))
            return true;
    }
    return false;
}

template <size_t N> bool prefixed(const char *const (&prefixes)[N], const QString &name)
{
    for (const char *entry : prefixes) {
        if (name.startsWith(QLatin1String(entry), nameSensitivity))
            return true;
    }
    return false;
}

} // namespace

Verdict verdictFor(const QString &name, const QString &value, Privilege privilege)
{
    // An empty value loads nothing and switches nothing; the dynamic loader and Qt ignore it.
    const bool blank = value.trimmed().isEmpty();
    // A user's own value would be replaced anyway, but asking for no sandbox is refused, not hidden.
    if (sameName(name, chromiumFlagsVariable) && privilege == Privilege::User &&
        !sandboxSwitches(value.split(QLatin1Char(' '), Qt::SkipEmptyParts)).isEmpty())
        return Verdict::Refuse;
    if (listed(clearedNames, name))
        return Verdict::Clear;
    if (listed(refusedNames, name) || prefixed(refusedPrefixes, name))
        return blank ? Verdict::Clear : Verdict::Refuse;
    if (sameName(name, platformVariable)) {
        if (blank)
            return Verdict::Clear;
        return platformAdmitted(value) ? Verdict::Keep : Verdict::Refuse;
    }
    // The engine reads the variable as set whatever it holds; under root it has no sandbox to keep.
    if (sameName(name, sandboxVariable) && privilege == Privilege::User)
        return blank ? Verdict::Clear : Verdict::Refuse;
    return Verdict::Keep;
}

Outcome judge(const QStringList &environment, Privilege privilege)
{
    Outcome outcome;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = entry.left(equals);
        switch (verdictFor(name, entry.mid(equals + 1), privilege)) {
        case Verdict::Keep:
            if (sameName(name, sandboxVariable))
                outcome.sandboxDisabledBy = name;
            break;
        case Verdict::Clear:
            outcome.cleared.append(name);
            break;
        case Verdict::Refuse:
            outcome.refused.append(name);
            break;
        }
    }
    outcome.cleared.sort();
    outcome.refused.sort();
    return outcome;
}

QByteArray chromiumFlags()
{
    // WebRTC's sockets do not pass the profile's request interceptor: with no proxy configured,
    // this leaves a page's peer connections no UDP at all (STUN, TURN, connectivity checks).
    return QByteArrayLiteral("--disable-renderer-backgrounding --disable-backgrounding-occluded-windows "
                             "--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
}

QByteArray hostRuleFlags(const QStringList &allowedHosts, const QStringList &resourceHosts)
{
    // "<-loopback>" drops the engine's own bypass of 127.0.0.0/8, [::1] and localhost; port 9
    // (discard) is privileged and has no listener.
    QStringList bypass{QStringLiteral("<-loopback>")};
    for (const QStringList *hosts : {&allowedHosts, &resourceHosts}) {
        for (const QString &host : *hosts) {
            // Separators of the list or of the switches would let an entry add rules of its own.
            if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("[;,\\s]"))))
                continue;
            const bool address = !QHostAddress(host).isNull();
            const QString shown = host.contains(QLatin1Char(':')) ? u'[' + host + u']' : host;
            bypass.append(shown);
            // An address has no subdomains, as in the host rule.
            if (!address)
                bypass.append(QStringLiteral("*.") + host);
        }
    }
    return "--proxy-server=http://127.0.0.1:9 --proxy-bypass-list=" + bypass.join(u';').toUtf8();
}

QStringList sandboxSwitches(const QStringList &arguments)
{
    QStringList found;
    for (const QString &argument : arguments) {
        QString name = argument.trimmed();
        // Chromium takes "--name", "-name" and, on Windows, "/name", each with an optional "=value".
#ifdef Q_OS_WIN
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        else
#endif
            if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        else
            continue;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0)
            name.truncate(equals);
        for (const char *entry : sandboxSwitchNames) {
            if (name.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0) {
                const qsizetype written = argument.indexOf(QLatin1Char('='));
                found.append((written >= 0 ? argument.left(written) : argument).trimmed());
                break;
            }
        }
    }
    return found;
}

QStringList admittedPlatforms()
{
    // The one place a further platform is admitted.
#if defined(Q_OS_WIN)
    return {QStringLiteral("windows")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("cocoa")};
#else
    return {QStringLiteral("xcb"), QStringLiteral("wayland")};
#endif
}

PlatformChoice choosePlatform(const DisplayFacts &facts)
{
    const QString requested = facts.requested.trimmed().toLower();
    if (!requested.isEmpty())
        return {requested, QStringLiteral("set by QT_QPA_PLATFORM")};
    const QString type = facts.sessionType.trimmed().toLower();
    const bool x11Session = type == QLatin1String("x11") && !facts.x11Display.isEmpty();
    const bool waylandWanted =
        !x11Session && (!facts.waylandDisplay.isEmpty() || type == QLatin1String("wayland"));
    if (waylandWanted && facts.compositorAnswers && facts.compositorHasShell) {
        return {QStringLiteral("wayland"), QStringLiteral("wayland session, compositor %1")
                                               .arg(facts.compositorInhibitsShortcuts
                                                        ? QStringLiteral("inhibits shortcuts")
                                                        : QStringLiteral("offers no shortcut inhibition"))};
    }
    if (waylandWanted && !facts.x11Display.isEmpty()) {
        return {QStringLiteral("xcb"), facts.compositorAnswers
                                           ? QStringLiteral("wayland compositor has no shell, X display")
                                           : QStringLiteral("no wayland compositor answers, X display")};
    }
    if (waylandWanted) {
        // Nothing else to try; Qt's own message then names the display it could not reach.
        return {QStringLiteral("wayland"), QStringLiteral("wayland session, no X display")};
    }
    if (x11Session)
        return {QStringLiteral("xcb"), QStringLiteral("x11 session")};
    return {QStringLiteral("xcb"),
            facts.x11Display.isEmpty() ? QStringLiteral("no display named") : QStringLiteral("X display")};
}

bool platformAdmitted(const QString &platformName)
{
    // Qt finds its platform plugins by key without regard to case.
    return admittedPlatforms().contains(platformName.trimmed(), Qt::CaseInsensitive);
}

Privilege currentPrivilege()
{
#ifdef Q_OS_UNIX
    return getuid() == 0 && geteuid() == 0 ? Privilege::Root : Privilege::User;
#else
    return Privilege::User;
#endif
}

const char *const accessibilityVariable = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

bool accessibilityWanted(const QStringList &environment)
{
    bool bus = false;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = entry.left(equals);
        const QString value = entry.mid(equals + 1).trimmed();
        if (name == QLatin1String("NO_AT_BRIDGE") && value == QLatin1String("1"))
            return false;
        if ((name == QLatin1String("AT_SPI_BUS_ADDRESS") ||
             name == QLatin1String("DBUS_SESSION_BUS_ADDRESS")) &&
            !value.isEmpty())
            bus = true;
    }
    return bus;
}

Outcome prepareProcessEnvironment(Privilege privilege)
{
    const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    const Outcome outcome = judge(environment, privilege);
    for (const QString &name : outcome.cleared + outcome.refused)
        qunsetenv(name.toLocal8Bit().constData());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags());
#ifdef Q_OS_LINUX
    // The engine only builds the page's tree while Qt's accessibility is active (a screen reader
    // asked for it on the bus), so offering it costs a session without one nothing.
    if (accessibilityWanted(environment))
        qputenv(accessibilityVariable, "1");
    else
        qunsetenv(accessibilityVariable);
#endif
    return outcome;
}

QString refusalText(const QStringList &refused)
{
    return QStringLiteral("Environment variable%1 not allowed: %2")
        .arg(refused.size() == 1 ? QString() : QStringLiteral("s"), refused.join(QStringLiteral(", ")));
}

} // namespace engineenv
