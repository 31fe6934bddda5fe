#include "core/ConfigCheck.h"

#include "core/BoundedFile.h"
#include "core/ConfigKeys.h"
#include "core/ConfigLoader.h"
#include "core/ExitCode.h"
#include "core/HostMatch.h"
#include "core/SecurityEventLog.h"
#include "core/TlsTrust.h"
#include "core/TokenUrls.h"
#include "core/TrackerRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace configcheck {

namespace {

using configkeys::Kind;

bool hasKind(const QJsonValue &value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return value.isString();
    case Kind::Boolean:
        return value.isBool();
    case Kind::Integer:
        // The same conditions as in configkeys::readInt(), so a number reported here as unused is
        // one the reader skips; change both together. JSON has a single number type, hence the
        // test by value: 2000 and 2000.0 pass, while 1.5 and 3000000000, which is beyond the range
        // of int, do not.
        return value.isDouble() && std::isfinite(value.toDouble()) &&
               std::floor(value.toDouble()) == value.toDouble() &&
               value.toDouble() >= double(std::numeric_limits<int>::min()) &&
               value.toDouble() <= double(std::numeric_limits<int>::max());
    case Kind::List:
        return value.isArray();
    }
    return false;
}

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return "a string";
    case Kind::Boolean:
        return "true or false";
    case Kind::Integer:
        return "a whole number";
    case Kind::List:
        return "a list";
    }
    return "";
}

Finding error(const QString &text)
{
    return {Severity::Error, text};
}

Finding warning(const QString &text)
{
    return {Severity::Warning, text};
}

void checkKeys(const QJsonObject &object, QList<Finding> &findings)
{
    // Walks the keys of the file, not those of the table, so a key that is absent gives no
    // finding. A name that the table lacks is reported unless it begins with "$": "$note" passes
    // silently, while a misspelt "startUrI" gets a warning.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const configkeys::Key *known = nullptr;
        for (const configkeys::Key &key : configkeys::all()) {
            if (it.key() == QLatin1String(key.name))
                known = &key;
        }
        if (!known) {
            if (!it.key().startsWith(QLatin1Char('$')))
                findings.append(warning(QStringLiteral("unknown key %1 is ignored").arg(it.key())));
        } else if (!hasKind(it.value(), known->kind)) {
            findings.append(warning(QStringLiteral("%1 is not %2; the default is used")
                                        .arg(it.key(), QLatin1String(kindName(known->kind)))));
        }
    }
}

void checkToken(const QString &tokenKey, const QString &token, const QString &urlKey, const QUrl &url,
                QList<Finding> &findings)
{
    // An empty token sends nothing worth protecting, so its URL may use any scheme. The scheme is
    // compared without regard to case. The warning names the key and the URL but leaves out the
    // token's value, which keeps the secret out of the printed findings.
    if (token.isEmpty() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return;
    findings.append(warning(
        QStringLiteral("%1 would travel over plain http: %2 is %3").arg(tokenKey, urlKey, url.toString())));
}

void checkPlaceholder(const QString &key, const QUrl &url, QList<Finding> &findings)
{
    if (isPlaceholderHost(url.host(QUrl::FullyDecoded).toLower()))
        findings.append(
            warning(QStringLiteral("%1 is still at the placeholder host %2").arg(key, url.host())));
}

// Judged for the account that runs the check, the one "%u" then stands for.
void checkLogPath(const QString &configured, QList<Finding> &findings)
{
    if (configured.isEmpty())
        return;
    const QString path = SecurityEventLog::pathFor(configured);
    const QFileInfo info(path);
    // The link test comes first because exists() and isFile() follow a link and describe its
    // target. A link to an ordinary file would otherwise pass without a word. A path where nothing
    // exists yet gives no finding.
    if (info.isSymLink())
        findings.append(warning(
            QStringLiteral("securityLogPath is a symbolic link, which a session replaces with a file: %1")
                .arg(path)));
    else if (info.exists() && !info.isFile())
        findings.append(error(
            QStringLiteral("securityLogPath is not a regular file, so no session could log: %1").arg(path)));
}

} // namespace

QStringList knownKeys()
{
    QStringList names;
    for (const configkeys::Key &key : configkeys::all())
        names.append(QLatin1String(key.name));
    return names;
}

bool isPlaceholderHost(const QString &host)
{
    static const char *const reserved[] = {"example.com", "example.net", "example.org", "example", "invalid"};
    for (const char *entry : reserved) {
        if (hostMatches(host, QLatin1String(entry)))
            return true;
    }
    return false;
}

bool startUrlAccepted(const QUrl &startUrl, const QStringList &allowedHosts, QString *refusal)
{
    if (httpsUrlAllowed(startUrl, allowedHosts))
        return true;
    if (refusal)
        *refusal = QStringLiteral(
                       "The host of startUrl (%1) is not in allowedHosts, so the start page would be refused")
                       .arg(startUrl.host());
    return false;
}

QList<Finding> checkBytes(const QByteArray &bytes)
{
    QList<Finding> findings;
    AppConfig config;
    try {
        config = parseConfig(bytes);
    } catch (const std::runtime_error &failure) {
        findings.append(error(QString::fromUtf8(failure.what())));
        return findings;
    }
    checkKeys(QJsonDocument::fromJson(bytes).object(), findings);

    if (QString refusal; !startUrlAccepted(config.startUrl, config.allowedHosts, &refusal))
        findings.append(error(refusal));
    for (const QString &path : config.trustedCaCertificates) {
        try {
            readTrustedCaCertificates({path});
        } catch (const std::runtime_error &failure) {
            findings.append(error(QString::fromUtf8(failure.what())));
        }
    }

    // The key itself is judged at start; a file that cannot even be opened would stop it there.
    if (!config.updateSigningKeyPath.isEmpty()) {
        const BoundedRead key = readRegularFile(config.updateSigningKeyPath);
        if (key.status != BoundedRead::Ok)
            findings.append(error(boundedReadError(
                key, QStringLiteral("Update signing key"),
                QStringLiteral("Cannot read update signing key: %1").arg(config.updateSigningKeyPath),
                config.updateSigningKeyPath)));
    }

    checkLogPath(config.securityLogPath, findings);

    for (const TokenUrl &pair : tokenUrls) {
        if (pair.usedWhen && !(config.*pair.usedWhen))
            continue;
        QUrl url = config.*pair.url;
        if (pair.originOnly)
            url = tracker::baseUrl(url);
        checkToken(QLatin1String(pair.tokenKey), config.*pair.token, QLatin1String(pair.urlKey), url,
                   findings);
    }
    if (updateChecksOn(config) &&
        config.updateCheckUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        findings.append(
            warning(QStringLiteral("updateCheckUrl is not HTTPS, so the installer's digest could be "
                                   "forged in transit: %1")
                        .arg(config.updateCheckUrl.toString())));

    checkPlaceholder(QStringLiteral("startUrl"), config.startUrl, findings);
    for (const QString &host : config.allowedHosts) {
        if (isPlaceholderHost(host))
            findings.append(
                warning(QStringLiteral("allowedHosts still holds the placeholder host %1").arg(host)));
    }
    for (const QString &host : config.resourceHosts) {
        if (isPlaceholderHost(host))
            findings.append(
                warning(QStringLiteral("resourceHosts still holds the placeholder host %1").arg(host)));
    }
    checkPlaceholder(QStringLiteral("focusSessionEndpoint"), config.focusSessionEndpoint, findings);
    checkPlaceholder(QStringLiteral("examStatusUrl"), config.examStatusUrl, findings);
    if (updateChecksOn(config))
        checkPlaceholder(QStringLiteral("updateCheckUrl"), config.updateCheckUrl, findings);
    checkPlaceholder(QStringLiteral("focusPlaylistUrl"), config.focusPlaylistUrl, findings);
    checkPlaceholder(QStringLiteral("leetCodeBaseUrl"), config.leetCodeBaseUrl, findings);
    checkPlaceholder(QStringLiteral("chatGptBaseUrl"), config.chatGptBaseUrl, findings);
    std::stable_partition(findings.begin(), findings.end(),
                          [](const Finding &finding) { return finding.severity == Severity::Error; });
    return findings;
}

QList<Finding> checkFile(const QString &path)
{
    const BoundedRead read = readRegularFile(path);
    if (read.status != BoundedRead::Ok)
        return {error(configReadError(read, path))};
    return checkBytes(read.bytes);
}

int exitCode(const QList<Finding> &findings)
{
    if (findings.isEmpty())
        return exitStatus(ExitCode::Success);
    for (const Finding &finding : findings) {
        if (finding.severity == Severity::Error)
            return exitStatus(ExitCode::Error);
    }
    return exitStatus(ExitCode::ConfigWarnings);
}

QString formatFinding(const Finding &finding)
{
    return (finding.severity == Severity::Error ? QStringLiteral("error: ") : QStringLiteral("warning: ")) +
           finding.text;
}

} // namespace configcheck
