#pragma once

#include "core/EventType.h"
#include "core/HostMatch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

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
QList<QPair<QByteArray, QByteArray>> headersFor(const QUrl &url, const HostRule &allowedHosts,
                                                const QString &configSha256);

} // namespace attestation

namespace requestrule {

using ResourceType = QWebEngineUrlRequestInfo::ResourceType;

// Documents (frames, and what an <object> shows) go only where a navigation may go.
bool isNavigation(ResourceType type);

// Whether a page's request may go out: a document only to an allowed host over HTTPS, anything
// else over HTTPS or WSS to an allowed host or a resource host. data: stays as the engine treats
// it, and a blob: URL is judged by the origin it belongs to.
bool requestAllowed(const QUrl &url, ResourceType type, const QStringList &allowedHosts,
                    const QStringList &resourceHosts);
bool requestAllowed(const QUrl &url, ResourceType type, const HostRule &allowedHosts,
                    const HostRule &resourceHosts);

// The name a refusal is logged with ("xhr", "image", "websocket").
QString resourceTypeName(ResourceType type);

// The detail of a "request_blocked" line: "host=<host> type=<type>", and " scheme=<scheme>" when
// the scheme was neither https nor wss.
QString blockedDetail(const QUrl &url, ResourceType type);

// Lets each detail through at most once per `windowMs` on the steady clock.
class ReportLimiter
{
public:
    static constexpr qint64 windowMs = 60000;
    bool admit(const QString &detail, qint64 nowMs);

private:
    QHash<QString, qint64> lastReportedMs;
};

} // namespace requestrule

// The profile's one interceptor, so every page of the session (main view, popups, companion
// windows) goes through it: it refuses what the host rule refuses, at every redirect step too, and
// adds the attestation headers where they are due.
class RequestAttestation : public QWebEngineUrlRequestInterceptor
{
public:
    using Report = std::function<void(EventType, const QString &)>;

    // An empty `configSha256` sends no attestation headers.
    RequestAttestation(const QStringList &allowedHosts, const QStringList &resourceHosts,
                       QString configSha256, Report report, QObject *parent);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    // Prepared once: the filter decides every request of every page.
    HostRule allowedHosts;
    HostRule resourceHosts;
    QString configSha256;
    Report report;
    requestrule::ReportLimiter limiter;
};
