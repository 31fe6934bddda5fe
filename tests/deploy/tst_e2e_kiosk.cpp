// The shipped kiosk (deploy/linux-kiosk) as a machine runs it: its launcher starts a private X
// server (Xvfb standing in for Xorg) with the kiosk session on it, and candidates come one after
// another. Each types their ID into the full-screen entry; a closed entry starts nothing and the
// entry comes back; a rejected ID shows its message; the end of a session with a companion open
// leaves no window and no process behind, and the next candidate's entry follows.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

const QString entryTitle = QStringLiteral("Candidate entry");

// A display number no server of this machine uses, near one of this process's own.
int freeDisplay()
{
    for (int offset = 0; offset < 400; ++offset) {
        const int display = 300 + int((getpid() + offset) % 400);
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            return display;
    }
    return -1;
}

// The tools of the harness (xdotool, wmctrl, import) reach the kiosk's display while it lives.
class DisplaySwitch
{
public:
    DisplaySwitch() : display(qgetenv("DISPLAY")), authority(qgetenv("XAUTHORITY")) {}
    ~DisplaySwitch()
    {
        qputenv("DISPLAY", display);
        if (authority.isEmpty())
            qunsetenv("XAUTHORITY");
        else
            qputenv("XAUTHORITY", authority);
    }
    DisplaySwitch(const DisplaySwitch &) = delete;
    DisplaySwitch &operator=(const DisplaySwitch &) = delete;

private:
    QByteArray display;
    QByteArray authority;
};

// The launcher's private cookie file in the runtime directory, once it exists.
QString authorityFile()
{
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    const QStringList files = runtime.entryList({QStringLiteral("veltrana-kiosk-auth.*")}, QDir::Files);
    return files.isEmpty() ? QString() : runtime.filePath(files.constFirst());
}

// Whether an X client gets through to the display with the given authority file.
bool clientConnects(const QString &display, const QString &authority)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XAUTHORITY"), authority);
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return client.waitForFinished(10000) && client.exitStatus() == QProcess::NormalExit &&
           client.exitCode() == 0;
}

// Pixels of the entry's message red (#a4161a and its anti-aliased edges).
int messagePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 130 && qGreen(pixel) < 80 && qBlue(pixel) < 80)
                ++count;
        }
    }
    return count;
}

// Share of near-white pixels: the entry's background.
double whiteShare(const QImage &image)
{
    qint64 white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 240)
                ++white;
        }
    }
    return double(white) / double(qint64(image.width()) * image.height());
}

// The kiosk runs in a process group of its own (launcher, X server, session, program): whatever a
// failed check leaves is stopped as a machine's shutdown would, asked first, then killed.
class KioskGroup
{
public:
    explicit KioskGroup(QProcess &kiosk) : process(kiosk)
    {
        process.setChildProcessModifier([] { ::setsid(); });
    }
    ~KioskGroup()
    {
        const qint64 group = process.processId();
        if (group <= 0)
            return;
        ::kill(-pid_t(group), SIGTERM);
        if (!testsupport::waitForExit(process, 15000) || ::kill(-pid_t(group), 0) == 0) {
            QTest::qWait(2000);
            ::kill(-pid_t(group), SIGKILL);
        }
        process.waitForFinished(5000);
    }
    KioskGroup(const KioskGroup &) = delete;
    KioskGroup &operator=(const KioskGroup &) = delete;

private:
    QProcess &process;
};

// In front, mapped and full screen: what the candidate is meant to see.
bool onScreen(const QString &window)
{
    const QString state = testsupport::xProperty(window, QStringLiteral("_NET_WM_STATE"));
    return state.contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")) &&
           !state.contains(QStringLiteral("_NET_WM_STATE_HIDDEN")) &&
           testsupport::toolOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == window;
}

bool processGone(qint64 pid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

class KioskE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void candidatesOneAfterAnother();
    void entryClosedStartsNothing_data();
    void entryClosedStartsNothing();
    void restartKeepsTheTypedCandidate();
    void stopRequestEndsTheLoop();

private:
    // Waits for the next candidate entry, one of another process than `previousPid`, and returns
    // its window (empty when none came). The server hands a new client the window ids of an old one.
    QString nextEntry(qint64 previousPid);
    void typeInto(const QString &window, const QString &text);
    // The session started for `candidateId`: the candidate's own start in the log.
    bool sessionStartedFor(const QString &candidateId, qsizetype logMark);
    std::unique_ptr<DemoServer> server;
};

void KioskE2eTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    server = testsupport::startDemoServer();
}

QString KioskE2eTest::nextEntry(qint64 previousPid)
{
    QString entry;
    const bool found = testsupport::waitFor(
        [&] {
            entry = testsupport::windowId(entryTitle);
            return !entry.isEmpty() && testsupport::windowPid(entry) != previousPid &&
                   testsupport::isFullScreen(entry);
        },
        60000);
    return found ? entry : QString();
}

void KioskE2eTest::typeInto(const QString &window, const QString &text)
{
    testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    testsupport::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    testsupport::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool KioskE2eTest::sessionStartedFor(const QString &candidateId, qsizetype logMark)
{
    return testsupport::waitFor(
        [&] {
            const QList<QJsonObject> events = testsupport::readLogEvents().mid(logMark);
            return std::any_of(events.begin(), events.end(), [&](const QJsonObject &event) {
                return event.value(QStringLiteral("type")).toString() ==
                           QStringLiteral("secure_session_started") &&
                       event.value(QStringLiteral("candidateId")).toString() == candidateId;
            });
        },
        60000);
}

void KioskE2eTest::candidatesOneAfterAnother()
{
    const int displayNumber = freeDisplay();
    QVERIFY(displayNumber > 0);
    const QString display = QStringLiteral(":%1").arg(displayNumber);
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("askCandidate"), true);
    config.insert(QStringLiteral("candidateIdPattern"), QStringLiteral("kiosk-[0-9]+"));
    config.insert(QStringLiteral("closeCompanionsAtEnd"), true);
    config.insert(QStringLiteral("profileMode"), QStringLiteral("offTheRecord"));
    config.insert(QStringLiteral("rememberLastUrl"), false);
    const QString configPath = testsupport::writeJsonFile(QStringLiteral("kiosk.json"), config);

    QProcess kiosk;
    const KioskGroup group(kiosk);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("VELTRANA_BIN"), testsupport::veltranaPath());
    environment.insert(QStringLiteral("VELTRANA_KIOSK_XSERVER"), QStringLiteral("/usr/bin/Xvfb"));
    environment.insert(QStringLiteral("VELTRANA_KIOSK_DISPLAY"), display);
    // A closed entry, then two candidates.
    environment.insert(QStringLiteral("VELTRANA_KIOSK_ROUNDS"), QStringLiteral("3"));
    kiosk.setProcessEnvironment(environment);
    kiosk.setProcessChannelMode(QProcess::ForwardedChannels);
    kiosk.start(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/linux-kiosk/veltrana-kiosk-x"),
                {QStringLiteral("--config"), configPath});
    QVERIFY(kiosk.waitForStarted(10000));

    QString authority;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     authority = authorityFile();
                     return !authority.isEmpty() && clientConnects(display, authority);
                 },
                 30000),
             "the kiosk's X server did not come up");
    const DisplaySwitch restore;
    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("XAUTHORITY", QFile::encodeName(authority));

    // Nobody else gets in: the cookie is this account's alone, a client without it is refused, and
    // the server has no TCP port.
    QCOMPARE(QFileInfo(authority).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(!clientConnects(display, QStringLiteral("/dev/null")));
    QVERIFY(!testsupport::acceptsConnection(quint16(6000 + displayNumber), 1000));
    QVERIFY2(testsupport::toolOutput(QStringLiteral("xset"), {QStringLiteral("q")})
                 .contains(QRegularExpression(QStringLiteral("timeout:\\s+0\\s"))),
             "the screen saver is still on");

    // The first entry is closed from the window manager: no session, and the entry comes back.
    const qsizetype logMark = testsupport::readLogEvents().size();
    const QString first = nextEntry(0);
    QVERIFY2(!first.isEmpty(), "no candidate entry");
    const qint64 firstPid = testsupport::windowPid(first);
    QVERIFY(firstPid > 0);
    testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), first});
    QVERIFY2(testsupport::waitFor([&] { return processGone(firstPid); }, 20000), "the closed entry stayed");
    QVERIFY(!testsupport::logTypes().mid(logMark).contains(QStringLiteral("secure_session_started")));

    // A rejected ID: the message shows and the entry stays, full screen, with nothing else on it.
    const QString second = nextEntry(firstPid);
    QVERIFY2(!second.isEmpty(), "the entry did not come back after it was closed");
    const QImage blank = testsupport::importScreenshot();
    QVERIFY(!blank.isNull());
    QCOMPARE(testsupport::windowGeometry(second).size(), blank.size());
    QVERIFY2(whiteShare(blank) > 0.8,
             qPrintable(testsupport::savePicture(blank, QStringLiteral("kiosk-entry.png"))));
    QCOMPARE(messagePixels(blank), 0);
    typeInto(second, QStringLiteral("guest"));
    QImage refused;
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     refused = testsupport::importScreenshot();
                     return messagePixels(refused) > 200;
                 },
                 10000),
             qPrintable(testsupport::savePicture(refused, QStringLiteral("kiosk-entry-refused.png"))));
    QCOMPARE(testsupport::windowId(entryTitle), second);
    QVERIFY(!testsupport::logTypes().mid(logMark).contains(QStringLiteral("secure_session_started")));

    // The first candidate: the session runs under the typed ID; its end, with the ChatGPT window
    // open, leaves neither window nor process.
    typeInto(second, QStringLiteral("kiosk-41"));
    QVERIFY2(sessionStartedFor(QStringLiteral("kiosk-41"), logMark), "no session for the typed ID");
    QVERIFY(testsupport::waitFor([] { return testsupport::windowExists(testsupport::sessionWindowTitle()); },
                                 30000));
    const qint64 sessionPid =
        testsupport::windowPid(testsupport::windowId(testsupport::sessionWindowTitle()));
    QVERIFY(sessionPid > 0);
    const QString companion = testsupport::openChatGptWindow(sessionPid);
    QVERIFY2(!companion.isEmpty(), "no ChatGPT window");
    QVERIFY2(testsupport::endSessionByKeys(), "no summary box to answer");
    QVERIFY2(testsupport::waitFor([&] { return processGone(sessionPid); }, 20000),
             "the ended session kept running");

    // The next candidate gets a fresh entry and a session of their own.
    const QString third = nextEntry(sessionPid);
    QVERIFY2(!third.isEmpty(), "no entry for the next candidate");
    const qsizetype secondMark = testsupport::readLogEvents().size();
    typeInto(third, QStringLiteral("kiosk-42"));
    QVERIFY2(sessionStartedFor(QStringLiteral("kiosk-42"), secondMark), "no session for the next candidate");
    QVERIFY(testsupport::waitFor([] { return testsupport::windowExists(testsupport::sessionWindowTitle()); },
                                 30000));
    testsupport::pressKeys(QStringLiteral("ctrl+alt+shift+F12"));
    QVERIFY(testsupport::answerWindow(QStringLiteral("Session ended")));

    // Each session's events carry its own candidate; after the rounds asked for, the kiosk's X
    // server ends and takes its cookie with it.
    QVERIFY2(testsupport::waitForExit(kiosk, 30000), "the kiosk did not end after its rounds");
    QCOMPARE(kiosk.exitCode(), 0);
    QVERIFY(!QFile::exists(authority));
    QStringList ended;
    for (const QJsonObject &event : testsupport::readLogEvents().mid(logMark)) {
        if (event.value(QStringLiteral("type")).toString() == QStringLiteral("secure_session_ended"))
            ended.append(event.value(QStringLiteral("candidateId")).toString());
    }
    QCOMPARE(ended, (QStringList{QStringLiteral("kiosk-41"), QStringLiteral("kiosk-42")}));
    QVERIFY(!testsupport::logTypes().mid(logMark).contains(QStringLiteral("session_crashed")));
}

void KioskE2eTest::entryClosedStartsNothing_data()
{
    QTest::addColumn<QString>("how");
    // The harness's Openbox binds Alt+F4 to close, as an ordinary desktop does.
    QTest::newRow("Alt+F4") << "alt+F4";
    QTest::newRow("window manager's close") << "close";
    QTest::newRow("SIGTERM") << "SIGTERM";
}

// The entry of --ask-candidate is full screen, and however it is closed the program ends cleanly
// with no session.
void KioskE2eTest::entryClosedStartsNothing()
{
    QFETCH(QString, how);
    const qsizetype logMark = testsupport::readLogEvents().size();
    const QString configPath =
        testsupport::writeJsonFile(QStringLiteral("desktop.json"), testsupport::baseConfig(*server));
    QProcess program;
    const testsupport::Reaper reaper{program};
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(testsupport::veltranaPath(),
                  {QStringLiteral("--ask-candidate"), QStringLiteral("--config"), configPath});
    QVERIFY(program.waitForStarted(10000));
    const QString entry = nextEntry(0);
    QVERIFY2(!entry.isEmpty(), "no full-screen candidate entry");
    const QImage shown = testsupport::importScreenshot();
    QVERIFY2(whiteShare(shown) > 0.8,
             qPrintable(testsupport::savePicture(shown, QStringLiteral("desktop-entry.png"))));
    // The desktop's own ways away (Openbox switches desktops on these) leave the entry in front.
    testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), entry});
    for (const QString &keys : {QStringLiteral("ctrl+alt+Right"), QStringLiteral("ctrl+alt+Left")}) {
        testsupport::xdotool({QStringLiteral("key"), keys});
        QVERIFY2(testsupport::waitFor([&] { return onScreen(entry); }, 5000), qPrintable(keys));
    }
    if (how == QLatin1String("SIGTERM")) {
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    } else if (how == QLatin1String("close")) {
        testsupport::runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), entry});
    } else {
        testsupport::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), entry});
        testsupport::xdotool({QStringLiteral("key"), how});
    }
    QVERIFY2(testsupport::waitForExit(program, 20000), "the closed entry kept the program running");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(testsupport::readLogEvents().mid(logMark).isEmpty());
}

// A session that crashes goes on, in its restarted process, for the candidate who typed the ID:
// no second entry, and the crash is logged under that candidate too.
void KioskE2eTest::restartKeepsTheTypedCandidate()
{
    const qsizetype logMark = testsupport::readLogEvents().size();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("askCandidate"), true);
    const QString configPath = testsupport::writeJsonFile(QStringLiteral("restart.json"), config);
    QProcess program;
    const testsupport::Reaper reaper{program};
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(testsupport::veltranaPath(), {QStringLiteral("--config"), configPath});
    QVERIFY(program.waitForStarted(10000));
    const QString entry = nextEntry(0);
    QVERIFY2(!entry.isEmpty(), "askCandidate showed no entry");
    typeInto(entry, QStringLiteral("kiosk-77"));
    QVERIFY2(sessionStartedFor(QStringLiteral("kiosk-77"), logMark), "no session for the typed ID");
    QVERIFY(testsupport::crashSessionAndAwaitRestart(program.processId(), logMark));
    QVERIFY(!testsupport::windowExists(entryTitle));
    QStringList candidates;
    for (const QJsonObject &event : testsupport::readLogEvents().mid(logMark))
        candidates.append(event.value(QStringLiteral("candidateId")).toString());
    candidates.removeDuplicates();
    QCOMPARE(candidates, QStringList{QStringLiteral("kiosk-77")});
    testsupport::stopProcess(program);
}

// The service manager stopping the kiosk: the running session ends as on any termination request,
// and no entry follows it.
void KioskE2eTest::stopRequestEndsTheLoop()
{
    const qsizetype logMark = testsupport::readLogEvents().size();
    QJsonObject config = testsupport::baseConfig(*server);
    config.insert(QStringLiteral("askCandidate"), true);
    config.insert(QStringLiteral("closeCompanionsAtEnd"), true);
    QProcess session;
    const KioskGroup group(session);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELTRANA_BIN"), testsupport::veltranaPath());
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    // On the harness's display, whose window manager is already running.
    session.start(
        QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/linux-kiosk/veltrana-kiosk-session"),
        {QStringLiteral("--config"), testsupport::writeJsonFile(QStringLiteral("stop.json"), config)});
    QVERIFY(session.waitForStarted(10000));
    const QString entry = nextEntry(0);
    QVERIFY2(!entry.isEmpty(), "no candidate entry");
    typeInto(entry, QStringLiteral("kiosk-88"));
    QVERIFY2(sessionStartedFor(QStringLiteral("kiosk-88"), logMark), "no session for the typed ID");
    QCOMPARE(::kill(pid_t(session.processId()), SIGTERM), 0);
    QVERIFY2(testsupport::waitForExit(session, 30000), "the kiosk session kept running");
    QCOMPARE(session.exitCode(), 0);
    QVERIFY(testsupport::logTypes().mid(logMark).contains(QStringLiteral("secure_session_ended")));
    QVERIFY(!testsupport::windowExists(entryTitle));
}

VELTRANA_TEST_MAIN(KioskE2eTest)
#include "tst_e2e_kiosk.moc"
