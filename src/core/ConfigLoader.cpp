#include "core/ConfigLoader.h"

#include "core/BoundedFile.h"
#include "core/ConfigKeys.h"
#include "core/NetworkRequest.h"
#include "core/TokenUrls.h"
#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <stdexcept>

namespace {

std::runtime_error configError(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

// The request guard would refuse every request of such a pair, and a refused exam poll can never
// lock: refuse the configuration instead of running with the feature silently off. An empty URL
// is left to fail on its own, like any other unvalidated URL.
void checkCredentialedUrl(const QString &urlKey, const QUrl &url, const QString &tokenKey,
                          const QString &token)
{
    if (token.isEmpty() || url.isEmpty() || network::mayCarryCredentials(url))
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
    for (const configkeys::Key &key : configkeys::all())
        key.read(o.value(QLatin1String(key.name)), c);
    c.configSha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    if (!c.startUrl.isValid() || c.startUrl.scheme().toLower() != QLatin1String("https"))
        throw configError(QStringLiteral("startUrl must be a valid HTTPS URL"));
    if (c.allowedHosts.isEmpty())
        throw configError(QStringLiteral("allowedHosts must contain at least one host"));
    // Relative to what? The working directory and the environment are the candidate's to choose.
    if (!c.securityLogPath.isEmpty() && !QDir::isAbsolutePath(c.securityLogPath))
        throw configError(QStringLiteral("securityLogPath must be an absolute path: ") + c.securityLogPath);
    // Every token that is set, its feature switched on or not.
    for (const TokenUrl &pair : tokenUrls)
        checkCredentialedUrl(QLatin1String(pair.urlKey), c.*pair.url, QLatin1String(pair.tokenKey),
                             c.*pair.token);
    return c;
}

QString configReadError(const BoundedRead &read, const QString &path)
{
    return boundedReadError(read, QStringLiteral("Configuration"),
                            QStringLiteral("Cannot open configuration: ") + path, path);
}

AppConfig loadConfig(const QString &path)
{
    const BoundedRead read = readRegularFile(path);
    if (read.status != BoundedRead::Ok)
        throw configError(configReadError(read, path));
    return parseConfig(read.bytes);
}
