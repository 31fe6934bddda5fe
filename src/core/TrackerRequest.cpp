#include "core/TrackerRequest.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>

namespace tracker {

QString insecureCredentialsReason()
{
    return QStringLiteral("Refusing to send credentials over an insecure connection");
}

QNetworkRequest makeRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

bool mayCarryCredentials(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {

bool carriesCredentials(const QNetworkRequest &request)
{
    const QByteArray header = request.rawHeader("Authorization");
    return !header.isEmpty() && header != "Bearer ";
}

} // namespace

QNetworkReply *get(QNetworkAccessManager &manager, const QNetworkRequest &request)
{
    if (carriesCredentials(request) && !mayCarryCredentials(request.url()))
        return new RefusedReply(request, QNetworkAccessManager::GetOperation, insecureCredentialsReason(),
                                &manager);
    QNetworkReply *reply = manager.get(request);
    capReplySize(reply, maxReplyBytes);
    return reply;
}

QNetworkReply *post(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &body)
{
    if (carriesCredentials(request) && !mayCarryCredentials(request.url()))
        return new RefusedReply(request, QNetworkAccessManager::PostOperation, insecureCredentialsReason(),
                                &manager);
    QNetworkReply *reply = manager.post(request, body);
    capReplySize(reply, maxReplyBytes);
    return reply;
}

QJsonObject replyObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

namespace {
const char oversizeProperty[] = "veltranaReplyLimit";
}

void capReplySize(QNetworkReply *reply, qint64 maxBytes)
{
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
            if ((received > maxBytes || total > maxBytes) && !reply->property(oversizeProperty).isValid()) {
                reply->setProperty(oversizeProperty, maxBytes);
                reply->abort();
            }
        });
}

QString errorText(const QNetworkReply *reply)
{
    const QVariant limit = reply->property(oversizeProperty);
    if (limit.isValid())
        return QStringLiteral("The answer is larger than %1 bytes").arg(limit.toLongLong());
    return reply->errorString();
}

} // namespace tracker

RefusedReply::RefusedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                           const QString &reason, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly);
    setError(QNetworkReply::ProtocolInvalidOperationError, reason);
    // Callers connect after the call returns, so the failure is delivered on the next turn.
    QTimer::singleShot(0, this, [this] {
        setFinished(true);
        emit errorOccurred(error());
        emit finished();
    });
}
