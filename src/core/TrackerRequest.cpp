#include "core/TrackerRequest.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>

namespace tracker {

namespace {
const char oversizeProperty[] = "veltranaReplyLimit";
const char deadlineProperty[] = "veltranaReplyDeadline";
const char redirectProperty[] = "veltranaRefusedRedirect";

QString originText(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}
} // namespace

QString insecureCredentialsReason()
{
    return QStringLiteral("Refusing to send credentials over an insecure connection");
}

QString deadlineReason(int ms)
{
    return QStringLiteral("No complete answer within %1 ms").arg(ms);
}

QString redirectReason(const QUrl &target)
{
    return QStringLiteral("Refusing to follow a redirect with credentials to another origin: %1")
        .arg(originText(target));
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

// Each hop is judged against the first address, so a chain cannot walk the token away either.
void guardRedirects(QNetworkReply *reply, const QUrl &origin)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl &target) {
        const QUrl resolved = reply->url().resolved(target);
        if (sameOrigin(origin, resolved)) {
            emit reply->redirectAllowed();
            return;
        }
        reply->setProperty(redirectProperty, resolved);
        reply->abort();
    });
}

QNetworkReply *send(QNetworkAccessManager &manager, QNetworkRequest request,
                    QNetworkAccessManager::Operation operation, const QByteArray *body)
{
    const bool credentials = carriesCredentials(request);
    if (credentials && !mayCarryCredentials(request.url()))
        return new RefusedReply(request, operation, insecureCredentialsReason(), &manager);
    if (credentials)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = body ? manager.post(request, *body) : manager.get(request);
    if (credentials)
        guardRedirects(reply, request.url());
    capReplySize(reply, maxReplyBytes);
    armDeadline(reply, deadlineMs);
    return reply;
}

} // namespace

QNetworkReply *get(QNetworkAccessManager &manager, const QNetworkRequest &request)
{
    return send(manager, request, QNetworkAccessManager::GetOperation, nullptr);
}

QNetworkReply *post(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &body)
{
    return send(manager, request, QNetworkAccessManager::PostOperation, &body);
}

QJsonObject replyObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

void capReplySize(QNetworkReply *reply, qint64 maxBytes)
{
    // The network thread reads on while the abort waits its turn here: a fast sender could fill
    // memory with an answer that is refused anyway. The buffer holds one more byte than may come.
    if (reply->readBufferSize() == 0 || reply->readBufferSize() > maxBytes + 1)
        reply->setReadBufferSize(maxBytes + 1);
    // Announced too large: refused before its body comes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes &&
            !reply->property(oversizeProperty).isValid()) {
            reply->setProperty(oversizeProperty, maxBytes);
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
            if ((received > maxBytes || total > maxBytes) && !reply->property(oversizeProperty).isValid()) {
                reply->setProperty(oversizeProperty, maxBytes);
                reply->abort();
            }
        });
}

void armDeadline(QNetworkReply *reply, int ms)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, ms] {
        if (reply->isFinished())
            return;
        reply->setProperty(deadlineProperty, ms);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(ms);
}

bool failed(const QNetworkReply *reply)
{
    return reply->error() != QNetworkReply::NoError || reply->property(oversizeProperty).isValid() ||
           reply->property(deadlineProperty).isValid() || reply->property(redirectProperty).isValid();
}

QString errorText(const QNetworkReply *reply)
{
    const QVariant limit = reply->property(oversizeProperty);
    if (limit.isValid())
        return QStringLiteral("The answer is larger than %1 bytes").arg(limit.toLongLong());
    const QVariant deadline = reply->property(deadlineProperty);
    if (deadline.isValid())
        return deadlineReason(deadline.toInt());
    const QVariant redirect = reply->property(redirectProperty);
    if (redirect.isValid())
        return redirectReason(redirect.toUrl());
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
