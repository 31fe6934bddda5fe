// The real executable's pages reach nothing outside the host rule: not a foreign loopback name by
// fetch or through a redirect (not even a connection), and not a foreign address over UDP or TCP
// by WebRTC (a STUN server, TURN servers over UDP and TCP, a remote candidate at 127.0.0.2).
#include "DemoServer.h"
#include "RawHttpsServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <QUdpSocket>
#include <QUrlQuery>

namespace {

const QHostAddress foreignAddress(QStringLiteral("127.0.0.2"));

// The page makes three independent attempts and reports each as name=value: a cross-origin fetch
// (foreign), an image behind a redirect (redirect) and a peer connection (rtc). Gathering is
// capped at ten seconds, so rtc is reported even if it never completes, and an exception in that
// part is reported as an error.
QByteArray rtcPage(quint16 udpPort, quint16 tcpPort, quint16 foreignHttpsPort)
{
    // The STUN entry, the UDP TURN entry and the remote candidate share this port, so one socket
    // catches all three.
    const QByteArray udp = QByteArray::number(udpPort);
    const QByteArray tcp = QByteArray::number(tcpPort);
    return "<!doctype html><html><head><title>Peer</title></head><body><script>\n"
           "const report = (what, value) => fetch('/report?' + what + '=' + encodeURIComponent(value));\n"
           "fetch('https://127.0.0.1:" +
           QByteArray::number(foreignHttpsPort) +
           "/answer').then(() => report('foreign', 'read'), () => report('foreign', 'failed'));\n"
           "const img = new Image(); img.onerror = () => report('redirect', 'failed');\n"
           "img.onload = () => report('redirect', 'loaded'); img.src = '/redirect';\n"
           "(async () => {\n"
           "  const pc1 = new RTCPeerConnection({iceServers: [\n"
           "    {urls: 'stun:127.0.0.2:" +
           udp +
           "'},\n"
           "    {urls: 'turn:127.0.0.2:" +
           udp +
           "?transport=udp', username: 'u', credential: 'p'},\n"
           "    {urls: 'turn:127.0.0.2:" +
           tcp +
           "?transport=tcp', username: 'u', credential: 'p'}]});\n"
           "  const pc2 = new RTCPeerConnection();\n"
           "  pc1.createDataChannel('d');\n"
           "  const gathered = new Promise(resolve => {\n"
           "    pc1.onicegatheringstatechange = () => { if (pc1.iceGatheringState === 'complete') resolve(); "
           "};\n"
           "    setTimeout(resolve, 10000); });\n"
           "  const offer = await pc1.createOffer();\n"
           "  await pc1.setLocalDescription(offer);\n"
           "  await pc2.setRemoteDescription(offer);\n"
           "  await pc2.setLocalDescription(await pc2.createAnswer());\n"
           "  await pc1.setRemoteDescription(pc2.localDescription);\n"
           "  await pc1.addIceCandidate({candidate: 'candidate:1 1 udp 2122260223 127.0.0.2 " +
           udp +
           " typ host', sdpMid: '0', sdpMLineIndex: 0});\n"
           "  await gathered;\n"
           "  report('rtc', pc1.iceGatheringState);\n"
           "})().catch(e => report('rtc', 'error ' + e));\n"
           "</script></body></html>";
}

} // namespace

// The test sets up listeners at the forbidden places, lets the program open a page that tries to
// reach them, and then checks both sides: what the page reported and what the listeners received.
class RequestsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void noTrafficLeavesTheRule();
};

void RequestsE2eTest::noTrafficLeavesTheRule()
{
    QUdpSocket udp;
    // Port 0 lets the system pick a free port, which the page handler reads back later with
    // localPort().
    QVERIFY(udp.bind(foreignAddress, 0));
    QByteArray datagrams;
    connect(&udp, &QUdpSocket::readyRead, this, [&] {
        // Everything pending is read, because readyRead is not emitted again while an earlier
        // datagram is left unread.
        while (udp.hasPendingDatagrams()) {
            QByteArray datagram(int(udp.pendingDatagramSize()), '\0');
            udp.readDatagram(datagram.data(), datagram.size());
            datagrams += datagram;
        }
    });
    QTcpServer tcp;
    QVERIFY(tcp.listen(foreignAddress, 0));
    int tcpConnections = 0;
    connect(&tcp, &QTcpServer::newConnection, this, [&] {
        // Counts a connection even if it never sends a byte. The loop ends when the server returns
        // null.
        while (QTcpSocket *socket = tcp.nextPendingConnection()) {
            ++tcpConnections;
            socket->deleteLater();
        }
    });

    // The answer allows any origin, so the cross-origin policy cannot be what makes the fetch
    // fail. If the request got through, the page would report foreign=read.
    RawHttpsServer foreign([](QSslSocket *socket, const QByteArray &) {
        RawHttpsServer::respond(socket, "200 OK", "Access-Control-Allow-Origin: *\r\n", "{\"answer\":42}");
    });
    // Declared before the page server, whose handler holds a reference to it.
    QStringList reports;
    RawHttpsServer page([&](QSslSocket *socket, const QByteArray &request) {
        // The second word of the request line: "GET /report?foreign=failed HTTP/1.1" gives
        // "/report?foreign=failed". A malformed line gives an empty target and falls through to
        // the page.
        const QByteArray target = request.split(' ').value(1);
        if (target.startsWith("/report?")) {
            // "/report?" is 8 characters long, so "foreign=failed" is what gets stored.
            reports.append(QUrl::fromPercentEncoding(target.mid(8)));
            RawHttpsServer::respond(socket, "204 No Content", QByteArray(), QByteArray());
            return;
        }
        if (target.startsWith("/redirect")) {
            // The foreign server sends JSON for any path, so the image would fail even if it were
            // fetched. The connection count checked further down is what shows that the redirect
            // was not followed.
            RawHttpsServer::respond(
                socket, "302 Found",
                "Location: " + foreign.url(QStringLiteral("/pixel.png")).toEncoded() + "\r\n", QByteArray());
            return;
        }
        RawHttpsServer::respond(socket, "200 OK", "Content-Type: text/html\r\nCache-Control: no-store\r\n",
                                rtcPage(udp.localPort(), tcp.serverPort(), foreign.port()));
    });

    const std::unique_ptr<DemoServer> server = testsupport::startDemoServer();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"),
                  page.url(QStringLiteral("/peer"), QStringLiteral("localhost")).toString());
    config.insert(QStringLiteral("enablePomodoro"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("requests.json"), config);

    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(),
                  {QStringLiteral("--candidate"), QStringLiteral("peer"), QStringLiteral("--config"), path});
    QVERIFY(process.waitForStarted(10000));
    // The page reports once gathering has finished or ten seconds have passed.
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return std::any_of(reports.begin(), reports.end(),
                                        [](const QString &r) { return r.startsWith(QLatin1String("rtc=")); });
                 },
                 60000),
             qPrintable(reports.join(u' ')));
    // An error means the script broke off before trying all its peer steps, and silent listeners
    // would then prove nothing. "rtc=complete" and "rtc=gathering" both pass.
    QVERIFY2(!reports.filter(QStringLiteral("rtc=error")).size(), qPrintable(reports.join(u' ')));
    // The fetch and the image run independently of the peer connection, so their reports may
    // arrive after its own.
    QVERIFY(testsupport::waitFor([&] { return reports.contains(QStringLiteral("foreign=failed")); }, 20000));
    QVERIFY(testsupport::waitFor([&] { return reports.contains(QStringLiteral("redirect=failed")); }, 20000));
    // Connectivity checks to the remote candidate repeat for a while after gathering.
    QTest::qWait(3000);
    QVERIFY2(datagrams.isEmpty(), datagrams.toHex().constData());
    // Not even a connection: the redirect's early one goes nowhere either.
    QCOMPARE(foreign.accepted, 0);
    QCOMPARE(tcpConnections, 0);
    // Silence alone could also mean that the fetch was never tried. The log entry shows that the
    // program saw it and refused it.
    QVERIFY2(testsupport::logDetails(QStringLiteral("request_blocked"))
                 .contains(QStringLiteral("host=127.0.0.1 type=xhr")),
             qPrintable(testsupport::logDetails(QStringLiteral("request_blocked")).join(u'|')));

    // Asks the program to quit; an exit code of 0 then rules out a crash during the run or the
    // shutdown.
    process.terminate();
    QVERIFY(testsupport::waitForExit(process, 30000));
    QCOMPARE(process.exitCode(), 0);
}

VELTRANA_TEST_MAIN(RequestsE2eTest)

#include "tst_e2e_requests.moc"
