#include "DemoServer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// The update server: its description at /veltrana/version.json and the installer at
// /veltrana/installer. Scenario switches in `state`:
//   updateVersion      version text offered (default "2.6.0"; "2.5.3" is the running one)
//   updateNotes        release notes (default a short text; "" for none)
//   updateScenario     ok | html | error500 | array | noVersion | badVersion | silent | trickle | huge
//                      (badVersion offers "9.0/../../../evil", newer but no plain file-name token)
//   updateDigest       ok | upper | wrong | empty | missing
//   updateUrl          installer address to announce instead of this server's
//   installerScenario  ok | truncated | unlaunchable | error404
//   installerPadding   bytes appended after the script (large downloads)
//   trickleIntervalMs  pause between the bytes of the trickle scenario (default 2000)
//   updateDelayMs      hold the description this long before answering (ok scenario)
//   updateSignature    ok | tampered | wrongKey | missing | garbage | notBase64: the signature at
//                      /veltrana/version.json.sig (base64 of a DER ECDSA/SHA-256 signature over the
//                      description, with update-signing.key beside the certificates); tampered
//                      serves a description that differs from the signed one by one space
//
// The "installer" is a shell script that behaves like a real installer towards the running
// program: it asks every `veltrana` of this user session (same HOME) to terminate, through the
// program's own termination handling, and waits for it to go. Then it writes its own path, its
// arguments and a "closed: PID" line per program it closed, one per line, to
// $VELTRANA_INSTALLER_MARKER (default $HOME/veltrana-installer-run.txt) and exits.

namespace {

const char installerScript[] =
    "#!/bin/sh\n"
    "# Stand-in for the Veltrana installer: closes the running program as a real installer does, then\n"
    "# records how it was started.\n"
    "marker=\"${VELTRANA_INSTALLER_MARKER:-$HOME/veltrana-installer-run.txt}\"\n"
    "closed=\"\"\n"
    "for dir in /proc/[0-9]*; do\n"
    "    [ \"$(cat \"$dir/comm\" 2>/dev/null)\" = veltrana ] || continue\n"
    "    tr '\\0' '\\n' <\"$dir/environ\" 2>/dev/null | grep -qxF \"HOME=$HOME\" || continue\n"
    "    # A session process goes with the supervising process it belongs to.\n"
    "    parent=$(sed 's/.*) [A-Za-z] \\([0-9]*\\) .*/\\1/' \"$dir/stat\" 2>/dev/null)\n"
    "    [ \"$(cat \"/proc/$parent/comm\" 2>/dev/null)\" = veltrana ] && continue\n"
    "    kill -TERM \"${dir#/proc/}\" 2>/dev/null && closed=\"$closed ${dir#/proc/}\"\n"
    "done\n"
    "for pid in $closed; do\n"
    "    i=0\n"
    "    while kill -0 \"$pid\" 2>/dev/null && [ $i -lt 300 ]; do\n"
    "        sleep 0.1\n"
    "        i=$((i + 1))\n"
    "    done\n"
    "done\n"
    "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; for pid in $closed; do printf "
    "'closed: %s\\n' \"$pid\"; done; } > \"$marker.part\" && mv \"$marker.part\" \"$marker\"\n"
    "exit 0\n";

const char unlaunchableScript[] = "#!/nonexistent/veltrana-shell\nexit 0\n";

QString stateText(const DemoServer &server, const QString &key, const QString &fallback)
{
    const QJsonValue value = server.state.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    return fallback;
}

// The installer's bytes: the script, then comment lines of padding, produced piece by piece so a
// large installer never sits whole in memory.
class InstallerBody
{
public:
    InstallerBody(QByteArray scriptText, qint64 paddingBytes)
        : script(std::move(scriptText)), padding(qMax<qint64>(0, paddingBytes))
    {
        const QByteArray line = QByteArray("# padding ") + QByteArray(53, 'x') + '\n';
        while (block.size() < 64 * 1024)
            block += line;
    }

    qint64 size() const { return qint64(script.size()) + padding; }

    QByteArray read(qint64 offset, qint64 length) const
    {
        QByteArray out;
        out.reserve(int(length));
        while (length > 0 && offset < size()) {
            if (offset < qint64(script.size())) {
                const qint64 n = qMin(length, qint64(script.size()) - offset);
                out.append(script.constData() + offset, n);
                offset += n;
                length -= n;
                continue;
            }
            const qint64 inPadding = offset - script.size();
            const qint64 blockSize = block.size();
            const qint64 inBlock = inPadding % blockSize;
            const qint64 n = qMin(qMin(length, blockSize - inBlock), size() - offset);
            out.append(block.constData() + inBlock, n);
            offset += n;
            length -= n;
        }
        return out;
    }

    QByteArray sha256() const
    {
        const QString key =
            QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex()) +
            QLatin1Char(':') + QString::number(padding);
        static QHash<QString, QByteArray> cache;
        const auto found = cache.constFind(key);
        if (found != cache.constEnd())
            return *found;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const qint64 step = 1024 * 1024;
        for (qint64 offset = 0; offset < size(); offset += step)
            hash.addData(read(offset, step));
        const QByteArray hex = hash.result().toHex();
        cache.insert(key, hex);
        return hex;
    }

private:
    QByteArray script;
    qint64 padding;
    QByteArray block;
};

InstallerBody installerFor(const DemoServer &server)
{
    const bool unlaunchable =
        stateText(server, QStringLiteral("installerScenario"), QString()) == QLatin1String("unlaunchable");
    return InstallerBody(QByteArray(unlaunchable ? unlaunchableScript : installerScript),
                         qint64(server.state.value(QStringLiteral("installerPadding")).toDouble(0)));
}

// Holds a responder for as long as its connection lives; goes before the socket does.
class HeldResponder : public QObject
{
public:
    explicit HeldResponder(QHttpServerResponder &&held)
        : responder(std::move(held)), socket(responder.socket())
    {
        connect(socket, &QAbstractSocket::disconnected, this, [this] { delete this; });
        connect(socket, &QObject::destroyed, this, [this] { delete this; });
    }

protected:
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
};

// Writes a body as fast as the connection drains it, keeping about a megabyte in flight; with
// `stopAfter` below the size it closes the connection there (a truncated transfer).
class BodyStreamer : public HeldResponder
{
public:
    BodyStreamer(QHttpServerResponder &&held, InstallerBody installer, qint64 stopAfterBytes)
        : HeldResponder(std::move(held)), body(std::move(installer)),
          stopAfter(qMin(stopAfterBytes, body.size()))
    {
        if (auto *ssl = qobject_cast<QSslSocket *>(socket.data()))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, &BodyStreamer::drained);
        else
            connect(socket, &QTcpSocket::bytesWritten, this, &BodyStreamer::drained);
        QTimer::singleShot(0, this, &BodyStreamer::fill);
    }

private:
    void drained(qint64 bytes)
    {
        inFlight = qMax<qint64>(0, inFlight - bytes);
        fill();
    }

    void fill()
    {
        if (!socket || done)
            return;
        while (sent < stopAfter && inFlight < window) {
            const QByteArray piece = body.read(sent, qMin<qint64>(256 * 1024, stopAfter - sent));
            responder.writeBody(piece);
            sent += piece.size();
            inFlight += piece.size();
        }
        if (sent < stopAfter)
            return;
        done = true;
        if (stopAfter < body.size())
            socket->disconnectFromHost(); // may delete this at once
        else
            deleteLater();
    }

    static constexpr qint64 window = 1024 * 1024;
    InstallerBody body;
    qint64 stopAfter;
    qint64 sent = 0;
    qint64 inFlight = 0;
    bool done = false;
};

// Keeps a request open: sends nothing at all, or one byte of the body per interval.
class SlowResponder : public HeldResponder
{
public:
    SlowResponder(QHttpServerResponder &&held, int trickleMs) : HeldResponder(std::move(held))
    {
        if (trickleMs > 0) {
            responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
            responder.writeHeader("Content-Type", "application/json");
            responder.writeHeader("Content-Length", "4096");
            responder.writeHeader("Cache-Control", "no-store");
            responder.writeBody("");
            connect(&timer, &QTimer::timeout, this, [this] { responder.writeBody(" "); });
            timer.start(trickleMs);
        }
        // However long the client waits, the server lets go after a minute.
        QTimer::singleShot(60000, this, [this] {
            if (socket)
                socket->abort();
        });
    }

private:
    QTimer timer;
};

// Answers with a fixed body after a pause, as a slow but working server does.
class DelayedResponder : public HeldResponder
{
public:
    DelayedResponder(QHttpServerResponder &&held, QByteArray answer, int delayMs)
        : HeldResponder(std::move(held)), body(std::move(answer))
    {
        QTimer::singleShot(delayMs, this, [this] {
            DemoServer::send(responder, "application/json", this->body);
            deleteLater();
        });
    }

private:
    QByteArray body;
};

QByteArray describe(const DemoServer &server)
{
    const QString scenario = stateText(server, QStringLiteral("updateScenario"), QStringLiteral("ok"));
    const QString digestMode = stateText(server, QStringLiteral("updateDigest"), QStringLiteral("ok"));
    QJsonObject info;
    if (scenario == QLatin1String("badVersion"))
        info.insert(QStringLiteral("version"), QStringLiteral("9.0/../../../evil"));
    else if (scenario != QLatin1String("noVersion"))
        info.insert(QStringLiteral("version"),
                    stateText(server, QStringLiteral("updateVersion"), QStringLiteral("2.6.0")));
    QUrl installer = server.baseUrl();
    installer.setPath(QStringLiteral("/veltrana/installer"));
    info.insert(QStringLiteral("url"), stateText(server, QStringLiteral("updateUrl"), installer.toString()));
    const QByteArray digest = installerFor(server).sha256();
    if (digestMode == QLatin1String("ok"))
        info.insert(QStringLiteral("sha256"), QString::fromLatin1(digest));
    else if (digestMode == QLatin1String("upper"))
        info.insert(QStringLiteral("sha256"), QString::fromLatin1(digest.toUpper()));
    else if (digestMode == QLatin1String("wrong"))
        info.insert(QStringLiteral("sha256"),
                    QString::fromLatin1(
                        QCryptographicHash::hash("not the installer", QCryptographicHash::Sha256).toHex()));
    else if (digestMode == QLatin1String("empty"))
        info.insert(QStringLiteral("sha256"), QString());
    info.insert(QStringLiteral("notes"), stateText(server, QStringLiteral("updateNotes"),
                                                   QStringLiteral("Faster start-up and fixes.")));
    return QJsonDocument(info).toJson(QJsonDocument::Compact);
}

} // namespace

void addUpdateRoutes(DemoServer &server)
{
    server.addRoute(QStringLiteral("/veltrana/version.json"), [&server](const DemoRequest &,
                                                                        QHttpServerResponder &&responder) {
        const QString scenario = stateText(server, QStringLiteral("updateScenario"), QStringLiteral("ok"));
        if (scenario == QLatin1String("html")) {
            DemoServer::send(responder, "text/html", "<html><body>Maintenance</body></html>");
        } else if (scenario == QLatin1String("error500")) {
            DemoServer::send(responder, "text/html", "<html><body>Internal error</body></html>",
                             QHttpServerResponder::StatusCode::InternalServerError);
        } else if (scenario == QLatin1String("array")) {
            DemoServer::send(responder, "application/json", "[{\"version\":\"9.9.9\"}]");
        } else if (scenario == QLatin1String("huge")) {
            DemoServer::send(responder, "application/json",
                             "{\"version\":\"9.9.9\",\"notes\":\"" + QByteArray(2 * 1024 * 1024, 'n') +
                                 "\"}");
        } else if (scenario == QLatin1String("silent")) {
            new SlowResponder(std::move(responder), 0);
        } else if (scenario == QLatin1String("trickle")) {
            const int interval = server.state.value(QStringLiteral("trickleIntervalMs")).toInt(2000);
            new SlowResponder(std::move(responder), qMax(1, interval));
        } else if (const int delay = server.state.value(QStringLiteral("updateDelayMs")).toInt(0);
                   delay > 0) {
            new DelayedResponder(std::move(responder), describe(server), delay);
        } else {
            QByteArray body = describe(server);
            if (stateText(server, QStringLiteral("updateSignature"), QString()) == QLatin1String("tampered"))
                body.append(' ');
            DemoServer::send(responder, "application/json", body);
        }
    });

    server.addRoute(QStringLiteral("/veltrana/version.json.sig"),
                    [&server](const DemoRequest &, QHttpServerResponder &&responder) {
                        const QString mode =
                            stateText(server, QStringLiteral("updateSignature"), QStringLiteral("ok"));
                        QByteArray body;
                        if (mode == QLatin1String("missing")) {
                            DemoServer::send(responder, "text/plain", "no signature",
                                             QHttpServerResponder::StatusCode::NotFound);
                            return;
                        } else if (mode == QLatin1String("garbage")) {
                            body = QByteArray("not a signature at all").toBase64();
                        } else if (mode == QLatin1String("notBase64")) {
                            body = "%%% not base64 %%%";
                        } else {
                            const QByteArray key = mode == QLatin1String("wrongKey")
                                                       ? newP256PrivateKey()
                                                       : server.updateSigningKey;
                            body = signWithP256(key, describe(server)).toBase64();
                        }
                        DemoServer::send(responder, "text/plain", body + '\n');
                    });

    server.addRoute(QStringLiteral("/veltrana/installer"), [&server](const DemoRequest &,
                                                                     QHttpServerResponder &&responder) {
        const QString scenario = stateText(server, QStringLiteral("installerScenario"), QStringLiteral("ok"));
        if (scenario == QLatin1String("error404")) {
            DemoServer::send(responder, "text/plain", "no such installer",
                             QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        InstallerBody body = installerFor(server);
        const qint64 size = body.size();
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/octet-stream");
        responder.writeHeader("Content-Length", QByteArray::number(size));
        responder.writeHeader("Cache-Control", "no-store");
        const qint64 stopAfter = scenario == QLatin1String("truncated") ? size / 2 : size;
        new BodyStreamer(std::move(responder), std::move(body), stopAfter);
    });
}
