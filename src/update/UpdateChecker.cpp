#include "update/UpdateChecker.h"

#include "update/UpdateInfo.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

void UpdateChecker::check()
{
    if (!updateUrl.isValid() || updateUrl.scheme().toLower() != QLatin1String("https")) {
        emit checkFailed(QStringLiteral("Update check URL is not a valid HTTPS URL"));
        return;
    }

    QNetworkRequest request(updateUrl);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *sent = network->get(request);
    QPointer<QNetworkReply> reply(sent);

    // Belongs to the reply, so it goes with it; cuts off a server that trickles bytes forever.
    auto *abortTimer = new QTimer(sent);
    abortTimer->setObjectName(QStringLiteral("updateCheckAbortTimer"));
    abortTimer->setSingleShot(true);
    connect(abortTimer, &QTimer::timeout, sent, &QNetworkReply::abort);
    abortTimer->start(abortAfterMs);

    bool tooLarge = false;
    const QMetaObject::Connection sizeGuard = connect(
        sent, &QNetworkReply::downloadProgress, sent, [&tooLarge, sent](qint64 received, qint64 total) {
            if (!tooLarge && (received > maxDescriptionBytes || total > maxDescriptionBytes)) {
                tooLarge = true;
                sent->abort();
            }
        });

    QPointer<UpdateChecker> self(this);
    QEventLoop loop;
    connect(sent, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The window (and with it this checker and its replies) may go away while the loop runs.
    connect(sent, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!sent->isFinished())
        loop.exec();
    if (!self || !reply)
        return;
    disconnect(sizeGuard);

    reply->deleteLater();
    if (tooLarge) {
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
