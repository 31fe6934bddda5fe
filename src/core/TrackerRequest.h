#pragma once

#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// What only the tracker's requests have: the raw bearer header, the base address the API paths
// hang off, and JSON object answers. They are sent with `network::send` under
// `network::policy::trackerJson`; success is judged only from the reply's failure state.
namespace tracker {

// A request for the url with "Authorization: Bearer <token>".
QNetworkRequest makeRequest(const QUrl &url, const QString &token);

// The tracker's API paths hang off the origin of the report's endpoint: `focusSessionEndpoint`
// without its path and query.
QUrl baseUrl(const QUrl &focusSessionEndpoint);

// Not JSON, or JSON that is not an object, gives an empty object.
QJsonObject replyObject(const QByteArray &body);

} // namespace tracker
