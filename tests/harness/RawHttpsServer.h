#pragma once

#include "TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <functional>

// A loopback HTTPS server that speaks just enough HTTP/1.1 to misbehave in ways the demo tracker
// does not: each complete request goes to `answer`, which writes whatever it likes to the socket.
// It remembers every request and counts the connections open now, at most and ever.
class RawHttpsServer : public QObject
{
public:
    using Answer = std::function<void(QSslSocket *socket, const QByteArray &request)>;

    explicit RawHttpsServer(Answer handler) : answer(std::move(handler))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(readFile(QStringLiteral("/server.pem"))));
        tls.setPrivateKey(QSslKey(readFile(QStringLiteral("/server.key")), QSsl::Rsa));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(tls);
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptAll(); });
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "raw https server: %s\n", qPrintable(server.errorString()));
            std::abort();
        }
    }

    quint16 port() const { return server.serverPort(); }
    QUrl url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        QUrl result;
        result.setScheme(QStringLiteral("https"));
        result.setHost(host);
        result.setPort(port());
        result.setPath(path);
        return result;
    }

    QList<QByteArray> requests;
    int open = 0;
    int peakOpen = 0;
    int accepted = 0;

    static void respond(QSslSocket *socket, const QByteArray &status, const QByteArray &headers,
                        const QByteArray &body)
    {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers +
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    // Announces a body far larger than what follows, then sends one byte a second for as long as
    // the client stays: never silent long enough for a transfer timeout.
    static void trickle(QSslSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(1000);
    }

private:
    static QByteArray readFile(const QString &name)
    {
        QFile file(testsupport::certsDir() + name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "raw https server: cannot read %s\n", qPrintable(file.fileName()));
            std::abort();
        }
        return file.readAll();
    }

    void acceptAll()
    {
        while (QTcpSocket *next = server.nextPendingConnection()) {
            auto *socket = qobject_cast<QSslSocket *>(next);
            ++accepted;
            peakOpen = qMax(peakOpen, ++open);
            auto *buffer = new QByteArray;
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

    void takeRequests(QSslSocket *socket, QByteArray &buffer)
    {
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            const qsizetype total = headEnd + 4 + length;
            if (buffer.size() < total)
                return;
            const QByteArray request = buffer.left(total);
            buffer.remove(0, total);
            requests.append(request);
            answer(socket, request);
        }
    }

    Answer answer;
    QSslServer server;
};
