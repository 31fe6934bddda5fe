/*
 * Turns the JSON body of an update description into an UpdateInfo, writing the caller's record
 * only on success so that a failed call leaves it as it was.
 */
#include "update/UpdateInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

bool parseUpdateInfo(const QByteArray &body, UpdateInfo *info, QString *reason)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // A well-formed array lands here with the parser's "no error" text, as the server sent it.
        *reason = QStringLiteral("Malformed update info: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject object = document.object();
    UpdateInfo read;
    // toString gives an empty string for a missing member and for one of another type. A version
    // sent as the number 2 is therefore refused as missing, while the other three members are
    // simply left empty.
    read.version = object.value(QStringLiteral("version")).toString();
    read.url = QUrl(object.value(QStringLiteral("url")).toString(), QUrl::TolerantMode);
    read.sha256 = object.value(QStringLiteral("sha256")).toString();
    read.notes = object.value(QStringLiteral("notes")).toString();
    if (read.version.isEmpty()) {
        *reason = QStringLiteral("Update info missing 'version' field");
        return false;
    }
    *info = read;
    return true;
}
