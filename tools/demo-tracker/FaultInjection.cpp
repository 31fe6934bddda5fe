#include "DemoServer.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

// Faults for any path, switched with /__control/set?fault:<path>=<kind>:
//   stall      accept the request and answer nothing (the server lets go after a minute)
//   401, 500   that status with a small JSON body
//   html       200 with an HTML page instead of JSON
//   huge       200 with a 50 MiB JSON-looking body, streamed
//   truncated  a Content-Length of 4096, 100 bytes of body, then the connection closes

namespace {

class HeldConnection : public QObject
{
public:
    explicit HeldConnection(QHttpServerResponder &&held)
        : responder(std::move(held)), socket(responder.socket())
    {
        connect(socket, &QAbstractSocket::disconnected, this, [this] { deleteLater(); });
        connect(socket, &QObject::destroyed, this, [this] { deleteLater(); });
        QTimer::singleShot(60000, this, [this] {
            if (socket)
                socket->disconnectFromHost();
            deleteLater();
        });
    }

protected:
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
};

class HugeBody : public HeldConnection
{
public:
    explicit HugeBody(QHttpServerResponder &&held) : HeldConnection(std::move(held)), chunk(256 * 1024, ' ')
    {
        chunk[0] = '{';
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Content-Length", QByteArray::number(total));
        if (auto *ssl = qobject_cast<QSslSocket *>(socket.data()))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { fill(); });
        else
            connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64) { fill(); });
        QTimer::singleShot(0, this, [this] { fill(); });
    }

private:
    void fill()
    {
        if (!socket)
            return;
        // A few chunks in flight at a time, so the server never holds the whole body either.
        while (sent < total && socket->bytesToWrite() < 1024 * 1024) {
            const qint64 size = qMin<qint64>(chunk.size(), total - sent);
            responder.writeBody(chunk.left(int(size)));
            sent += size;
            chunk[0] = ' ';
        }
    }

    static constexpr qint64 total = 50LL * 1024 * 1024;
    QByteArray chunk;
    qint64 sent = 0;
};

class TruncatedBody : public HeldConnection
{
public:
    explicit TruncatedBody(QHttpServerResponder &&held) : HeldConnection(std::move(held))
    {
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Content-Length", "4096");
        QByteArray body = R"({"active":true,"status":"active","profile":{"name":"cut)";
        body.append(QByteArray(100 - body.size(), 'x'));
        responder.writeBody(body);
        QTimer::singleShot(50, this, [this] {
            if (socket)
                socket->disconnectFromHost();
        });
    }
};

} // namespace

bool injectFault(const QString &kind, QHttpServerResponder &responder)
{
    using Status = QHttpServerResponder::StatusCode;
    if (kind == QLatin1String("stall")) {
        new HeldConnection(std::move(responder));
    } else if (kind == QLatin1String("401")) {
        DemoServer::send(responder, "application/json", R"({"error":"unauthorized"})", Status::Unauthorized);
    } else if (kind == QLatin1String("500")) {
        DemoServer::send(responder, "application/json", R"({"error":"internal"})",
                         Status::InternalServerError);
    } else if (kind == QLatin1String("html")) {
        DemoServer::send(responder, "text/html",
                         "<!doctype html><html><body><h1>Maintenance</h1></body></html>");
    } else if (kind == QLatin1String("huge")) {
        new HugeBody(std::move(responder));
    } else if (kind == QLatin1String("truncated")) {
        new TruncatedBody(std::move(responder));
    } else {
        return false;
    }
    return true;
}
