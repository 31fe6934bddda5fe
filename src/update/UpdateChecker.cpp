/*
 * Asks a server over HTTPS for the update description and compares the version in it with the
 * running one. check sends the request and evaluate takes the finished reply: without a signing
 * key the bytes go straight to judge, with one a second request fetches the signature and
 * evaluateSignature checks it before judge parses anything. The steps are joined by the replies'
 * finished signals, and the description travels inside the lambda, so overlapping checks do not
 * mix. The key has to be in place before a description arrives; loadUpdateSigningKey makes one
 * from a PEM file or throws.
 */
#include "update/UpdateChecker.h"

#include "core/BoundedFile.h"
#include "core/NetworkRequest.h"
#include "update/SignatureKey.h"
#include "update/UpdateInfo.h"

#include <QFile>
#include <QNetworkRequest>
#include <QStringList>

#include <stdexcept>

namespace {

int versionPart(const QStringList &parts, qsizetype index)
{
    // The shorter version runs out first: for 2.5 against 2.5.1 the third part is read as 0
    // against 1.
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const int value = parts.at(index).toInt(&ok, 10);
    // toInt also fails on a number beyond int, so 2147483648 counts as 0 as well.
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
        // The first differing part decides and later ones are not read: 2.10.0 against 2.9.9 stops
        // at 10 > 9, where a comparison as text would put 2.9.9 ahead.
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
    network::Reply *reply = send(updateUrl, network::policy::updateDescription);
    connect(reply, &network::Reply::finished, this, [this, reply] { evaluate(reply); });
}

network::Reply *UpdateChecker::send(const QUrl &url, const network::Policy &policy)
{
    // Sent here, not when the checker is made: the first request sets up the TLS trust.
    network::Reply *reply = network::send(QNetworkRequest(url), policy);
    network::tieToAsker(reply, this);
    return reply;
}

QString UpdateChecker::replyFailure(const network::Reply *reply, const QString &tooLargeText)
{
    if (!reply->failed())
        return QString();
    // A size refusal in the checker's own words; anything else, a deadline included, in the
    // network library's ("Operation canceled").
    if (reply->failure() == network::Reply::Failure::TooLarge)
        return tooLargeText;
    return reply->networkReply() ? reply->networkReply()->errorString() : reply->errorText();
}

void UpdateChecker::shutDown()
{
    // Set before the replies are dropped and not cleared again, so a later check returns without
    // sending.
    stopped = true;
    network::dropRepliesOf(this);
}

void UpdateChecker::evaluate(network::Reply *reply)
{
    // deleteLater frees the reply only once control is back in the event loop, so it can still be
    // read below, and the early returns release it too.
    reply->deleteLater();
    const QString failure = replyFailure(reply, QStringLiteral("Update info is larger than %1 bytes")
                                                    .arg(network::policy::updateDescription.maxReplyBytes));
    if (!failure.isEmpty()) {
        emit checkFailed(failure);
        return;
    }
    const QByteArray description = reply->readAll();
    if (!signingKey) {
        judge(description);
        return;
    }
    // The suffix goes on the path, so a query stays behind it: /info.json?c=1 becomes
    // /info.json.sig?c=1.
    QUrl signatureUrl = updateUrl;
    signatureUrl.setPath(updateUrl.path() + QStringLiteral(".sig"));
    network::Reply *signature = send(signatureUrl, network::policy::updateSignature);
    // The description is captured by value, since its own reply may be gone by the time the
    // signature arrives.
    connect(signature, &network::Reply::finished, this,
            [this, signature, description] { evaluateSignature(signature, description); });
}

void UpdateChecker::evaluateSignature(network::Reply *reply, const QByteArray &description)
{
    reply->deleteLater();
    const QString failure = replyFailure(
        reply, QStringLiteral("larger than %1 bytes").arg(network::policy::updateSignature.maxReplyBytes));
    if (!failure.isEmpty()) {
        emit checkFailed(QStringLiteral("Update signature could not be fetched: %1").arg(failure));
        return;
    }
    // Strict decoding stops at a line break, so the newline that usually ends a text file is
    // trimmed first.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(reply->readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty body decodes without error, hence the separate test for no bytes.
    if (!decoded || decoded.decoded.isEmpty()) {
        emit checkFailed(QStringLiteral("Update signature is not valid base64"));
        return;
    }
    const QByteArray &der = decoded.decoded;
    // evaluate sends for a signature only when a key is set, and the key must stay set until here.
    // The bytes are verified as received, and judge then parses those same bytes.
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

// Fills the caller's key in place, because UpdateSignatureKey cannot be copied.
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
