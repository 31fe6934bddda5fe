#include "update/UpdateChecker.h"

#include "update/UpdateInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>

namespace {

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

UpdateChecker::UpdateChecker(const QString &currentVersion, const QUrl &updateUrl, QObject *parent)
    : QObject(parent), currentVersion(currentVersion), updateUrl(updateUrl),
      network(new QNetworkAccessManager(this))
{
}

namespace {

const char tooLargeProperty[] = "veltranaTooLarge";

} // namespace

void UpdateChecker::check()
{
    if (stopped)
        return;
    if (!updateUrl.isValid() || updateUrl.scheme().toLower() != QLatin1String("https")) {
        emit checkFailed(QStringLiteral("Update check URL is not a valid HTTPS URL"));
        return;
    }

    QNetworkRequest request(updateUrl);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = network->get(request);

    // Belongs to the reply, so it goes with it; cuts off a server that trickles bytes forever.
    auto *abortTimer = new QTimer(reply);
    abortTimer->setObjectName(QStringLiteral("updateCheckAbortTimer"));
    abortTimer->setSingleShot(true);
    connect(abortTimer, &QTimer::timeout, reply, &QNetworkReply::abort);
    abortTimer->start(abortAfterMs);

    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (!reply->property(tooLargeProperty).toBool() &&
            (received > maxDescriptionBytes || total > maxDescriptionBytes)) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { evaluate(reply); });
}

void UpdateChecker::shutDown()
{
    stopped = true;
    const QList<QNetworkReply *> replies = network->findChildren<QNetworkReply *>();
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
    if (reply->property(tooLargeProperty).toBool()) {
        emit checkFailed(QStringLiteral("Update info is larger than %1 bytes").arg(maxDescriptionBytes));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit checkFailed(reply->errorString());
        return;
    }
    UpdateInfo info;
    QString reason;
    if (!parseUpdateInfo(reply->readAll(), &info, &reason)) {
        emit checkFailed(reason);
        return;
    }
    if (isNewerVersion(info.version, currentVersion))
        emit updateAvailable(info.version, info.url, info.sha256, info.notes);
    else
        emit upToDate();
}
