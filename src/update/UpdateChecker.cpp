#include "update/UpdateChecker.h"

#include "core/BoundedFile.h"
#include "core/NetworkAccess.h"
#include "update/SignatureKey.h"
#include "update/UpdateInfo.h"

#include <QFile>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>

#include <stdexcept>

namespace {

// Set on a reply that its size guard aborted.
const char tooLargeProperty[] = "veltranaTooLarge";

int versionPart(const QStringList &parts, qsizetype index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const int value = parts.at(index).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const QStringList a = candidate.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList b = current.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const qsizetype count = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int x = versionPart(a, i);
        const int y = versionPart(b, i);
        if (x != y)
            return x > y;
    }
    return false;
}

UpdateChecker::UpdateChecker(const QString &runningVersion, const QUrl &descriptionUrl, QObject *parent)
    : QObject(parent), currentVersion(runningVersion), updateUrl(descriptionUrl)
{
}

void UpdateChecker::setSigningKey(std::shared_ptr<const UpdateSignatureKey> key)
{
    signingKey = std::move(key);
}

void UpdateChecker::check()
{
    if (stopped)
        return;
    if (!updateUrl.isValid() || updateUrl.scheme().toLower() != QLatin1String("https")) {
        emit checkFailed(QStringLiteral("Update check URL is not a valid HTTPS URL"));
        return;
    }
    QNetworkReply *reply = send(updateUrl, maxDescriptionBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { evaluate(reply); });
}

QNetworkReply *UpdateChecker::send(const QUrl &url, qint64 maxBytes)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // Asked for here, not when the checker is made: the first request sets up the TLS trust.
    QNetworkReply *reply = network::manager().get(request);
    network::tieToAsker(reply, this);

    // Belongs to the reply, so it goes with it; cuts off a server that trickles bytes forever.
    auto *abortTimer = new QTimer(reply);
    abortTimer->setObjectName(QStringLiteral("updateCheckAbortTimer"));
    abortTimer->setSingleShot(true);
    connect(abortTimer, &QTimer::timeout, reply, &QNetworkReply::abort);
    abortTimer->start(abortAfterMs);

    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (!reply->property(tooLargeProperty).toBool() && (received > maxBytes || total > maxBytes)) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
    return reply;
}

QString UpdateChecker::replyFailure(QNetworkReply *reply, const QString &tooLargeText)
{
    if (reply->property(tooLargeProperty).toBool())
        return tooLargeText;
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    return QString();
}

void UpdateChecker::shutDown()
{
    stopped = true;
    const QList<QNetworkReply *> replies = network::repliesOf(this);
    for (QNetworkReply *reply : replies) {
        // Cut loose first: abort() finishes the reply at once, and that must not report.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void UpdateChecker::evaluate(QNetworkReply *reply)
{
    reply->deleteLater();
    const QString failure =
        replyFailure(reply, QStringLiteral("Update info is larger than %1 bytes").arg(maxDescriptionBytes));
    if (!failure.isEmpty()) {
        emit checkFailed(failure);
        return;
    }
    const QByteArray description = reply->readAll();
    if (!signingKey) {
        judge(description);
        return;
    }
    QUrl signatureUrl = updateUrl;
    signatureUrl.setPath(updateUrl.path() + QStringLiteral(".sig"));
    QNetworkReply *signature = send(signatureUrl, maxSignatureBytes);
    connect(signature, &QNetworkReply::finished, this,
            [this, signature, description] { evaluateSignature(signature, description); });
}

void UpdateChecker::evaluateSignature(QNetworkReply *reply, const QByteArray &description)
{
    reply->deleteLater();
    const QString failure =
        replyFailure(reply, QStringLiteral("larger than %1 bytes").arg(maxSignatureBytes));
    if (!failure.isEmpty()) {
        emit checkFailed(QStringLiteral("Update signature could not be fetched: %1").arg(failure));
        return;
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(reply->readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        emit checkFailed(QStringLiteral("Update signature is not valid base64"));
        return;
    }
    const QByteArray &der = decoded.decoded;
    if (!signingKey->verify(description.constData(), std::size_t(description.size()),
                            reinterpret_cast<const std::uint8_t *>(der.constData()),
                            std::size_t(der.size()))) {
        emit checkFailed(QStringLiteral("Update signature does not match the update info"));
        return;
    }
    judge(description);
}

void UpdateChecker::judge(const QByteArray &description)
{
    QString reason;
    const std::optional<UpdateInfo> info = parseUpdateInfo(description, &reason);
    if (!info) {
        emit checkFailed(reason);
        return;
    }
    if (isNewerVersion(info->version, currentVersion))
        emit updateAvailable(info->version, info->url, info->sha256, info->notes);
    else
        emit upToDate();
}

namespace {

void readSigningKeyInto(const QString &path, UpdateSignatureKey &key)
{
    const BoundedRead read = readRegularFile(path);
    if (read.status != BoundedRead::Ok)
        throw std::runtime_error(
            boundedReadError(read, QStringLiteral("Update signing key"),
                             QStringLiteral("Cannot read update signing key: %1").arg(path), path)
                .toStdString());
    const QByteArray &pem = read.bytes;
    if (!key.load(pem.toStdString()))
        throw std::runtime_error(
            QStringLiteral("Update signing key is not an ECDSA P-256 public key in PEM form: %1")
                .arg(path)
                .toStdString());
}

} // namespace

std::shared_ptr<const UpdateSignatureKey> loadUpdateSigningKey(const QString &path)
{
    auto key = std::make_shared<UpdateSignatureKey>();
    readSigningKeyInto(path, *key);
    return key;
}
