#include "EngineEnvironment.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QRegularExpression>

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
};

template <size_t N> bool listed(const char *const (&names)[N], const QString &name)
{
    // Windows reads its environment without regard to case.
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
#endif
    for (const char *entry : names) {
        if (name.compare(QLatin1String(entry), sensitivity) == 0)
            return true;
    }
    return false;
}

} // namespace

Verdict verdictFor(const QString &name, const QString &value)
{
    if (listed(clearedNames, name))
        return Verdict::Clear;
    // An empty value loads nothing; the dynamic loader and Qt ignore it.
    if (listed(refusedNames, name))
        return value.trimmed().isEmpty() ? Verdict::Clear : Verdict::Refuse;
    return Verdict::Keep;
}

Outcome judge(const QStringList &environment)
{
    Outcome outcome;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = entry.left(equals);
        switch (verdictFor(name, entry.mid(equals + 1))) {
        case Verdict::Keep:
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

Outcome prepareProcessEnvironment()
{
    const Outcome outcome = judge(QProcessEnvironment::systemEnvironment().toStringList());
    for (const QString &name : outcome.cleared + outcome.refused)
        qunsetenv(name.toLocal8Bit().constData());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags());
    return outcome;
}

QString refusalText(const QStringList &refused)
{
    return QStringLiteral("Environment variable%1 not allowed: %2")
        .arg(refused.size() == 1 ? QString() : QStringLiteral("s"), refused.join(QStringLiteral(", ")));
}

} // namespace engineenv
