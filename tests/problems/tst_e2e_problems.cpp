// The problem helpers in the real executable, driven by the keyboard on this test's X display.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

// Goes into the program's configuration and is expected back as the bearer token of its tracker
// requests.
const QString token = QStringLiteral("e2e-tracker-token");
const QString mainTitle = testsupport::sessionWindowTitle();
const QString paletteTitle = QStringLiteral("Open LeetCode problem");

// xdotool sends the keys to whichever window has the focus, so activate() has to come first. The
// clearmodifiers option keeps modifier keys that are still held from mixing into the shortcut.
void key(const QString &keys)
{
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// Leaves 60 ms between characters; like key(), it types into the focused window.
void type(const QString &text)
{
    testsupport::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
}

// Warnings are dismissed before the window is activated, and the 300 ms pause lets the focus
// change take effect before keys are sent.
void activate(const QString &title)
{
    testsupport::dismissFullScreenWarnings();
    testsupport::activateWindow(title, false);
    QTest::qWait(300);
}

// With VELTRANA_SCREENSHOT_DIR set, the screen goes there as evidence for the documentation.
void screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("VELTRANA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(700); // let the last repaint reach the display
    QDir().mkpath(dir);
    // Window id 0 stands for the whole screen, so other windows on the display are in the picture
    // too.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(name));
}

} // namespace

// Both tests use one running program and one request log that is not cleared between them. Qt Test
// runs the slots in declaration order, and the counts are totals since the program started, so a
// new test that triggers the same requests changes what later tests must expect.
class ProblemsE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void infoPanelFillsFromTheTracker();
    void paletteOpensTheProblemPage();

private:
    int count(const QString &path, const QString &queryPart = QString()) const;

    // Declared before the process, so it is destroyed after it, and the program does not outlive
    // its server.
    std::unique_ptr<DemoServer> server;
    QProcess process;
};

// Counts the recorded requests for a path; with the default empty queryPart each of them counts,
// otherwise those whose query contains that text.
int ProblemsE2eTest::count(const QString &path, const QString &queryPart) const
{
    int n = 0;
    for (const QJsonObject &request : testsupport::recordedRequests(*server, path)) {
        if (queryPart.isEmpty() || request.value(QStringLiteral("query")).toString().contains(queryPart))
            ++n;
    }
    return n;
}

// The server starts first because its base URL goes into the configuration, which in turn must be
// on disk before the program is launched with its path.
void ProblemsE2eTest::initTestCase()
{
    server = testsupport::startDemoServer();
    QJsonObject config = testsupport::baseConfig(*server);
    const QString base = server->baseUrl().toString();
    config.insert(QStringLiteral("startUrl"), base + QStringLiteral("/?view=practice&problem=two-sum"));
    config.insert(QStringLiteral("trackerApiToken"), token);
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("problems.json"), config);

    // The program's error output appears in the test's own output, which helps when a wait below
    // times out.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(
        testsupport::veltranaPath(),
        {QStringLiteral("--candidate"), QStringLiteral("cand-problems"), QStringLiteral("--config"), path});
    QVERIFY(process.waitForStarted(10000));
    // The load beacon shows that the page has run in the program's browser view; a visible window
    // alone would not prove that.
    QVERIFY2(testsupport::waitFor(
                 [&] { return count(QStringLiteral("/beacon"), QStringLiteral("event=load")) >= 1; }, 60000),
             "the Practice view never loaded");
    QVERIFY(testsupport::waitFor([&] { return testsupport::windowExists(mainTitle); }, 20000));
    QTest::qWait(1000);
    testsupport::dismissFullScreenWarnings();
}

void ProblemsE2eTest::cleanupTestCase()
{
    // Asks the program to quit and gives it ten seconds before falling back to stopProcess().
    // Nothing is done if it has already ended or did not start.
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000))
            testsupport::stopProcess(process, 5000);
    }
}

void ProblemsE2eTest::infoPanelFillsFromTheTracker()
{
    // The poll runs every four seconds; the panel is closed, so it fetches nothing yet.
    QTest::qWait(4500);
    // The 4.5 second wait is longer than one four-second interval, so at least one poll has passed
    // without a profile request.
    QCOMPARE(count(QStringLiteral("/actions/profile")), 0);

    activate(mainTitle);
    key(QStringLiteral("ctrl+alt+i"));
    // Coverage follows the profile reply and the series search follows the cluster reply, so
    // waiting for these three covers the ends of both chains plus the pattern fit. The profile and
    // cluster counts can then be compared without another wait.
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return count(QStringLiteral("/actions/my-coverage-summary")) == 1 &&
                            count(QStringLiteral("/actions/series"), QStringLiteral("like:two-sum")) == 1 &&
                            count(QStringLiteral("/actions/pattern-fit/two-sum")) == 1;
                 },
                 30000),
             "the panel did not fetch all three tabs");
    QCOMPARE(count(QStringLiteral("/actions/profile")), 1);
    QCOMPARE(count(QStringLiteral("/actions/cluster-for-problem"), QStringLiteral("titleSlug=two-sum")), 1);
    // Checks each recorded tracker request for the token, leaving out those to focus-sessions.
    for (const QJsonValue &value : std::as_const(server->recorded)) {
        const QJsonObject request = value.toObject();
        if (request.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/actions/")) &&
            request.value(QStringLiteral("path")).toString() != QLatin1String("/actions/focus-sessions"))
            QCOMPARE(request.value(QStringLiteral("authorization")).toString(),
                     QStringLiteral("Bearer ") + token);
    }
    testsupport::dismissFullScreenWarnings();
    screenshot(QStringLiteral("info-panel.png"));
    if (!qEnvironmentVariableIsEmpty("VELTRANA_SCREENSHOT_DIR")) {
        // The other two tabs, clicked where the panel puts them on this 1280-pixel display.
        const QList<QPair<QString, QString>> tabs = {
            {QStringLiteral("995"), QStringLiteral("info-panel-similar.png")},
            {QStringLiteral("1081"), QStringLiteral("info-panel-prerequisites.png")}};
        for (const auto &tab : tabs) {
            testsupport::xdotool({QStringLiteral("mousemove"), tab.first, QStringLiteral("130"),
                                  QStringLiteral("click"), QStringLiteral("1")});
            screenshot(tab.second);
        }
    }

    // Polls with the same problem open send nothing more.
    QTest::qWait(4500);
    // The count is still the one from opening the panel, although at least one more poll has
    // passed.
    QCOMPARE(count(QStringLiteral("/actions/pattern-fit/two-sum")), 1);

    // Closing the panel again.
    key(QStringLiteral("ctrl+alt+i"));
}

void ProblemsE2eTest::paletteOpensTheProblemPage()
{
    activate(mainTitle);
    key(QStringLiteral("ctrl+alt+k"));
    QVERIFY2(testsupport::waitFor([&] { return testsupport::windowExists(paletteTitle); }, 20000),
             "no palette");
    QVERIFY(testsupport::waitFor([&] { return count(QStringLiteral("/api/problems/all/")) == 1; }, 20000));
    // The palette needs the focus before typing, or the digits would go to the main window. The
    // list request has been seen by then.
    activate(paletteTitle);
    type(QStringLiteral("20"));
    screenshot(QStringLiteral("palette.png"));
    key(QStringLiteral("Return"));
    // Typing 20 and pressing Return must load the page whose slug is valid-parentheses. Requiring
    // exactly one beacon also rules out a double load that shows up before the check.
    QVERIFY2(
        testsupport::waitFor(
            [&] { return count(QStringLiteral("/beacon"), QStringLiteral("slug=valid-parentheses")) == 1; },
            30000),
        "the problem page did not load");
    QCOMPARE(count(QStringLiteral("/problems/valid-parentheses/")), 1);
    // Choosing a problem closes the palette window, while the program itself must keep running.
    QVERIFY(testsupport::waitFor([&] { return !testsupport::windowExists(paletteTitle); }, 10000));
    QVERIFY(process.state() == QProcess::Running);
}

VELTRANA_TEST_MAIN(ProblemsE2eTest)
#include "tst_e2e_problems.moc"
