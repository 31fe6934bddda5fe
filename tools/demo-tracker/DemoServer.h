#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

struct DemoRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Path and query exactly as the request line carried them.
    QByteArray target;

    QByteArray header(const QByteArray &name) const;
};

// HTTPS on loopback only. Every request is recorded (method, path, query, Authorization, body) so
// tests can read back what the program sent; scenario switches live in `state`.
class DemoServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const DemoRequest &, QHttpServerResponder &&)>;

    explicit DemoServer(QObject *parent = nullptr);

    // port 0 picks a free one. Returns false with a reason when the certificate or port fails.
    bool start(quint16 port, const QString &certificatePath, const QString &keyPath, QString *error);
    quint16 port() const { return listeningPort; }
    QUrl baseUrl() const;

    // An exact path, or with `prefix` every path that starts with it.
    void addRoute(const QString &path, Handler handler, bool prefix = false);

    QJsonObject state;
    QJsonArray recorded;
    // Private key (PEM) for the update description's signature: update-signing.key beside the
    // certificate, when there is one.
    QByteArray updateSigningKey;

    static void send(QHttpServerResponder &responder, const QByteArray &contentType, const QByteArray &body,
                     QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok,
                     const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});
    static void sendJson(QHttpServerResponder &responder, const QJsonObject &object,
                         QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);

private:
    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);

    struct Route
    {
        QString path;
        bool prefix;
        Handler handler;
    };
    QList<Route> routes;
    QHttpServer server;
    quint16 listeningPort = 0;
};

// Request attestation: the two header names, and the request hash a server expects for a request
// (SHA-256 hex of "https://" + Host + path and query as sent + the received configuration hash).
inline constexpr char integrityConfigHeader[] = "X-Veltrana-Config-Hash";
inline constexpr char integrityRequestHeader[] = "X-Veltrana-Request-Hash";
QByteArray expectedRequestHash(const DemoRequest &request);

// DER ECDSA/SHA-256 signature of `message` with a PEM private key; empty when that fails.
QByteArray signWithP256(const QByteArray &privateKeyPem, const QByteArray &message);
// A new P-256 private key in PEM, for a signature by the wrong key.
QByteArray newP256PrivateKey();

// Applies the fault switched on for a path; false when `kind` names none.
bool injectFault(const QString &kind, QHttpServerResponder &responder);

// Route groups, one file each.
void addTrackerRoutes(DemoServer &server);
void addProblemRoutes(DemoServer &server);
void addUpdateRoutes(DemoServer &server);
void addCompanionRoutes(DemoServer &server);
void addIntegrityRoutes(DemoServer &server);
