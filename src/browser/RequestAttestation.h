#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace attestation {

inline constexpr char configHashHeader[] = "X-Veltrana-Config-Hash";
inline constexpr char requestHashHeader[] = "X-Veltrana-Request-Hash";

// Lower-case hex SHA-256 of the URL without its fragment, in the engine's encoded form, followed
// by the configuration hash.
QByteArray requestHash(const QUrl &url, const QString &configSha256);

// The two headers for a request to `url`, or none: only HTTPS to an allowed host (or a subdomain)
// carries them.
QList<QPair<QByteArray, QByteArray>> headersFor(const QUrl &url, const QStringList &allowedHosts,
                                                const QString &configSha256);

} // namespace attestation

// Set on the profile, so every page and popup of the session goes through it.
class RequestAttestation : public QWebEngineUrlRequestInterceptor
{
public:
    RequestAttestation(QStringList allowedHosts, QString configSha256, QObject *parent);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QStringList allowedHosts;
    QString configSha256;
};
