#include "browser/RequestAttestation.h"

#include "core/HostMatch.h"

#include <QCryptographicHash>

namespace attestation {

QByteArray requestHash(const QUrl &url, const QString &configSha256)
{
    const QByteArray text = url.adjusted(QUrl::RemoveFragment).toEncoded() + configSha256.toLatin1();
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QList<QPair<QByteArray, QByteArray>> headersFor(const QUrl &url, const QStringList &allowedHosts,
                                                const QString &configSha256)
{
    if (configSha256.isEmpty() || !httpsUrlAllowed(url, allowedHosts))
        return {};
    return {{QByteArray(configHashHeader), configSha256.toLatin1()},
            {QByteArray(requestHashHeader), requestHash(url, configSha256)}};
}

} // namespace attestation

RequestAttestation::RequestAttestation(QStringList hosts, QString configDigest, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), allowedHosts(std::move(hosts)),
      configSha256(std::move(configDigest))
{
}

void RequestAttestation::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const auto headers = attestation::headersFor(info.requestUrl(), allowedHosts, configSha256);
    for (const auto &header : headers)
        info.setHttpHeader(header.first, header.second);
}
