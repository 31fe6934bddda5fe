#include "core/NetworkAccess.h"
#include "core/TlsTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include <utility>

namespace network {

namespace {

const char askerProperty[] = "veltranaAsker";

const char *systemName()
{
#if defined(Q_OS_WIN)
    return "Windows";
#elif defined(Q_OS_LINUX)
    return "Linux";
#elif defined(Q_OS_MACOS)
    return "macOS";
#else
    return nullptr;
#endif
}

// Every request the program sends passes here, whoever built it.
class ProgramNetworkAccessManager : public QNetworkAccessManager
{
protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &original,
                                 QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
};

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
        instance = new ProgramNetworkAccessManager;
        qAddPostRoutine(dropManager);
    }
    return *instance;
}

QByteArray userAgent()
{
    const char *system = systemName();
    const QByteArray name = system ? QByteArray(system) : QSysInfo::kernelType().toUtf8();
    return QByteArrayLiteral("Veltrana/" VELTRANA_VERSION " (") + name + ')';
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
