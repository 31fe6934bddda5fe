// A screen reader, read aloud and zoom with the real executable: the page read through the
// accessibility bus while Orca and the speech service run, the spoken text as the speech service
// received it, and the page's size read from the screen's pixels.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

// tests/harness/atspi-page.py, run afresh each time: libatspi keeps what it has read.
QString atspiPage(const QStringList &arguments)
{
    return testsupport::runAccessibilityReader(QStringLiteral("atspi-page.py"), arguments, 30000).trimmed();
}

// What the speech service was asked to speak, one utterance a line (the recording module below).
QString spokenPath()
{
    return QDir::home().filePath(QStringLiteral("spoken.txt"));
}

QStringList spoken()
{
    QFile file(spokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// speech-dispatcher as this HOME configures it: a module that notes each text it is given and has
// espeak-ng synthesise it into a file, the audio going to libao's null device.
void configureSpeechService()
{
    const QDir config(QDir::home().filePath(QStringLiteral(".config/speech-dispatcher")));
    QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("modules"))));
    const QString wav = QDir::home().filePath(QStringLiteral("spoken.wav"));
    QVERIFY(!testsupport::writeFile(QStringLiteral(".libao"), "default_driver=null\n").isEmpty());
    QVERIFY(!testsupport::writeFile(QStringLiteral(".config/speech-dispatcher/speechd.conf"),
                                    "AudioOutputMethod \"libao\"\n"
                                    "AddModule \"recorder\" \"sd_generic\" \"recorder.conf\"\n"
                                    "DefaultModule recorder\n"
                                    "Timeout 2\n")
                 .isEmpty());
    const QString synth = QStringLiteral("GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> %1; "
                                         "printf %s \\'$DATA\\' | espeak-ng --stdin -w %2\"\n")
                              .arg(spokenPath(), wav);
    QVERIFY(!testsupport::writeFile(QStringLiteral(".config/speech-dispatcher/modules/recorder.conf"),
                                    synth.toUtf8() + "GenericCmdDependency \"espeak-ng\"\n"
                                                     "AddVoice \"en\" \"MALE1\" \"en\"\n")
                 .isEmpty());
}

bool processRunning(const QString &name)
{
    return !testsupport::toolOutput(QStringLiteral("pgrep"), {QStringLiteral("-x"), name})
                .trimmed()
                .isEmpty();
}

// The width of the dark run that starts at the left edge on screen row `y`.
int darkRunWidth(const QImage &shot, int y)
{
    int x = 0;
    while (x < shot.width() && qGray(shot.pixel(x, y)) < 100)
        ++x;
    return x;
}

// Pixels the watermark's translucent text greys on the white page, in one area.
int watermarkPixels(const QImage &shot, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int gray = qGray(shot.pixel(x, y));
            if (gray > 150 && gray < 245)
                ++count;
        }
    }
    return count;
}

// The toolbar's upper row of buttons, where their labels are drawn (light on dark).
const QRect toolbarTextRows(0, 14, 100000, 20);
// Back, Forward, Refresh, Home, ChatGPT, Find problem, Playlist, Tile, then Read aloud.
constexpr int readAloudButton = 8;

// The middle of each label of the toolbar's upper row, left to right: runs of columns with light
// pixels, a gap wider than a space apart.
QList<int> toolbarButtonCentres(const QImage &shot)
{
    QList<int> centres;
    int start = -1;
    int last = -1;
    const int bottom = std::min(toolbarTextRows.bottom(), shot.height() - 1);
    for (int x = 0; x < shot.width(); ++x) {
        bool light = false;
        for (int y = toolbarTextRows.top(); y <= bottom && !light; ++y)
            light = qGray(shot.pixel(x, y)) > 150;
        if (!light)
            continue;
        if (start >= 0 && x - last > 14) {
            centres.append((start + last) / 2);
            start = -1;
        }
        if (start < 0)
            start = x;
        last = x;
    }
    if (start >= 0)
        centres.append((start + last) / 2);
    return centres;
}

} // namespace

class AccessibilityE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void screenReaderReadsThePage_data();
    void screenReaderReadsThePage();
    void readAloud_data();
    void readAloud();
    void zoom_data();
    void zoom();

private:
    bool pageLoaded(const QString &page) const;
    std::unique_ptr<DemoServer> server;
};

void AccessibilityE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
    // A question, an answer field, and a way to start with the question selected or the field focused.
    server->addRoute(QStringLiteral("/reading"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/html; charset=utf-8",
                         "<!doctype html><html><body style=\"background:#fff;font-size:20px\">"
                         "<h1>Reading</h1><p id=\"q\">Return the indices of the two numbers</p>"
                         "<label for=\"a\">Answer</label> <input id=\"a\" value=\"forty two\">"
                         "<script>addEventListener('load', function () {"
                         "var mode = new URLSearchParams(location.search).get('mode');"
                         "if (mode === 'select') { var r = document.createRange();"
                         "r.selectNodeContents(document.getElementById('q'));"
                         "getSelection().removeAllRanges(); getSelection().addRange(r); }"
                         "if (mode === 'focus') document.getElementById('a').focus();"
                         "navigator.sendBeacon('/beacon?page=reading-' + mode); });</script></body></html>");
    });
    // A 100 x 100 black square 200 px down the left edge of a white page.
    server->addRoute(QStringLiteral("/square"), [](const DemoRequest &, QHttpServerResponder &&responder) {
        DemoServer::send(responder, "text/html; charset=utf-8",
                         "<!doctype html><html><body style=\"margin:0;background:#fff\">"
                         "<div style=\"position:absolute;left:0;top:200px;width:100px;height:100px;"
                         "background:#000\"></div><script>addEventListener('load', function () {"
                         "navigator.sendBeacon('/beacon?page=square'); });</script></body></html>");
    });
    configureSpeechService();
}

void AccessibilityE2eTest::init()
{
    server->recorded = QJsonArray();
    QFile::remove(spokenPath());
}

bool AccessibilityE2eTest::pageLoaded(const QString &page) const
{
    const QList<QJsonObject> requests = testsupport::recordedRequests(*server, QStringLiteral("/beacon"));
    return std::any_of(requests.cbegin(), requests.cend(), [&](const QJsonObject &request) {
        return request.value(QStringLiteral("query")).toString() == QStringLiteral("page=") + page;
    });
}

void AccessibilityE2eTest::screenReaderReadsThePage_data()
{
    QTest::addColumn<bool>("throughKiosk");
    QTest::addColumn<bool>("optedOut");
    QTest::newRow("Orca beside the session") << false << false;
    QTest::newRow("Orca started by the kiosk session") << true << false;
    // The engine's variable is what brings the page: without it only the window is there.
    QTest::newRow("desktop opted out: the window only") << false << true;
}

// Orca, the speech service and the accessibility bus's own processes run beside the session,
// even named in the restricted list, and the page's headings reach the bus.
void AccessibilityE2eTest::screenReaderReadsThePage()
{
    QFETCH(bool, throughKiosk);
    QFETCH(bool, optedOut);
    QProcess speech;
    speech.start(QStringLiteral("speech-dispatcher"),
                 {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0")});
    QVERIFY(speech.waitForStarted(10000));
    testsupport::Reaper speechReaper{speech};
    QProcess orca;
    testsupport::Reaper orcaReaper{orca};
    if (!throughKiosk) {
        orca.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orca.start(QStringLiteral("orca"), {QStringLiteral("--replace")});
        QVERIFY(orca.waitForStarted(10000));
    }

    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("scanIntervalMs"), 500);
    config.insert(QStringLiteral("rememberLastUrl"), false);
    config.insert(QStringLiteral("restrictedProcesses"),
                  QJsonArray{QStringLiteral("orca"), QStringLiteral("speech-dispatcher"),
                             QStringLiteral("at-spi2-registryd"), QStringLiteral("at-spi-bus-launcher")});
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("reader"), QStringLiteral("-f"),
                                testsupport::writeJsonFile(QStringLiteral("reader.json"), config)};
    QProcess veltrana;
    testsupport::Reaper reaper{veltrana};
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (throughKiosk) {
        // The kiosk session allows one instance: what is left of an earlier row must be gone.
        QVERIFY2(testsupport::waitFor([] { return testsupport::instanceLockHolders().isEmpty(); }, 30000),
                 qPrintable(QStringLiteral("the instance lock is still held by: %1")
                                .arg(testsupport::instanceLockHolders().join(QStringLiteral("; ")))));
        // The kiosk session's own script; the display's window manager is already running.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELTRANA_BIN"), testsupport::veltranaPath());
        environment.insert(QStringLiteral("VELTRANA_KIOSK_SCREEN_READER"), QStringLiteral("1"));
        // One candidate: the script would otherwise start the program again for the next.
        environment.insert(QStringLiteral("VELTRANA_KIOSK_ROUNDS"), QStringLiteral("1"));
        veltrana.setProcessEnvironment(environment);
        veltrana.start(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/linux-kiosk/veltrana-kiosk-session"),
                       arguments);
    } else {
        if (optedOut) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
            veltrana.setProcessEnvironment(environment);
        }
        veltrana.start(testsupport::veltranaPath(), arguments);
    }
    QVERIFY(veltrana.waitForStarted(10000));
    const auto orcaRuns = [&] {
        if (!throughKiosk)
            return orca.state() == QProcess::Running;
        return !testsupport::toolOutput(QStringLiteral("pgrep"),
                                        {QStringLiteral("-P"), QString::number(veltrana.processId()),
                                         QStringLiteral("-x"), QStringLiteral("orca")})
                    .trimmed()
                    .isEmpty();
    };
    QVERIFY2(testsupport::waitFor(orcaRuns, 20000), "Orca did not start");

    if (optedOut) {
        QString tree;
        QVERIFY2(testsupport::waitFor(
                     [&] {
                         tree = atspiPage({QStringLiteral("dump")});
                         return tree.contains(QStringLiteral("frame\tSecure Assessment"));
                     },
                     60000),
                 qPrintable(tree));
        QVERIFY(testsupport::waitFor(
            [&] { return !testsupport::recordedRequests(*server, QStringLiteral("/")).isEmpty(); }, 30000));
        // Longer than the page takes to reach the bus when it does.
        QTest::qWait(4000);
        QVERIFY2(!atspiPage({QStringLiteral("headings")})
                      .split(QLatin1Char('\n'))
                      .contains(QStringLiteral("Today")),
                 "the page is on the bus without the engine's accessibility");
        return;
    }
    // The demo tracker's start page shows the day's view under the heading "Today".
    QString headings;
    const bool read = testsupport::waitFor(
        [&] {
            headings = atspiPage({QStringLiteral("headings")});
            return headings.split(QLatin1Char('\n')).contains(QStringLiteral("Today"));
        },
        60000);
    QVERIFY2(read, qPrintable(QStringLiteral("no heading \"Today\"; the bus holds:\n%1")
                                  .arg(atspiPage({QStringLiteral("dump")}))));
    // A few scans with all of them running.
    QTest::qWait(2000);
    QVERIFY(orcaRuns());
    for (const QString &name : {QStringLiteral("speech-dispatch"), QStringLiteral("at-spi2-registr"),
                                QStringLiteral("at-spi-bus-laun")})
        QVERIFY2(processRunning(name), qPrintable(name));
    QVERIFY(testsupport::logHas(QStringLiteral("secure_session_started")));
    QVERIFY2(!testsupport::logHas(QStringLiteral("session_locked")),
             qPrintable(testsupport::logDetails(QStringLiteral("session_locked")).join(u'|')));
    QCOMPARE(veltrana.state(), QProcess::Running);

    if (throughKiosk) {
        // The one instance the kiosk session allows holds the lock that kept out a second.
        QVERIFY(!testsupport::instanceLockHolders().isEmpty());
        // A termination request ends the session; the kiosk session then ends, its reader with it.
        const QString program =
            testsupport::toolOutput(QStringLiteral("pgrep"),
                                    {QStringLiteral("-P"), QString::number(veltrana.processId()),
                                     QStringLiteral("-x"), QStringLiteral("veltrana")})
                .trimmed();
        QVERIFY(!program.isEmpty());
        testsupport::runTool(QStringLiteral("kill"), {QStringLiteral("-TERM"), program});
        QVERIFY(testsupport::waitForExit(veltrana, 30000));
        QVERIFY(!orcaRuns());
    }
}

void AccessibilityE2eTest::readAloud_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("byToolbar");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shortcut speaks the selection") << true << "select" << false << "en_US.UTF-8"
                                                   << "Return the indices of the two numbers";
    QTest::newRow("toolbar button speaks the focused field") << true << "focus" << true << "en_US.UTF-8"
                                                             << "Answer forty two";
    // A kiosk account often has no language set: the service has no voice for it, but one of another.
    QTest::newRow("no language set: a voice of another") << true << "select" << false << ""
                                                         << "Return the indices of the two numbers";
    // "-" for the speech service's expected text: none runs, and the candidate is told.
    QTest::newRow("no speech service: a warning") << true << "select" << false << "en_US.UTF-8"
                                                  << "-";
    QTest::newRow("off: no key, no button") << false << "select" << false << "en_US.UTF-8"
                                            << "";
}

void AccessibilityE2eTest::readAloud()
{
    QFETCH(bool, enabled);
    QFETCH(QString, mode);
    QFETCH(bool, byToolbar);
    QFETCH(QString, language);
    QFETCH(QString, expected);

    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"),
                  server->baseUrl().toString() + QStringLiteral("/reading?mode=") + mode);
    config.insert(QStringLiteral("enableReadAloud"), enabled);
    config.insert(QStringLiteral("enablePomodoro"), false);
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("readaloud.json"), config);
    const bool serviceMissing = expected == QLatin1String("-");
    // The desktop's speech service, as a desktop session runs it.
    QProcess speech;
    testsupport::Reaper speechReaper{speech};
    if (!serviceMissing) {
        speech.start(QStringLiteral("speech-dispatcher"),
                     {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0")});
        QVERIFY(speech.waitForStarted(10000));
        QVERIFY(testsupport::waitFor(
            [] {
                return QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                                     "/speech-dispatcher/speechd.sock");
            },
            10000));
    }
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("500")});
    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The speech service picks its voice by the desktop's language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("LANG"), QStringLiteral("LANGUAGE"), QStringLiteral("LC_ALL"),
                                QStringLiteral("LC_MESSAGES")})
        environment.remove(name);
    if (!language.isEmpty())
        environment.insert(QStringLiteral("LANG"), language);
    if (serviceMissing)
        environment.insert(QStringLiteral("SPEECHD_ADDRESS"),
                           QStringLiteral("unix_socket:") +
                               QDir::home().filePath(QStringLiteral("no-speech.sock")));
    veltrana.setProcessEnvironment(environment);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("reader"), QStringLiteral("-f"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    testsupport::Reaper reaper{veltrana};
    QVERIFY2(testsupport::waitFor([&] { return pageLoaded(QStringLiteral("reading-") + mode); }, 60000),
             "the page did not load");
    QTest::qWait(1000);
    testsupport::activateWindow(testsupport::sessionWindowTitle());

    if (byToolbar) {
        testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("2")});
        QImage shot;
        QList<int> buttons;
        const bool shown = testsupport::waitFor(
            [&] {
                shot = testsupport::grabScreen();
                buttons = toolbarButtonCentres(shot);
                return buttons.size() > readAloudButton;
            },
            10000);
        QVERIFY2(shown, qPrintable(testsupport::savePicture(shot, QStringLiteral("toolbar.png"))));
        testsupport::xdotool({QStringLiteral("mousemove"), QString::number(buttons[readAloudButton]),
                              QString::number(toolbarTextRows.center().y()), QStringLiteral("click"),
                              QStringLiteral("1")});
    } else {
        testsupport::xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+s")});
    }

    if (serviceMissing) {
        QCOMPARE(testsupport::readMessageBoxText(QStringLiteral("Read aloud"), 20000),
                 QStringLiteral("Speech is not available on this computer."));
        QVERIFY(testsupport::answerWindow(QStringLiteral("Read aloud")));
        QCOMPARE(spoken(), QStringList());
        return;
    }
    if (!expected.isEmpty()) {
        QVERIFY2(testsupport::waitFor([&] { return spoken().contains(expected); }, 20000),
                 qPrintable(QStringLiteral("spoken: [%1]").arg(spoken().join(u'|'))));
        // espeak-ng turned it into sound.
        QVERIFY(testsupport::waitFor(
            [] { return QFileInfo(QDir::home().filePath(QStringLiteral("spoken.wav"))).size() > 1000; },
            10000));
        return;
    }
    // Switched off: the key reaches nothing, the toolbar has no such button, nothing is spoken.
    QTest::qWait(3000);
    QCOMPARE(spoken(), QStringList());
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("2")});
    QImage shot;
    QList<int> buttons;
    QVERIFY(testsupport::waitFor(
        [&] {
            shot = testsupport::grabScreen();
            buttons = toolbarButtonCentres(shot);
            return buttons.size() >= readAloudButton;
        },
        10000));
    // The same toolbar, one button fewer: "Check for updates" is off, so the last is "End session".
    QTest::qWait(500);
    QCOMPARE(toolbarButtonCentres(testsupport::grabScreen()).size(), readAloudButton + 1);
}

void AccessibilityE2eTest::zoom_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("allowZoom: 100 % to 200 % and back") << true;
    QTest::newRow("no zoom: the keys and Ctrl+wheel do nothing") << false;
}

void AccessibilityE2eTest::zoom()
{
    QFETCH(bool, allowed);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/square"));
    config.insert(QStringLiteral("allowZoom"), allowed);
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString path = testsupport::writeJsonFile(QStringLiteral("zoom.json"), config);
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700")});
    QProcess veltrana;
    veltrana.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    veltrana.start(testsupport::veltranaPath(),
                   {QStringLiteral("-c"), QStringLiteral("zoom"), QStringLiteral("-f"), path});
    QVERIFY(veltrana.waitForStarted(10000));
    testsupport::Reaper reaper{veltrana};
    QVERIFY2(testsupport::waitFor([&] { return pageLoaded(QStringLiteral("square")); }, 60000),
             "the page did not load");
    testsupport::activateWindow(testsupport::sessionWindowTitle());
    testsupport::xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700"),
                          QStringLiteral("click"), QStringLiteral("1")});

    const int width = QGuiApplication::primaryScreen()->size().width();
    const int height = QGuiApplication::primaryScreen()->size().height();
    // At 100 % the square spans rows 200 to 300, at 200 % rows 400 to 600.
    const auto squareIs = [&](int size, QImage *shot) {
        return testsupport::waitFor(
            [&] {
                *shot = testsupport::grabScreen();
                return std::abs(darkRunWidth(*shot, size == 100 ? 250 : 500) - size) <= 3;
            },
            10000);
    };
    // The layers over the page whatever its size: the watermark over every quarter of the screen,
    // and the focus badge in the top right corner.
    const auto layersCover = [&](const QImage &shot) {
        for (const QRect &quarter :
             {QRect(width / 2, 0, width / 2, height / 2), QRect(width / 2, height / 2, width / 2, height / 2),
              QRect(0, height / 2 + 150, width / 2, height / 2 - 150),
              QRect(300, 0, width / 2 - 300, height / 2)}) {
            if (watermarkPixels(shot, quarter) < 500)
                return false;
        }
        return testsupport::meanGray(shot, QRect(width - 56, 24, 36, 36)) < 180;
    };

    QImage shot;
    QVERIFY2(squareIs(100, &shot),
             qPrintable(testsupport::savePicture(shot, QStringLiteral("zoom-100.png"))));
    QVERIFY2(layersCover(shot), qPrintable(testsupport::savePicture(shot, QStringLiteral("zoom-100.png"))));

    // 110, 125, 150, 175, 200 %.
    for (int i = 0; i < 5; ++i)
        testsupport::xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+plus")});
    // The engine's own zoom by wheel, with Ctrl held.
    testsupport::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                          QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("4"),
                          QStringLiteral("keyup"), QStringLiteral("ctrl")});
    if (!allowed) {
        QTest::qWait(1500);
        QVERIFY2(squareIs(100, &shot),
                 qPrintable(testsupport::savePicture(shot, QStringLiteral("nozoom.png"))));
        return;
    }
    // Two wheel notches down again.
    testsupport::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                          QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("5"),
                          QStringLiteral("keyup"), QStringLiteral("ctrl")});
    QVERIFY2(squareIs(200, &shot),
             qPrintable(testsupport::savePicture(shot, QStringLiteral("zoom-200.png"))));
    QVERIFY2(layersCover(shot), qPrintable(testsupport::savePicture(shot, QStringLiteral("zoom-200.png"))));
    testsupport::xdotool(
        {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+0")});
    QVERIFY2(squareIs(100, &shot),
             qPrintable(testsupport::savePicture(shot, QStringLiteral("zoom-reset.png"))));
}

VELTRANA_TEST_MAIN(AccessibilityE2eTest)

#include "tst_e2e_accessibility.moc"
