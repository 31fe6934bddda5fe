#include "core/NetworkRequest.h"
#include "core/NetworkAccess.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTimer>

namespace network {

namespace {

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

bool carriesCredentials(const QNetworkRequest &request)
{
    const QByteArray header = request.rawHeader("Authorization");
    return !header.isEmpty() && header != "Bearer ";
}

// A reply that never reached the network and fails with a fixed reason.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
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
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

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

QString tooLargeReason(qint64 maxBytes)
{
    return QStringLiteral("The answer is larger than %1 bytes").arg(maxBytes);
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

Reply::Reply(QNetworkReply *networkReply, const Policy &requestPolicy, QObject *parent)
    : QObject(parent), reply(networkReply), policy(requestPolicy)
{
    connect(networkReply, &QNetworkReply::finished, this, &Reply::finished);
}

Reply::~Reply()
{
    // Deleting a reply that is still running cancels it and emits nothing; the asker's own
    // handlers would otherwise run on a half-destroyed object.
    delete reply.data();
}

Reply *Reply::start(QNetworkRequest request, const Policy &policy, const QByteArray *postBody)
{
    QNetworkAccessManager &programManager = manager();
    request.setTransferTimeout(policy.transferTimeoutMs);
    const QNetworkAccessManager::Operation operation =
        postBody ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::GetOperation;
    const bool credentials = policy.guardCredentials && carriesCredentials(request);
    if (credentials && !mayCarryCredentials(request.url()))
        return new Reply(new RefusedReply(request, operation, insecureCredentialsReason(), &programManager),
                         policy, &programManager);
    if (credentials)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *networkReply =
        postBody ? programManager.post(request, *postBody) : programManager.get(request);
    auto *sent = new Reply(networkReply, policy, &programManager);
    if (credentials)
        sent->guardRedirects(request.url());
    if (policy.maxReplyBytes > 0)
        sent->capSize();
    if (policy.deadlineMs > 0)
        sent->armDeadline();
    return sent;
}

void Reply::cut(Failure why)
{
    if (cutBy != Failure::None || !reply)
        return;
    cutBy = why;
    reply->abort();
}

// Each hop is judged against the first address, so a chain cannot walk the token away either.
void Reply::guardRedirects(const QUrl &origin)
{
    connect(reply, &QNetworkReply::redirected, this, [this, origin](const QUrl &target) {
        const QUrl resolved = reply->url().resolved(target);
        if (sameOrigin(origin, resolved)) {
            emit reply->redirectAllowed();
            return;
        }
        refusedRedirect = resolved;
        cut(Failure::Redirect);
    });
}

void Reply::capSize()
{
    const qint64 maxBytes = policy.maxReplyBytes;
    // The network thread reads on while the abort waits its turn here: a fast sender could fill
    // memory with an answer that is refused anyway. The buffer holds one more byte than may come.
    if (reply->readBufferSize() == 0 || reply->readBufferSize() > maxBytes + 1)
        reply->setReadBufferSize(maxBytes + 1);
    // Announced too large: refused before its body comes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            cut(Failure::TooLarge);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            cut(Failure::TooLarge);
    });
}

void Reply::armDeadline()
{
    // The reply's child, so it goes with the transfer it guards.
    auto *timer = new QTimer(reply);
    timer->setObjectName(QLatin1String(deadlineTimerName));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] {
        if (reply && !reply->isFinished())
            cut(Failure::Deadline);
    });
    connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(policy.deadlineMs);
}

bool Reply::isFinished() const
{
    return !reply || reply->isFinished();
}

Reply::Failure Reply::failure() const
{
    if (cutBy != Failure::None)
        return cutBy;
    if (!reply || reply->error() != QNetworkReply::NoError)
        return Failure::Network;
    return Failure::None;
}

bool Reply::failed() const
{
    return failure() != Failure::None;
}

QString Reply::errorText() const
{
    switch (failure()) {
    case Failure::TooLarge:
        return tooLargeReason(policy.maxReplyBytes);
    case Failure::Deadline:
        return deadlineReason(policy.deadlineMs);
    case Failure::Redirect:
        return redirectReason(refusedRedirect);
    case Failure::Network:
        return reply ? reply->errorString() : QStringLiteral("The request was cancelled");
    case Failure::None:
        break;
    }
    return QString();
}

QNetworkReply::NetworkError Reply::error() const
{
    return reply ? reply->error() : QNetworkReply::OperationCanceledError;
}

int Reply::httpStatus() const
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray Reply::readAll()
{
    return reply ? reply->readAll() : QByteArray();
}

Reply *send(const QNetworkRequest &request, const Policy &policy)
{
    return Reply::start(request, policy, nullptr);
}

Reply *send(const QNetworkRequest &request, const Policy &policy, const QByteArray &postBody)
{
    return Reply::start(request, policy, &postBody);
}

void tieToAsker(Reply *reply, QObject *asker)
{
    reply->setParent(asker);
}

QList<QNetworkReply *> repliesOf(const QObject *asker)
{
    QList<QNetworkReply *> replies;
    const QList<Reply *> tied = asker->findChildren<Reply *>(Qt::FindDirectChildrenOnly);
    for (const Reply *reply : tied) {
        if (QNetworkReply *networkReply = reply->networkReply())
            replies.append(networkReply);
    }
    return replies;
}

void dropRepliesOf(QObject *asker)
{
    const QList<Reply *> tied = asker->findChildren<Reply *>(Qt::FindDirectChildrenOnly);
    for (Reply *reply : tied) {
        // Cut loose first: abort() finishes the reply at once, and that must not reach the asker.
        reply->disconnect(asker);
        if (QNetworkReply *networkReply = reply->networkReply())
            networkReply->abort();
        reply->deleteLater();
    }
}

} // namespace network
