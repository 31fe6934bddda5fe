// The real executable under its own X server: what the requirements refuse, what locks a running
// session, and the global keyboard shortcuts while another program has the focus.
#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"
#include "integrity/SystemProbeSource.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

// A window of another program whose title the test chooses.
class ForeignWindow
{
public:
    // The constructor only stores the title. No process runs until open(), so a test can create
    // the object for a row that has no window and leave it unopened.
    explicit ForeignWindow(const QString &windowTitle) : title(windowTitle) {}
    // Closing here covers a failed check too: QVERIFY returns from the test function early, and
    // the destructor then keeps this window from being present in the next row.
    ~ForeignWindow() { close(); }
    // Waits in two stages, up to 10 seconds for the process and up to 20 for a window with this
    // title. A started process alone would not do, because the window appears some time later and
    // the tests depend on its title being on the screen.
    bool open()
    {
        process.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, QStringLiteral("-center"),
                                                   QStringLiteral("another program")});
        return process.waitForStarted(10000) && testsupport::waitForWindow(title, 20000);
    }
    void close() { testsupport::stopProcess(process, 5000); }
    QString title;

private:
    QProcess process;
};

// A second X server with two screens, for the monitor requirement.
class TwoScreenServer
{
public:
    ~TwoScreenServer()
    {
        // The window manager is a client of the server, so it is stopped first. In the other order
        // it would lose its display while still running.
        for (QProcess *process : {&windowManager, &server})
            testsupport::stopProcess(*process, 5000);
    }
    bool start()
    {
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output. No number is fixed here, so the test does not collide with a server
        // that is already running.
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-screen"),
                      QStringLiteral("1"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        if (!server.waitForStarted(10000))
            return false;
        // Output can arrive in pieces, so it is collected until the line break shows that the
        // number is complete. Otherwise the "1" of "12" could be taken for the whole number.
        QByteArray number;
        if (!testsupport::waitFor(
                [&] {
                    number += server.readAllStandardOutput();
                    return number.contains('\n');
                },
                20000))
            return false;
        // The output "12" plus its line break becomes ":12", without a screen suffix, so clients
        // use screen 0 of that server by default.
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        // The copy of the system environment keeps PATH and the rest for the window manager, and
        // only DISPLAY differs. The test's own environment is untouched here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        windowManager.setProcessEnvironment(environment);
        windowManager.start(QStringLiteral("openbox"), QStringList());
        return windowManager.waitForStarted(10000);
    }
    QString display;

private:
    QProcess server;
    QProcess windowManager;
};

// Runs xdotool (and so answerWindow) against another display for a while.
class DisplayScope
{
public:
    // The old value is saved in the initialiser, before the body overwrites it. The change applies
    // to the whole test process, so each child started with the inherited environment sees it
    // until the destructor puts the old value back.
    explicit DisplayScope(const QString &display) : saved(qgetenv("DISPLAY"))
    {
        qputenv("DISPLAY", display.toLatin1());
    }
    ~DisplayScope() { qputenv("DISPLAY", saved); }

private:
    QByteArray saved;
};

} // namespace

// All tests share one demo server, while the program under test is started afresh for each data
// row. The process member is reused, so a row must leave it stopped before the next one can start
// it.
class IntegrityE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requirementRefusesStart_data();
    void requirementRefusesStart();
    void twoMonitorsRefuseStart();
    void lockDuringSession_data();
    void lockDuringSession();
    void shortcutsWhileAnotherProgramHasFocus();
    void watermarkShowsTheCandidate_data();
    void watermarkShowsTheCandidate();

private:
    bool startSession(const QJsonObject &config, const QProcessEnvironment &environment = {});
    bool startVeltrana(const QJsonObject &config, const QProcessEnvironment &environment);
    void stopVeltrana();
    std::unique_ptr<DemoServer> server;
    QProcess veltrana;
};

// The test works with real X windows, key events and screen grabs, so another Qt platform plugin
// could not serve. When this comparison fails, Qt Test does not run the test functions at all.
void IntegrityE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
}

// Qt Test calls this before every data row. Recorded requests and the event log both start empty,
// which the later checks need: some compare the complete list of log entries, and others take the
// first request as a sign that the page was loaded.
void IntegrityE2eTest::init()
{
    server->recorded = QJsonArray();
    QFile::remove(SecurityEventLog::defaultPath());
}

// Runs after each row, even a failed one. Some tests return with the program still running and
// rely on this to end it; QProcess refuses to start while its previous process is alive.
void IntegrityE2eTest::cleanup()
{
    stopVeltrana();
}

// Returns once the process exists, which says nothing about whether the requirements were met.
// Callers must wait for a log entry, a request or a message box themselves.
bool IntegrityE2eTest::startVeltrana(const QJsonObject &config, const QProcessEnvironment &environment)
{
    const QString configPath = testsupport::writeJsonFile(QStringLiteral("integrity-config.json"), config);
    // The system environment goes in first, so a value given by the caller replaces the inherited
    // one. It is rebuilt for every start; otherwise an override such as DISPLAY would stay in the
    // reused process object for the next start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = environment.keys();
    for (const QString &key : keys)
        env.insert(key, environment.value(key));
    veltrana.setProcessEnvironment(env);
    // The program's error output appears directly in the test's own, which helps when a start
    // fails. Its standard output is still captured by QProcess.
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The candidate passed here is the text that the watermark test looks for on the screen, so
    // the two must be changed together.
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("E2E-042"), QStringLiteral("-f"), configPath});
    return veltrana.waitForStarted(10000);
}

// Returns true only when the log shows the session start and the server has seen a request for
// "/". A configuration with another start page would time out in the second wait, so such a test
// must call startVeltrana() instead.
bool IntegrityE2eTest::startSession(const QJsonObject &config, const QProcessEnvironment &environment)
{
    if (!startVeltrana(config, environment))
        return false;
    // The wait ends on success, on the program's exit or on the refusal box, so a refused start
    // does not use up the full 60 seconds. As the wait is also satisfied by the two failures, the
    // log is checked once more afterwards.
    if (!testsupport::waitFor(
            [this] {
                return testsupport::logTypes().contains(QStringLiteral("secure_session_started")) ||
                       veltrana.state() == QProcess::NotRunning ||
                       testsupport::windowExists(QStringLiteral("Security requirement failed"));
            },
            60000) ||
        !testsupport::logTypes().contains(QStringLiteral("secure_session_started"))) {
        qWarning() << "the session did not start:" << testsupport::logTypes()
                   << testsupport::readMessageBoxText(QStringLiteral("Security requirement failed"), 1000);
        return false;
    }
    return testsupport::waitFor(
        [this] { return !testsupport::recordedRequests(*server, QStringLiteral("/")).isEmpty(); }, 60000);
}

void IntegrityE2eTest::stopVeltrana()
{
    testsupport::stopProcess(veltrana);
}

// Each row changes the base configuration and may add an environment variable written as
// NAME=value, a helper process or a foreign window. An empty string means that part is not used,
// and an empty message means the start has to succeed.
void IntegrityE2eTest::requirementRefusesStart_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<QString>("message");

    QTest::newRow("remote session") << QJsonObject{{QStringLiteral("rejectRemoteSession"), true}}
                                    << "SSH_CONNECTION=192.0.2.10 52100 192.0.2.20 22"
                                    << ""
                                    << ""
                                    << "Remote desktop sessions are not allowed.";
    // The helper runs without the .exe suffix and in lower case, yet has to match the configured
    // "DeskShare-Agent.exe". The expected message shows the configured entry in lower case with
    // its suffix. The entry before it matches nothing that the test starts.
    QTest::newRow("restricted application")
        << QJsonObject{{QStringLiteral("restrictedProcesses"),
                        QJsonArray{QStringLiteral("obs64.exe"), QStringLiteral("DeskShare-Agent.exe")}}}
        << ""
        << "deskshare-agent"
        << ""
        << "Restricted application running: deskshare-agent.exe";
    // The keyword "ScreenCast" has to be found inside a longer title and in other letter case. The
    // message names the keyword in lower case, not the window's title.
    QTest::newRow("restricted window")
        << QJsonObject{{QStringLiteral("restrictedWindowKeywords"),
                        QJsonArray{QStringLiteral("teamviewer"), QStringLiteral("ScreenCast")}}}
        << ""
        << ""
        << "Acme SCREENCAST Pro - recording"
        << "Restricted window open: screencast";
    // This machine's processor: a hypervisor bit makes the start fail; without one it is accepted.
    const QString hypervisor = SystemProbeSource().hypervisorIndicator();
    // The expected text comes from the same probe, run in the test process. The row therefore
    // holds on a virtual machine, where the message includes the indicator, and on a physical one,
    // where the empty message asks for a normal start.
    QTest::newRow("hypervisor") << QJsonObject{{QStringLiteral("checkHypervisor"), true}} << ""
                                << ""
                                << ""
                                << (hypervisor.isEmpty()
                                        ? QString()
                                        : QStringLiteral("Hypervisor indicator detected: ") + hypervisor);
}

void IntegrityE2eTest::requirementRefusesStart()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, environment);
    QFETCH(QString, helper);
    QFETCH(QString, windowTitle);
    QFETCH(QString, message);

    // The base configuration comes first and insert() replaces a value under the same key, so a
    // row lists just the settings it is about.
    QJsonObject config = testsupport::baseConfig(*server);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        config.insert(it.key(), it.value());
    // The name is the part before the first equals sign and the value is everything after it. For
    // "A=b=c" that gives "A" and "b=c", so a value may contain the sign itself.
    QProcessEnvironment env;
    if (!environment.isEmpty())
        env.insert(environment.section(QLatin1Char('='), 0, 0), environment.section(QLatin1Char('='), 1));
    // The object needs a name even in rows without a helper, hence the placeholder, which is never
    // started. It is declared at function level so that a started helper lives until the end of
    // the test and not just through the if statement.
    testsupport::SleeperProcess helperProcess(helper.isEmpty() ? QStringLiteral("unused") : helper);
    if (!helper.isEmpty())
        QVERIFY(helperProcess.start());
    // The helper and the window must be in place before the program starts, because these rows
    // test the check made at the start.
    ForeignWindow window(windowTitle);
    if (!windowTitle.isEmpty())
        QVERIFY(window.open());

    QVERIFY(startVeltrana(config, env));
    if (message.isEmpty()) {
        QVERIFY(testsupport::waitFor(
            [] { return testsupport::logTypes().contains(QStringLiteral("secure_session_started")); },
            60000));
        return;
    }
    const QString title = QStringLiteral("Security requirement failed");
    // The text has to be read while the box is open. Answering it then lets the program go on to
    // exit, so these three steps cannot change places.
    QCOMPARE(testsupport::readMessageBoxText(title, 60000), message);
    QVERIFY(testsupport::answerWindow(title));
    QVERIFY(testsupport::waitForExit(veltrana, 30000));
    QCOMPARE(veltrana.exitStatus(), QProcess::NormalExit);
    // A refusal is a normal exit with code 3, as distinct from a crash and from the code 0 of a
    // session that was ended. The empty log then shows that no session start was recorded.
    QCOMPARE(veltrana.exitCode(), 3);
    QCOMPARE(testsupport::logTypes(), QStringList());
}

// The program runs on a second X server with two screens, while the test itself stays connected to
// its own. The second half starts the same configuration on the one-screen server, which shows
// that the refusal came from the screens and not from another setting.
void IntegrityE2eTest::twoMonitorsRefuseStart()
{
    TwoScreenServer twoScreens;
    QVERIFY(twoScreens.start());
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), twoScreens.display);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("requireSingleMonitor"), true);
    QVERIFY(startVeltrana(config, env));
    const QString title = QStringLiteral("Security requirement failed");
    QCOMPARE(testsupport::readMessageBoxText(title, 60000),
             QStringLiteral("Exactly one active monitor is required."));
    {
        // The block ends right after the answer so that DISPLAY is restored before startSession()
        // copies the system environment. Without that, the second start would go to the two-screen
        // server again.
        DisplayScope scope(twoScreens.display);
        QVERIFY(testsupport::answerWindow(title));
    }
    QVERIFY(testsupport::waitForExit(veltrana, 30000));
    QCOMPARE(veltrana.exitCode(), 3);
    QCOMPARE(testsupport::logTypes(), QStringList());

    // The same configuration on this test's one-screen server starts.
    QVERIFY(startSession(config));
}

// Each row fills either the helper or the window title, never both. The test chooses by the helper
// and opens the window when it is empty.
void IntegrityE2eTest::lockDuringSession_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("application started during the session") << "remote-pilot"
                                                            << ""
                                                            << "Restricted application running: remote-pilot";
    QTest::newRow("window opened during the session") << ""
                                                      << "Meeting - screen sharing"
                                                      << "Restricted window open: screen sharing";
}

void IntegrityE2eTest::lockDuringSession()
{
    QFETCH(QString, helper);
    QFETCH(QString, windowTitle);
    QFETCH(QString, reason);

    QJsonObject config = testsupport::baseConfig(*server);
    // With a scan every 500 ms, the 2000 ms wait near the end of the test covers about four scans.
    // A longer interval would make that check for repeated locks meaningless unless the wait grows
    // too.
    config.insert(QStringLiteral("scanIntervalMs"), 500);
    // The configured names differ in letter case from the process and the window title in the
    // rows. The expected reasons are in lower case, so the comparison and the wording are both
    // covered.
    config.insert(QStringLiteral("restrictedProcesses"), QJsonArray{QStringLiteral("Remote-Pilot")});
    config.insert(QStringLiteral("restrictedWindowKeywords"), QJsonArray{QStringLiteral("Screen Sharing")});
    QVERIFY(startSession(config));
    QVERIFY(!testsupport::logTypes().contains(QStringLiteral("session_locked")));

    // Neither the process nor the window exists until the session runs. If either were started
    // earlier, the program would refuse to start and nothing would be locked.
    testsupport::SleeperProcess helperProcess(helper.isEmpty() ? QStringLiteral("unused") : helper);
    ForeignWindow window(windowTitle);
    if (!helper.isEmpty())
        QVERIFY(helperProcess.start());
    else
        QVERIFY(window.open());

    const QString title = QStringLiteral("Assessment locked");
    QCOMPARE(testsupport::readMessageBoxText(title, 30000), reason);
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")), QStringList{reason});
    QVERIFY(testsupport::answerWindow(title));
    // The first box must be gone before the wait below. Otherwise the later check that no box is
    // open could find this one and take it for a second.
    QVERIFY(testsupport::waitFor(
        [] { return !testsupport::windowExists(QStringLiteral("Assessment locked")); }, 10000));
    // Several more scan periods with the cause still there: still one lock, no second box.
    QTest::qWait(2000);
    QCOMPARE(testsupport::logDetails(QStringLiteral("session_locked")), QStringList{reason});
    QVERIFY(!testsupport::windowExists(title));
    // Unlike a refused start, a lock leaves the program running. cleanup() ends it.
    QCOMPARE(veltrana.state(), QProcess::Running);
}

void IntegrityE2eTest::shortcutsWhileAnotherProgramHasFocus()
{
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("enablePomodoro"), false);
    QVERIFY(startSession(config));
    QVERIFY(testsupport::waitForWindow(testsupport::sessionWindowTitle(), 20000));

    ForeignWindow other(QStringLiteral("Notes of another program"));
    QVERIFY(other.open());
    testsupport::activateWindow(other.title);
    // The start page was already requested when the session began, so the reload is measured
    // against this count. With one earlier load, the wait below ends at two.
    const qsizetype loads = testsupport::recordedRequests(*server, QStringLiteral("/")).size();
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")});
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::recordedRequests(*server, QStringLiteral("/")).size() == loads + 1; },
        30000));

    // F12 in the program itself is refused and recorded; Ctrl+Alt+Shift+F12 then ends the session.
    other.close();
    // The other window is closed and the session window activated first, so that F12 reaches the
    // program itself. F12 is handled by the program's own key filter, not as a global shortcut.
    testsupport::activateWindow(testsupport::sessionWindowTitle());
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("F12")});
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("keyboard_shortcut_blocked")); }, 20000));
    // The list has to hold exactly one entry, which also shows that the Ctrl+Alt+R sent before was
    // not recorded as blocked.
    QCOMPARE(testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")),
             QStringList{QStringLiteral("F12")});
    // The line names the combination, not the control character it types.
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+i")});
    // The F12 entry is already in the log, so waiting for the entry type would succeed at once.
    // Waiting for the second entry makes sure that this key press was handled.
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")).size() == 2; },
        20000));
    QCOMPARE(testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")),
             (QStringList{QStringLiteral("F12"), QStringLiteral("Ctrl+Shift+I")}));
    QVERIFY(!testsupport::logTypes().contains(QStringLiteral("secure_session_ended")));
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+F12")});
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("secure_session_ended")); }, 20000));
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));
    QVERIFY(testsupport::waitForExit(veltrana, 30000));
    QCOMPARE(veltrana.exitCode(), 0);
    // The combination that ends the session contains F12 as well. The count is still two, so it
    // was not recorded as a blocked key on the way.
    QCOMPARE(testsupport::logDetails(QStringLiteral("keyboard_shortcut_blocked")).size(), 2);
}

namespace {

// The watermark's candidate part as the overlay draws it over a white page, and where on the screen
// those texts lie (the time part, which changes every second, is left out).
struct CandidateCells
{
    QImage reference;
    QList<QPolygonF> cells;
};

CandidateCells candidateCells(const QSize &size, const QString &candidate)
{
    CandidateCells result;
    result.reference = QImage(size, QImage::Format_RGB32);
    result.reference.fill(Qt::white);
    QPainter painter(&result.reference);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black with an alpha of 42 over white gives a grey of 255 - 42 = 213. A fully covered pixel
    // therefore differs from the white page by 42 levels, and the mean over a cell is much smaller
    // because most of it is background.
    painter.setPen(QColor(0, 0, 0, 42));
    QFont font = QApplication::font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    QTransform transform;
    // The rotation is applied to a point first and the shift after it, so the grid turns around
    // its own origin and that origin lands in the centre of the screen. Swapping the two calls
    // would swing the whole grid around the top left corner.
    transform.translate(size.width() / 2.0, size.height() / 2.0);
    transform.rotate(-24);
    painter.setTransform(transform);
    // The box is measured relative to the start of the baseline, which is also the point that
    // drawText() takes. Moving it by the same x and y therefore puts it exactly around the drawn
    // text.
    const QRectF box = QFontMetricsF(font).boundingRect(candidate);
    // On a 1024x768 screen this gives 13 rows from -768 and 5 columns from -1024, so 65 texts. The
    // grid is larger than the screen so that its turned corners are still covered; cells that fall
    // outside are skipped when comparing.
    for (int y = -size.height(); y <= size.height(); y += 120) {
        for (int x = -size.width(); x <= size.width(); x += 420) {
            painter.drawText(QPointF(x, y), candidate);
            // The painter applies the transform while drawing, but the box is still in grid
            // coordinates. It is mapped here so that the stored polygon can be compared with
            // screen pixels.
            result.cells.append(transform.map(QPolygonF(box.translated(x, y))));
        }
    }
    return result;
}

// Mean grey-level distance between two screens over the candidate cells that lie wholly on the
// screen and away from the page's own text in the top left corner.
double cellDistance(const QImage &a, const QImage &b, const QList<QPolygonF> &cells)
{
    // The coordinates come from the first image alone, so the second must be at least as large.
    const QRect screen(QPoint(0, 0), a.size());
    const QRect pageText(0, 0, 160, 80);
    double sum = 0;
    qint64 count = 0;
    for (const QPolygonF &cell : cells) {
        const QRect bounds = cell.boundingRect().toAlignedRect();
        if (!screen.contains(bounds) || bounds.intersects(pageText))
            continue;
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            for (int x = bounds.left(); x <= bounds.right(); ++x) {
                // The upright rectangle around a slanted cell also holds corners outside the text
                // box, which would dilute the mean. Testing the pixel's centre, hence the added
                // 0.5, decides which pixels belong to the cell.
                if (!cell.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill))
                    continue;
                sum += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
                ++count;
            }
        }
    }
    // The value -1 means that no cell could be compared. It stays distinct from 0, a perfect
    // match, and the caller has to check for it before testing an upper limit.
    return count ? sum / double(count) : -1;
}

} // namespace

void IntegrityE2eTest::watermarkShowsTheCandidate_data()
{
    QTest::addColumn<QString>("rhiBackend");
    // Without a GPU the program picks the software scene graph; the OpenGL one must draw the same.
    QTest::newRow("scene graph the program picks") << QString();
    QTest::newRow("OpenGL scene graph") << QStringLiteral("opengl");
}

void IntegrityE2eTest::watermarkShowsTheCandidate()
{
    QFETCH(QString, rhiBackend);
    QProcessEnvironment environment;
    if (!rhiBackend.isEmpty())
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), rhiBackend);
    // A page that is white but for a word in its top left corner.
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/beacon"));
    // Earlier sessions in this HOME left their last page behind; this one must start on the white page.
    config.insert(QStringLiteral("rememberLastUrl"), false);
    config.insert(QStringLiteral("enablePomodoro"), false);
    // startSession() cannot be used here, as it waits for a request for "/" and this session opens
    // another page.
    QVERIFY(startVeltrana(config, environment));
    QVERIFY(testsupport::waitFor(
        [this] { return !testsupport::recordedRequests(*server, QStringLiteral("/beacon")).isEmpty(); },
        60000));

    // The session window covers the screen, so its view and the watermark have the screen's size.
    QScreen *screen = QGuiApplication::primaryScreen();
    const CandidateCells expected = candidateCells(screen->size(), QStringLiteral("E2E-042"));
    // The final check compares the screen with this text over the same cells. The required
    // distance grows with the match found: for a distance of 0.5 to the right candidate, the wrong
    // one must be more than 3 * 0.5 + 1.0 = 2.5 away.
    const CandidateCells other = candidateCells(screen->size(), QStringLiteral("ZQW-978"));
    QImage white(screen->size(), QImage::Format_RGB32);
    white.fill(Qt::white);

    QImage shot;
    double toExpected = -1;
    // Once the page has painted, the candidate cells of the screen are those of the reference.
    const bool matched = testsupport::waitFor(
        [&] {
            // Window 0 stands for the whole screen, so the grab holds what is really displayed. It
            // is repeated on every attempt, because the request for the page arrives before the
            // page is painted.
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            toExpected = cellDistance(shot, expected.reference, expected.cells);
            // Closeness to the reference is not enough, since faint text changes the mean only a
            // little and an empty page might come near it. The distance from plain white has to
            // exceed 2.0 as well, which an unmarked page cannot reach.
            return toExpected >= 0 && toExpected < 1.0 && cellDistance(shot, white, expected.cells) > 2.0;
        },
        30000);
    if (!matched)
        shot.save(QDir::temp().filePath(QStringLiteral("watermark-screen.png")));
    QVERIFY2(matched, qPrintable(QStringLiteral("distance to the expected cells: %1 (screen saved as "
                                                "watermark-screen.png in the test's temporary directory)")
                                     .arg(toExpected)));
    // Another candidate's text does not fit the same cells.
    QVERIFY(cellDistance(shot, other.reference, expected.cells) > 3 * toExpected + 1.0);
}

VELTRANA_TEST_MAIN(IntegrityE2eTest)

#include "tst_integrity_e2e.moc"
