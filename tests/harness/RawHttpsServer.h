#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <functional>

// A loopback HTTPS server that speaks just enough HTTP/1.1 to misbehave in ways the demo tracker
// does not: each complete request goes to `answer`, which writes whatever it likes to the socket.
// It remembers every request and counts the connections open now, at most and ever.
class RawHttpsServer : public QObject
{
public:
    using Answer = std::function<void(QSslSocket *socket, const QByteArray &request)>;

    explicit RawHttpsServer(Answer handler);

    quint16 port() const { return server.serverPort(); }
    QUrl url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const;

    QList<QByteArray> requests;
    int open = 0;
    int peakOpen = 0;
    int accepted = 0;

    static void respond(QSslSocket *socket, const QByteArray &status, const QByteArray &headers,
                        const QByteArray &body);

    // Announces a body far larger than what follows, then sends one byte a second for as long as
    // the client stays: never silent long enough for a transfer timeout.
    static void trickle(QSslSocket *socket);

private:
    void acceptAll();
    void takeRequests(QSslSocket *socket, QByteArray &buffer);

    Answer answer;
    QSslServer server;
};
