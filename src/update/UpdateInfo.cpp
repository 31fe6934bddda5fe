/*
 * Turns the JSON bytes of an update description into an UpdateInfo, insisting on an object with a
 * non-empty version and leaving the other members as read.
 */
#include "update/UpdateInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

std::optional<UpdateInfo> parseUpdateInfo(const QByteArray &body, QString *reason)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // A well-formed array lands here with the parser's "no error" text, as the server sent it.
        if (reason)
            *reason = QStringLiteral("Malformed update info: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    UpdateInfo read;
    // toString gives an empty string for a missing member and for one of another type, so
    // "version": 2 is refused as missing, while an absent url, sha256 or notes just stays empty.
    read.version = object.value(QStringLiteral("version")).toString();
    read.url = QUrl(object.value(QStringLiteral("url")).toString(), QUrl::TolerantMode);
    read.sha256 = object.value(QStringLiteral("sha256")).toString();
    read.notes = object.value(QStringLiteral("notes")).toString();
    if (read.version.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("Update info missing 'version' field");
        return std::nullopt;
    }
    return read;
}
