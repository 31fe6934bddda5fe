/*
 * Decides for each request the engine hands to the interceptor whether it goes out, and marks the
 * admitted ones that qualify with two hash headers. The engine calls interceptRequest, which asks
 * requestrule for a verdict. A refusal is blocked first, then described as one line of text and
 * passed through a rate limiter before it reaches the report callback. An admitted request goes on
 * to attestation, which may still return no headers. The verdict and header functions keep no
 * state; the limiter's table of times is the only thing that changes between requests.
 */
#include "browser/RequestAttestation.h"

#include "core/Clock.h"

#include <QCryptographicHash>

namespace attestation {

// The fragment is dropped because it is never sent over HTTP, so a server could not repeat the
// hash with it included.
QByteArray requestHash(const QUrl &url, const QString &configSha256)
{
    // The two parts are joined with no separator, URL first; whoever recomputes the hash must use
    // the same bytes in the same order.
    const QByteArray text = url.adjusted(QUrl::RemoveFragment).toEncoded() + configSha256.toLatin1();
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QList<QPair<QByteArray, QByteArray>> headersFor(const QUrl &url, const QStringList &allowedHosts,
                                                const QString &configSha256)
{
    // Builds a HostRule on every call; the interceptor uses the other overload with the rule it
    // already holds.
    return headersFor(url, HostRule(allowedHosts), configSha256);
}

QList<QPair<QByteArray, QByteArray>> headersFor(const QUrl &url, const HostRule &allowedHosts,
                                                const QString &configSha256)
{
    if (configSha256.isEmpty() || !allowedHosts.allowsHttps(url))
        return {};
    return {{QByteArray(configHashHeader), configSha256.toLatin1()},
            {QByteArray(requestHashHeader), requestHash(url, configSha256)}};
}

} // namespace attestation

namespace requestrule {

namespace {

// Past this many remembered details the expired ones are dropped, so a page inventing host names
// cannot grow the table without bound.
constexpr int pruneAbove = 1024;

// Compares case-sensitively, so callers lower-case the scheme first.
bool isSecureScheme(const QString &scheme)
{
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss");
}

} // namespace

bool isNavigation(ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return true;
    // Any type not listed, the unknown one included, counts as a subresource and so may also go to
    // the resource hosts.
    default:
        return false;
    }
}

bool requestAllowed(const QUrl &url, ResourceType type, const QStringList &allowedHosts,
                    const QStringList &resourceHosts)
{
    return requestAllowed(url, type, HostRule(allowedHosts), HostRule(resourceHosts));
}

bool requestAllowed(const QUrl &url, ResourceType type, const HostRule &allowedHosts,
                    const HostRule &resourceHosts)
{
    const QString scheme = url.scheme().toLower();
    // Comes before the navigation test, so a data: URL passes here whatever its type.
    if (scheme == QLatin1String("data"))
        return true;
    if (scheme == QLatin1String("blob")) {
        // "blob:https://host:port/uuid": the page's own origin, judged like the page itself.
        const QUrl origin(url.path());
        return origin.scheme().toLower() == QLatin1String("https") &&
               requestAllowed(origin, type, allowedHosts, resourceHosts);
    }
    // Returns without looking at the resource hosts: being allowed to supply images or scripts
    // does not let a host supply a document.
    if (isNavigation(type))
        return allowedHosts.allowsHttps(url);
    if (!isSecureScheme(scheme))
        return false;
    // The host rule of the navigation filter, for the socket's https twin.
    QUrl asHttps = url;
    asHttps.setScheme(QStringLiteral("https"));
    return allowedHosts.allowsHttps(asHttps) || resourceHosts.allowsHttps(asHttps);
}

QString resourceTypeName(ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        return QStringLiteral("main_frame");
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        return QStringLiteral("sub_frame");
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        return QStringLiteral("stylesheet");
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
        return QStringLiteral("script");
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
        return QStringLiteral("image");
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        return QStringLiteral("font");
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource:
        return QStringLiteral("other");
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
        return QStringLiteral("object");
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        return QStringLiteral("media");
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
        return QStringLiteral("worker");
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
        return QStringLiteral("shared_worker");
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
        return QStringLiteral("prefetch");
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        return QStringLiteral("favicon");
    case QWebEngineUrlRequestInfo::ResourceTypeXhr:
        return QStringLiteral("xhr");
    case QWebEngineUrlRequestInfo::ResourceTypePing:
        return QStringLiteral("ping");
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        return QStringLiteral("service_worker");
    case QWebEngineUrlRequestInfo::ResourceTypeCspReport:
        return QStringLiteral("csp_report");
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        return QStringLiteral("plugin_resource");
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
        return QStringLiteral("preload_main_frame");
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return QStringLiteral("preload_sub_frame");
    case QWebEngineUrlRequestInfo::ResourceTypeWebSocket:
        return QStringLiteral("websocket");
    case QWebEngineUrlRequestInfo::ResourceTypeUnknown:
        break;
    }
    // Reached for the unknown type and for any value the switch does not list.
    return QStringLiteral("unknown");
}

QString blockedDetail(const QUrl &url, ResourceType type)
{
    const QString scheme = url.scheme().toLower();
    // A blob: URL has its host inside the path, so the host is read from the inner URL.
    const QUrl judged = scheme == QLatin1String("blob") ? QUrl(url.path()) : url;
    // Both values go into one arg() call, so a percent sign in the first is not taken for a
    // placeholder.
    QString detail = QStringLiteral("host=%1 type=%2")
                         .arg(judged.host(QUrl::FullyDecoded).toLower(), resourceTypeName(type));
    const QString judgedScheme = judged.scheme().toLower();
    // An ftp image from a.example gives "host=a.example type=image scheme=ftp". A blob: URL with
    // an https origin gets no suffix; with another origin it is logged as blob, not as the inner
    // scheme.
    if (!isSecureScheme(judgedScheme))
        detail += QStringLiteral(" scheme=") + (scheme == QLatin1String("blob") ? scheme : judgedScheme);
    return detail;
}

// The window runs from the last admitted report, and refused calls do not extend it. With one
// admitted at 0 ms, the same detail is refused at 59999 and admitted at 60000.
bool ReportLimiter::admit(const QString &detail, qint64 nowMs)
{
    const auto found = lastReportedMs.constFind(detail);
    if (found != lastReportedMs.cend() && nowMs - found.value() < windowMs)
        return false;
    if (lastReportedMs.size() > pruneAbove) {
        for (auto it = lastReportedMs.begin(); it != lastReportedMs.end();) {
            // Only expired entries go; dropping a younger one would let its detail through again
            // too early.
            if (nowMs - it.value() >= windowMs)
                it = lastReportedMs.erase(it);
            else
                ++it;
        }
    }
    // Overwrites the old time when the detail is already in the table.
    lastReportedMs.insert(detail, nowMs);
    return true;
}

} // namespace requestrule

RequestAttestation::RequestAttestation(const QStringList &hosts, const QStringList &subresourceHosts,
                                       QString configDigest, Report reportEvent, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), allowedHosts(hosts), resourceHosts(subresourceHosts),
      configSha256(std::move(configDigest)), report(std::move(reportEvent))
{
}

void RequestAttestation::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    const auto type = info.resourceType();
    if (!requestrule::requestAllowed(url, type, allowedHosts, resourceHosts)) {
        info.block(true);
        const QString detail = requestrule::blockedDetail(url, type);
        // The callback is tested first, so without one the limiter records nothing. The limiter
        // holds back only the report; the request is already blocked by then.
        if (report && limiter.admit(detail, Clock::current().steadyMs()))
            report(EventType::RequestBlocked, detail);
        return;
    }
    // Only the allowed hosts are passed, so a request admitted through the resource hosts alone
    // goes out without the headers.
    const auto headers = attestation::headersFor(url, allowedHosts, configSha256);
    for (const auto &header : headers)
        info.setHttpHeader(header.first, header.second);
}
