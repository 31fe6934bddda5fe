/*
 * Serves HTTPS on a loopback port and leaves the answer to a handler, so a test decides byte by
 * byte what the client gets. Each connection collects its bytes in a buffer; once a request is
 * complete it is recorded and then handed to the handler, which writes to the socket. Counters for
 * accepted, open and peak connections let tests check how a client uses them. It all runs on the
 * event loop of the thread that created it, so a test has to keep that loop turning while it
 * waits.
 */
#include "RawHttpsServer.h"

#include "TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// The name begins with a slash because it is appended directly to the directory. Without
// certificate or key no test could connect, so the process ends here with the reason.
QByteArray readCertsFile(const QString &name)
{
    QFile file(testsupport::certsDir() + name);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "raw https server: cannot read %s\n", qPrintable(file.fileName()));
        std::abort();
    }
    return file.readAll();
}

} // namespace

RawHttpsServer::RawHttpsServer(Answer handler) : answer(std::move(handler))
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readCertsFile(QStringLiteral("/server.pem"))));
    tls.setPrivateKey(QSslKey(readCertsFile(QStringLiteral("/server.key")), QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(tls);
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptAll(); });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "raw https server: %s\n", qPrintable(server.errorString()));
        std::abort();
    }
}

QUrl RawHttpsServer::url(const QString &path, const QString &host) const
{
    QUrl result;
    result.setScheme(QStringLiteral("https"));
    result.setHost(host);
    result.setPort(port());
    result.setPath(path);
    return result;
}

// Every header passed in has to end with its own "\r\n", since the length line follows directly.
// The length comes from the body, "{}" giving 2, so the client knows where the answer ends while
// the connection stays open.
void RawHttpsServer::respond(QSslSocket *socket, const QByteArray &status, const QByteArray &headers,
                             const QByteArray &body)
{
    socket->write("HTTP/1.1 " + status + "\r\n" + headers +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

void RawHttpsServer::trickle(QSslSocket *socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
    // A child of the socket, so the ticking ends when the socket is deleted. At one byte a second
    // the promised 100000 bytes would take more than 27 hours.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
    timer->start(1000);
}

void RawHttpsServer::acceptAll()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *next = server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(next);
        ++accepted;
        peakOpen = qMax(peakOpen, ++open);
        auto *buffer = new QByteArray;
        // The buffer has to live as long as the socket whose readyRead handler uses it, so both go
        // together. A disconnect only schedules the deletion, so `open` drops on a later turn of
        // the event loop.
        connect(socket, &QObject::destroyed, this, [this, buffer] {
            delete buffer;
            --open;
        });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            takeRequests(socket, *buffer);
        });
    }
}

void RawHttpsServer::takeRequests(QSslSocket *socket, QByteArray &buffer)
{
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
            // The name is compared in lower case because header names may come in any case; 15 is
            // the length of "content-length:". Without this header the length stays 0, as for a
            // plain GET.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a body of 25 the
        // request takes 129 bytes; at 120 bytes the method returns and waits for more.
        const qsizetype total = headEnd + 4 + length;
        if (buffer.size() < total)
            return;
        const QByteArray request = buffer.left(total);
        // Only this request is taken out. Bytes after it start the next one, which the loop
        // handles at once.
        buffer.remove(0, total);
        requests.append(request);
        answer(socket, request);
    }
}
