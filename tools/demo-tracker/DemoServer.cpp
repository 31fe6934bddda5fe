#include "DemoServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>

// Header names match in any letter case and the first match wins. An absent header and an empty
// one look the same to the caller.
QByteArray DemoRequest::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

DemoServer::DemoServer(QObject *parent) : QObject(parent)
{
    // No route is registered with QHttpServer itself, so its handler for missing routes receives
    // each request and dispatch() does the matching.
    server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
    // The order of these calls is the order of matching, which matters when a prefix route
    // overlaps another route.
    addTrackerRoutes(*this);
    addProblemRoutes(*this);
    addUpdateRoutes(*this);
    addCompanionRoutes(*this);
    addIntegrityRoutes(*this);
}

QByteArray expectedRequestHash(const DemoRequest &request)
{
    const QByteArray url = "https://" + request.header("Host") + request.target;
    return QCryptographicHash::hash(url + request.header(integrityConfigHeader), QCryptographicHash::Sha256)
        .toHex();
}

bool DemoServer::start(quint16 port, const QString &certificatePath, const QString &keyPath, QString *error)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 or %2").arg(certificatePath, keyPath);
        return false;
    }
    const QSslCertificate certificate(&certificateFile, QSsl::Pem);
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    // Unreadable PEM data gives null objects, not an error. The key is loaded as RSA, so a key of
    // another type ends here too.
    if (certificate.isNull() || key.isNull()) {
        *error = QStringLiteral("invalid certificate or key");
        return false;
    }
    // TLS has to be set up before listen(), so that the port speaks HTTPS from its first
    // connection.
    server.sslSetup(certificate, key);
    // This key is optional: without the file, updateSigningKey stays as it was and the start goes
    // on.
    QFile signingKey(QFileInfo(certificatePath).dir().filePath(QStringLiteral("update-signing.key")));
    if (signingKey.open(QIODevice::ReadOnly))
        updateSigningKey = signingKey.readAll();
    // Stores the port actually bound, which differs from the argument when that is 0. A result of
    // 0 means failure.
    listeningPort = server.listen(QHostAddress::LocalHost, port);
    if (listeningPort == 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        return false;
    }
    return true;
}

// Useful after start() has succeeded; until then the port in it is 0.
QUrl DemoServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://localhost:%1").arg(listeningPort));
}

void DemoServer::addRoute(const QString &path, Handler handler, bool prefix)
{
    routes.append(Route{path, prefix, std::move(handler)});
}

void DemoServer::send(QHttpServerResponder &responder, const QByteArray &contentType, const QByteArray &body,
                      QHttpServerResponder::StatusCode status,
                      const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    // The responder writes straight to the connection, so the order must stay status, headers,
    // body.
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", contentType);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    // Keeps clients from answering out of their cache, so that repeated requests reach the server
    // and its record.
    responder.writeHeader("Cache-Control", "no-store");
    for (const auto &header : extraHeaders)
        responder.writeHeader(header.first, header.second);
    responder.writeBody(body);
}

void DemoServer::sendJson(QHttpServerResponder &responder, const QJsonObject &object,
                          QHttpServerResponder::StatusCode status)
{
    send(responder, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

void DemoServer::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    DemoRequest demo;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        demo.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        demo.method = "POST";
        break;
    case QHttpServerRequest::Method::Head:
        demo.method = "HEAD";
        break;
    default:
        demo.method = "OTHER";
        break;
    }
    demo.path = request.url().path();
    demo.query = request.query();
    demo.headers = request.headers();
    demo.body = request.body();
    demo.target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);

    if (!demo.path.startsWith(QLatin1String("/__control/"))) {
        QJsonObject entry;
        entry.insert(QStringLiteral("method"), QString::fromLatin1(demo.method));
        entry.insert(QStringLiteral("path"), demo.path);
        entry.insert(QStringLiteral("query"), demo.query.toString(QUrl::FullyDecoded));
        entry.insert(QStringLiteral("host"), QString::fromUtf8(demo.header("Host")));
        entry.insert(QStringLiteral("authorization"), QString::fromUtf8(demo.header("Authorization")));
        entry.insert(QStringLiteral("contentType"), QString::fromUtf8(demo.header("Content-Type")));
        entry.insert(QStringLiteral("userAgent"), QString::fromUtf8(demo.header("User-Agent")));
        entry.insert(QStringLiteral("body"), QString::fromUtf8(demo.body));
        // Only when sent, so a client without attestation leaves the record as it always was.
        const QByteArray configHash = demo.header(integrityConfigHeader);
        const QByteArray requestHash = demo.header(integrityRequestHeader);
        if (!configHash.isEmpty() || !requestHash.isEmpty()) {
            entry.insert(QStringLiteral("configHash"), QString::fromLatin1(configHash));
            entry.insert(QStringLiteral("requestHash"), QString::fromLatin1(requestHash));
            entry.insert(QStringLiteral("requestHashValid"), requestHash == expectedRequestHash(demo));
        }
        recorded.append(entry);
    }

    const QString required = state.value(QStringLiteral("requireIntegrity")).toString();
    if (!required.isEmpty() && !demo.path.startsWith(QLatin1String("/__control/")) &&
        (demo.header(integrityConfigHeader) != required.toLatin1() ||
         demo.header(integrityRequestHeader) != expectedRequestHash(demo))) {
        send(responder, "text/html", "<!doctype html><title>Refused</title><h1>Integrity check failed</h1>",
             QHttpServerResponder::StatusCode::Forbidden);
        return;
    }

    const QString fault = state.value(QStringLiteral("fault:") + demo.path).toString();
    if (!fault.isEmpty() && injectFault(fault, responder))
        return;

    for (const Route &route : std::as_const(routes)) {
        if (route.prefix ? demo.path.startsWith(route.path) : demo.path == route.path) {
            route.handler(demo, std::move(responder));
            return;
        }
    }
    send(responder, "text/plain", "not found", QHttpServerResponder::StatusCode::NotFound);
}
