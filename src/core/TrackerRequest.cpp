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
    return manager.get(request);
}

QNetworkReply *post(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &body)
{
    if (carriesCredentials(request) && !mayCarryCredentials(request.url()))
        return new RefusedReply(request, QNetworkAccessManager::PostOperation, insecureCredentialsReason(),
                                &manager);
    return manager.post(request, body);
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
