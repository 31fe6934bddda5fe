#include "core/NetworkAccess.h"
#include "core/TlsTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSysInfo>

#include <utility>

namespace network {

namespace {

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

} // namespace network
