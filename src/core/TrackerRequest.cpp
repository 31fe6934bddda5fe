/*
 * Builds the tracker's authorised requests, derives its base address and reads its JSON answers,
 * keeping no state between calls.
 */
#include "core/TrackerRequest.h"

#include <QJsonDocument>

namespace tracker {

QNetworkRequest makeRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    return request;
}

QUrl baseUrl(const QUrl &focusSessionEndpoint)
{
    QUrl base = focusSessionEndpoint;
    // Only path and query go; scheme, host, port and any user info or fragment stay as configured.
    base.setPath(QString());
    base.setQuery(QString());
    return base;
}

QJsonObject replyObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

} // namespace tracker
