#include "core/NetworkAccess.h"
#include "core/TlsTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <utility>

namespace network {

namespace {

const char askerProperty[] = "veltranaAsker";

QNetworkAccessManager *instance = nullptr;
QList<QSslCertificate> pendingTrust;

// Runs while the application object is still whole; the manager's teardown needs it.
void dropManager()
{
    delete instance;
    instance = nullptr;
}

} // namespace

QNetworkAccessManager &manager()
{
    if (!instance) {
        addTrustedCaCertificates(std::exchange(pendingTrust, {}));
        instance = new QNetworkAccessManager;
        qAddPostRoutine(dropManager);
    }
    return *instance;
}

void trustBeforeFirstRequest(QList<QSslCertificate> certificates)
{
    if (instance)
        addTrustedCaCertificates(certificates);
    else
        pendingTrust += std::move(certificates);
}

void tieToAsker(QNetworkReply *reply, QObject *asker)
{
    reply->setProperty(askerProperty, QVariant::fromValue(asker));
    // Deleting a reply that is still running cancels it and emits nothing; the asker's own
    // handlers would otherwise run on a half-destroyed object.
    QObject::connect(asker, &QObject::destroyed, reply, [reply] { delete reply; });
}

QList<QNetworkReply *> repliesOf(const QObject *asker)
{
    QList<QNetworkReply *> replies;
    if (!instance)
        return replies;
    const QList<QNetworkReply *> all = instance->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : all) {
        if (reply->property(askerProperty).value<QObject *>() == asker)
            replies.append(reply);
    }
    return replies;
}

} // namespace network
