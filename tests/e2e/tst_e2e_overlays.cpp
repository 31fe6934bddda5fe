// The focus badge, the toolbar and the info panel stay over the page when the engine swaps its
// render widget, as it does on a cross-site navigation: read from the screen's pixels.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QtTest>

namespace {

// The middle of "⌂ Home", the fourth button of the toolbar's upper row.
const int homeButtonX = 300;

// Where each overlay paints on a screen of that width (the page under them is white).
QRect badgeArea(int width)
{
    // On a screen 1280 wide this is x 1224 to 1259 and y 24 to 59, which leaves 20 pixels to the
    // right edge.
    return QRect(width - 56, 24, 36, 36);
}

QRect panelArea(int width)
{
    // On a screen 1280 wide the sums give x 964 and y 224, so the sample reaches to x 1183 and y
    // 423.
    return QRect(width - 16 - 300, 88 + 16 + 120, 220, 200);
}

QRect toolbarArea(int width)
{
    // A low strip around the middle: x 540 to 739 and y 2 to 11 on a screen 1280 wide.
    return QRect(width / 2 - 100, 2, 200, 10);
}

} // namespace

// The rows differ only in how the session gets from one host to the other. After that the same
// checks run for both: an overlay counts as present when the mean gray of its area is clearly
// darker than the white page.
class OverlaysE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void overlaysStayAfterCrossSiteNavigation_data();
    void overlaysStayAfterCrossSiteNavigation();

private:
    std::unique_ptr<DemoServer> server;
};

void OverlaysE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
    // A white page that sends itself to the address in "to" once it has loaded.
    server->addRoute(QStringLiteral("/hop"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        // The script waits for the load event and 800 ms more, so the first page is up before the
        // navigation replaces it. get('to') also undoes the percent-encoding applied where the
        // start address is built.
        DemoServer::send(responder, "text/html; charset=utf-8",
                         "<!doctype html><html><body style=\"background:#fff\"><script>"
                         "addEventListener('load', function(){ setTimeout(function(){"
                         "location.href = new URLSearchParams(location.search).get('to'); }, 800); });"
                         "</script></body></html>");
    });
}

void OverlaysE2eTest::overlaysStayAfterCrossSiteNavigation_data()
{
    QTest::addColumn<bool>("byToolbar");
    QTest::newRow("page script to another allowed host") << false;
    QTest::newRow("toolbar Home from a page on another allowed host") << true;
}

void OverlaysE2eTest::overlaysStayAfterCrossSiteNavigation()
{
    QFETCH(bool, byToolbar);
    const int port = server->baseUrl().port();
    const QString other = QStringLiteral("https://127.0.0.1:%1").arg(port);
    const QString local = QStringLiteral("https://localhost:%1").arg(port);

    QJsonObject config = testsupport::baseConfig(*server);
    // Both names have to be allowed, since each row loads pages from both.
    config.insert(QStringLiteral("allowedHosts"),
                  QJsonArray{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
    // The gray limits below count on a plain white page around and under the overlays, so nothing
    // else may be drawn across it.
    config.insert(QStringLiteral("enableWatermark"), false);
    if (byToolbar) {
        // The page of the previous run, on the other host; Home then goes back to the start page.
        config.insert(QStringLiteral("startUrl"), local + QStringLiteral("/beacon?page=home"));
        config.insert(QStringLiteral("rememberLastUrl"), true);
        // The settings object is a temporary: it is destroyed at the end of this statement and
        // writes the value out then, before the program starts and reads it.
        QSettings(QStringLiteral("YourOrganization"), QStringLiteral("Veltrana"))
            .setValue(QStringLiteral("lastUrl"), other + QStringLiteral("/beacon?page=last"));
    } else {
        // The target address has a query of its own. Encoded, it stays one single value of "to"
        // whatever characters it holds.
        config.insert(QStringLiteral("startUrl"), local + QStringLiteral("/hop?to=") +
                                                      QString::fromLatin1(QUrl::toPercentEncoding(
                                                          other + QStringLiteral("/beacon?page=hop"))));
        config.insert(QStringLiteral("rememberLastUrl"), false);
    }
    const QString path = testsupport::writeJsonFile(QStringLiteral("overlays.json"), config);
    // Both rows wait for requests to /beacon, so those of an earlier row must not be counted.
    server->recorded = QJsonArray();

    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Rests the pointer well below the top edge, where it would bring out the toolbar.
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("500")});
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("overlays"), QStringLiteral("-f"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    // Page and host must both match, because the same path is served under both names. The host is
    // compared by its beginning, which leaves room for a port after the name.
    const auto loaded = [&](const QString &page, const QString &host) {
        const QList<QJsonObject> requests = testsupport::recordedRequests(*server, QStringLiteral("/beacon"));
        for (const QJsonObject &request : requests) {
            if (request.value(QStringLiteral("query")).toString() == QStringLiteral("page=") + page &&
                request.value(QStringLiteral("host")).toString().startsWith(host))
                return true;
        }
        return false;
    };

    if (byToolbar) {
        QVERIFY2(testsupport::waitFor(
                     [&] { return loaded(QStringLiteral("last"), QStringLiteral("127.0.0.1")); }, 60000),
                 "the stored page did not load");
        QTest::qWait(1500);
        testsupport::activateWindow(testsupport::sessionWindowTitle());
        testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("2")});
        const int width = QGuiApplication::primaryScreen()->size().width();
        // The click needs the toolbar in place. Before it is out, the same spot belongs to the
        // page, and the click would go there.
        QVERIFY(testsupport::waitFor(
            [&] { return testsupport::meanGray(testsupport::grabScreen(), toolbarArea(width)) < 60; },
            10000));
        // "⌂ Home", the fourth button of the upper row.
        testsupport::xdotool({QStringLiteral("mousemove"), QString::number(homeButtonX), QStringLiteral("25"),
                              QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(testsupport::waitFor(
                     [&] { return loaded(QStringLiteral("home"), QStringLiteral("localhost")); }, 30000),
                 "Home did not load the start page");
    } else {
        QVERIFY2(testsupport::waitFor(
                     [&] { return loaded(QStringLiteral("hop"), QStringLiteral("127.0.0.1")); }, 60000),
                 "the page did not move to the other host");
    }
    // Moves the pointer off the toolbar and gives the new page two seconds to paint, because the
    // badge is judged from a single picture without a second try.
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("500")});
    QTest::qWait(2000);

    const int width = QGuiApplication::primaryScreen()->size().width();
    QImage shot = testsupport::grabScreen();
    // The page itself is white where the badge belongs.
    QVERIFY2(testsupport::meanGray(shot, badgeArea(width)) < 180,
             qPrintable(QStringLiteral("no focus badge (screen saved as %1)")
                            .arg(testsupport::savePicture(shot, QStringLiteral("badge.png")))));

    // xdotool sends the keys to the window that has the focus, so the session has to be in front
    // first.
    testsupport::activateWindow(testsupport::sessionWindowTitle());
    testsupport::xdotool(
        {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+i")});
    // Each try overwrites the shared picture, so the one saved on failure is the very one that was
    // judged last.
    const bool panel = testsupport::waitFor(
        [&] {
            shot = testsupport::grabScreen();
            return testsupport::meanGray(shot, panelArea(width)) < 200;
        },
        10000);
    QVERIFY2(panel, qPrintable(QStringLiteral("no info panel (screen saved as %1)")
                                   .arg(testsupport::savePicture(shot, QStringLiteral("panel.png")))));

    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("2")});
    // The limit is far lower than for the panel because the toolbar is nearly black: a strip half
    // white and half black averages about 127 and would not pass for it.
    const bool toolbar = testsupport::waitFor(
        [&] {
            shot = testsupport::grabScreen();
            return testsupport::meanGray(shot, toolbarArea(width)) < 60;
        },
        10000);
    QVERIFY2(toolbar, qPrintable(QStringLiteral("no toolbar (screen saved as %1)")
                                     .arg(testsupport::savePicture(shot, QStringLiteral("toolbar.png")))));
    // The panel stays above the toolbar where they meet, and the badge under the toolbar.
    QVERIFY(testsupport::meanGray(shot, panelArea(width)) < 200);

    // Reached only when all checks passed. On an early return the destructor of the local process
    // object kills the program instead.
    testsupport::stopProcess(veltrana);
}

VELTRANA_TEST_MAIN(OverlaysE2eTest)

#include "tst_e2e_overlays.moc"
