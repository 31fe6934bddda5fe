#include "core/ConfigLoader.h"

#include "core/TokenUrls.h"
#include "core/TrackerRequest.h"
#include <QCryptographicHash>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

std::runtime_error configError(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

QUrl lenientUrl(const QJsonValue &value)
{
    return QUrl(value.isString() ? value.toString() : QString(), QUrl::TolerantMode);
}

void readOptionalUrl(const QJsonObject &object, const QString &key, QUrl &field)
{
    if (object.contains(key))
        field = lenientUrl(object.value(key));
}

void readBool(const QJsonObject &object, const QString &key, bool &field)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        field = value.toBool();
}

void readInt(const QJsonObject &object, const QString &key, int &field, int lowerBound)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::floor(number) == number &&
            number >= double(std::numeric_limits<int>::min()) &&
            number <= double(std::numeric_limits<int>::max()))
            field = int(number);
    }
    if (field < lowerBound)
        field = lowerBound;
}

QString readToken(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QStringList readList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return jsonStringList(value.isArray() ? value.toArray() : QJsonArray());
}

// File paths keep their case, unlike host names and process names.
QStringList readPathList(const QJsonObject &object, const QString &key)
{
    QStringList paths;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return paths;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            continue;
        const QString path = element.toString().trimmed();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// The request guard would refuse every request of such a pair, and a refused exam poll can never
// lock: refuse the configuration instead of running with the feature silently off. An empty URL
// is left to fail on its own, like any other unvalidated URL.
void checkCredentialedUrl(const QString &urlKey, const QUrl &url, const QString &tokenKey,
                          const QString &token)
{
    if (token.isEmpty() || url.isEmpty() || tracker::mayCarryCredentials(url))
        return;
    throw configError(
        QStringLiteral("%1 must use HTTPS (or point to this machine) when %2 is set").arg(urlKey, tokenKey));
}

} // namespace

QStringList jsonStringList(const QJsonArray &array)
{
    QStringList result;
    for (const QJsonValue &element : array) {
        if (!element.isString())
            continue;
        const QString text = element.toString().trimmed().toLower();
        if (!text.isEmpty())
            result.append(text);
    }
    return result;
}

AppConfig parseConfig(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw configError(QStringLiteral("Invalid configuration: ") + parseError.errorString());
    const QJsonObject o = document.object();

    AppConfig c;
    c.startUrl = lenientUrl(o.value(QLatin1String("startUrl")));
    c.allowedHosts = readList(o, QStringLiteral("allowedHosts"));
    c.restrictedProcesses = readList(o, QStringLiteral("restrictedProcesses"));
    c.restrictedWindowKeywords = readList(o, QStringLiteral("restrictedWindowKeywords"));
    readBool(o, QStringLiteral("enableWatermark"), c.enableWatermark);
    readBool(o, QStringLiteral("requireSingleMonitor"), c.requireSingleMonitor);
    readBool(o, QStringLiteral("rejectRemoteSession"), c.rejectRemoteSession);
    readBool(o, QStringLiteral("rejectVirtualMachine"), c.rejectVirtualMachine);
    readBool(o, QStringLiteral("checkHypervisor"), c.checkHypervisor);
    readBool(o, QStringLiteral("checkMacAddress"), c.checkMacAddress);
    readBool(o, QStringLiteral("checkDisplayIntegrity"), c.checkDisplayIntegrity);
    readInt(o, QStringLiteral("scanIntervalMs"), c.scanIntervalMs, 500);
    readInt(o, QStringLiteral("watermarkRefreshMs"), c.watermarkRefreshMs, 500);
    readBool(o, QStringLiteral("checkForUpdates"), c.checkForUpdates);
    readOptionalUrl(o, QStringLiteral("updateCheckUrl"), c.updateCheckUrl);
    readBool(o, QStringLiteral("enablePomodoro"), c.enablePomodoro);
    readInt(o, QStringLiteral("pomodoroWorkMinutes"), c.pomodoroWorkMinutes, 1);
    readInt(o, QStringLiteral("pomodoroBreakMinutes"), c.pomodoroBreakMinutes, 1);
    readBool(o, QStringLiteral("rememberLastUrl"), c.rememberLastUrl);
    readOptionalUrl(o, QStringLiteral("focusPlaylistUrl"), c.focusPlaylistUrl);
    readOptionalUrl(o, QStringLiteral("focusSessionEndpoint"), c.focusSessionEndpoint);
    c.focusSessionToken = readToken(o, QStringLiteral("focusSessionToken"));
    c.trackerApiToken = readToken(o, QStringLiteral("trackerApiToken"));
    readBool(o, QStringLiteral("enableExamLockdown"), c.enableExamLockdown);
    readOptionalUrl(o, QStringLiteral("examStatusUrl"), c.examStatusUrl);
    c.examStatusToken = readToken(o, QStringLiteral("examStatusToken"));
    readInt(o, QStringLiteral("examPollIntervalMs"), c.examPollIntervalMs, 2000);
    readOptionalUrl(o, QStringLiteral("leetCodeBaseUrl"), c.leetCodeBaseUrl);
    readOptionalUrl(o, QStringLiteral("chatGptBaseUrl"), c.chatGptBaseUrl);
    c.trustedCaCertificates = readPathList(o, QStringLiteral("trustedCaCertificates"));
    readBool(o, QStringLiteral("sendIntegrityHeaders"), c.sendIntegrityHeaders);
    c.updateSigningKey = o.value(QLatin1String("updateSigningKey")).toString().trimmed();
    readBool(o, QStringLiteral("excludeFromCapture"), c.excludeFromCapture);
    c.configSha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    if (!c.startUrl.isValid() || c.startUrl.scheme().toLower() != QLatin1String("https"))
        throw configError(QStringLiteral("startUrl must be a valid HTTPS URL"));
    if (c.allowedHosts.isEmpty())
        throw configError(QStringLiteral("allowedHosts must contain at least one host"));
    // Every token that is set, its feature switched on or not.
    for (const TokenUrl &pair : tokenUrls)
        checkCredentialedUrl(QLatin1String(pair.urlKey), c.*pair.url, QLatin1String(pair.tokenKey),
                             c.*pair.token);
    return c;
}

AppConfig loadConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw configError(QStringLiteral("Cannot open configuration: ") + path);
    return parseConfig(file.readAll());
}
