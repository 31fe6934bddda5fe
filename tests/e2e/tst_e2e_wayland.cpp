// The real program on Wayland, as an ordinary user under headless compositors: the kiosk session
// (deploy/wayland-kiosk, cage) natively and through XWayland, its candidate loop under sway, the
// lock box and popups under both, and sway's own key bindings. What is checked is what the
// candidate sees: grim's pictures of the output.
#include "TestMain.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// /proc/PID/comm, empty once the process is gone.
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLatin1(comm.readAll().trimmed()) : QString();
}

// Every process below `root`, parents before children.
QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool grown = true;
    while (grown) {
        grown = false;
        for (const QString &entry : entries) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (numeric && !tree.contains(pid) && tree.contains(testsupport::parentProcessId(pid))) {
                tree.append(pid);
                grown = true;
            }
        }
    }
    return tree;
}

// The supervising veltrana below `root` (the one whose parent is not a veltrana), 0 when none.
qint64 supervisorBelow(qint64 root)
{
    for (qint64 pid : processTree(root)) {
        if (processName(pid) == QLatin1String("veltrana") &&
            processName(testsupport::parentProcessId(pid)) != QLatin1String("veltrana"))
            return pid;
    }
    return 0;
}

// A compositor and the program run as an ordinary user ("nobody" under root: cage refuses root),
// with a HOME, runtime directory (mode 0700) and NSS store of their own.
class CompositorSeat
{
public:
    explicit CompositorSeat(QString *problem)
    {
        const passwd *entry = getpwnam("nobody");
        if (!dir.isValid() || (geteuid() == 0 && !entry)) {
            *problem = QStringLiteral("no temporary directory or no user nobody");
            return;
        }
        uid = geteuid() == 0 ? entry->pw_uid : geteuid();
        gid = geteuid() == 0 ? entry->pw_gid : getegid();
        const QDir root(dir.path());
        for (const char *sub : {"home/.pki/nssdb", "run", "tmp"})
            root.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::copy(testsupport::caCertificatePath(), path(QStringLiteral("ca.pem")));
        // The web engine trusts what the NSS store in HOME trusts.
        const QString store = QStringLiteral("sql:") + path(QStringLiteral("home/.pki/nssdb"));
        ready =
            QProcess::execute(QStringLiteral("certutil"), {QStringLiteral("-d"), store, QStringLiteral("-N"),
                                                           QStringLiteral("--empty-password")}) == 0 &&
            QProcess::execute(QStringLiteral("certutil"),
                              {QStringLiteral("-d"), store, QStringLiteral("-A"), QStringLiteral("-n"),
                               QStringLiteral("Veltrana test CA"), QStringLiteral("-t"),
                               QStringLiteral("C,,"), QStringLiteral("-i"),
                               path(QStringLiteral("ca.pem"))}) == 0;
        if (!ready)
            *problem = QStringLiteral("no NSS store");
    }

    ~CompositorSeat()
    {
        // The clients before their compositor.
        for (auto process = started.crbegin(); process != started.crend(); ++process)
            stop(**process);
        qDeleteAll(started);
        for (int tries = 0; tries < 40 && !dir.remove(); ++tries)
            QThread::msleep(250);
    }

    CompositorSeat(const CompositorSeat &) = delete;
    CompositorSeat &operator=(const CompositorSeat &) = delete;

    bool isReady() const { return ready; }
    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }

    // Writes a file the user owns.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QString();
        file.close();
        return file.fileName();
    }

    // The configuration, trusting the test CA from the user's own copy.
    QString writeConfig(QJsonObject config) const
    {
        config.insert(QStringLiteral("trustedCaCertificates"), QJsonArray{path(QStringLiteral("ca.pem"))});
        return write(QStringLiteral("config.json"), QJsonDocument(config).toJson());
    }

    bool handOver() const
    {
        return geteuid() != 0 ||
               QProcess::execute(
                   QStringLiteral("chown"),
                   {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), dir.path()}) == 0;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        // No GPU here: wlroots' software renderer, one virtual output, no input devices.
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        environment.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("VELTRANA_BIN"), testsupport::veltranaPath());
        if (!display.isEmpty())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        return environment;
    }

    QProcess &start(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &environment)
    {
        auto *process = new QProcess;
        started.append(process);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QStringLiteral("setpriv"), asUser(program, arguments));
        return *process;
    }

    // Runs a client of the compositor to its end; whether it succeeded.
    bool run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("setpriv"), asUser(program, arguments));
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // The compositor's socket once it listens.
    bool waitForDisplay()
    {
        const QRegularExpression socket(QStringLiteral("^wayland-\\d+$"));
        return testsupport::waitFor(
            [&] {
                for (const QString &name : QDir(path(QStringLiteral("run"))).entryList(QDir::System)) {
                    if (socket.match(name).hasMatch())
                        display = name;
                }
                return !display.isEmpty();
            },
            20000);
    }

    // The whole output, as grim takes it.
    QImage screenshot() const
    {
        const QString file = path(QStringLiteral("tmp/screen.png"));
        QFile::remove(file);
        if (!run(QStringLiteral("grim"), {file}))
            return QImage();
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    QList<QJsonObject> events() const
    {
        QList<QJsonObject> found;
        QFile log(
            path(QStringLiteral("home/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl")));
        if (!log.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                found.append(QJsonDocument::fromJson(line).object());
        }
        return found;
    }

    QStringList details(const QString &type) const
    {
        QStringList found;
        for (const QJsonObject &event : events()) {
            if (event.value(QStringLiteral("type")).toString() == type)
                found.append(event.value(QStringLiteral("detail")).toString());
        }
        return found;
    }

    bool waitForEvent(const QString &type, int count = 1, int timeoutMs = 60000) const
    {
        return testsupport::waitFor([&] { return details(type).size() >= count; }, timeoutMs);
    }

    // Stops the process and everything it started (a compositor's clients, the program's
    // supervisor and session, the engine's helpers).
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        const QList<qint64> tree = processTree(process.processId());
        for (auto pid = tree.crbegin(); pid != tree.crend(); ++pid)
            ::kill(pid_t(*pid), SIGKILL);
        process.waitForFinished(10000);
    }

private:
    QStringList asUser(const QString &program, const QStringList &arguments) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
               arguments;
    }

    // Outside the harness's HOME and TMPDIR, which only the test's own user may enter.
    QTemporaryDir dir{QStringLiteral("/tmp/veltrana-wayland-XXXXXX")};
    uid_t uid = 0;
    gid_t gid = 0;
    bool ready = false;
    QString display;
    QList<QProcess *> started;
};

// The largest box on the screen: the extent of the long runs of a message box's light, neutral
// background (the page's own light colours are tinted, its card is pure white). Null when none.
QRect boxOnScreen(const QImage &screen)
{
    constexpr int longRun = 60;
    QRect found;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        int runStart = -1;
        for (int x = 0; x <= screen.width(); ++x) {
            const bool neutral = x < screen.width() && qRed(line[x]) >= 225 && qRed(line[x]) <= 250 &&
                                 qAbs(qRed(line[x]) - qGreen(line[x])) <= 2 &&
                                 qAbs(qRed(line[x]) - qBlue(line[x])) <= 2;
            if (neutral && runStart < 0)
                runStart = x;
            if (!neutral && runStart >= 0) {
                if (x - runStart >= longRun)
                    found |= QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return found;
}

// The page under the toolbar's place: the tracker's light view strip, not the toolbar's dark
// rows, when the toolbar is hidden.
bool toolbarHidden(const QImage &screen)
{
    qint64 sum = 0, count = 0;
    for (int y = 58; y < 86; ++y) {
        for (int x = 0; x < screen.width(); x += 2) {
            sum += qGray(screen.pixel(x, y));
            ++count;
        }
    }
    return count > 0 && sum / count > 150;
}

// The watermark's grey text over the lower half of the page.
bool watermarkShown(const QImage &screen)
{
    int grey = 0;
    for (int y = screen.height() / 2; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            const int spread = qMax(qMax(qRed(pixel), qGreen(pixel)), qBlue(pixel)) -
                               qMin(qMin(qRed(pixel), qGreen(pixel)), qBlue(pixel));
            if (qGray(pixel) >= 150 && qGray(pixel) <= 215 && spread <= 20)
                ++grey;
        }
    }
    return grey > 500;
}

// The session's page fills the output: its light background reaches the corners (cage's own
// background is black).
bool pageFillsOutput(const QImage &screen)
{
    return !screen.isNull() && qGray(screen.pixel(2, screen.height() - 3)) > 200 &&
           qGray(screen.pixel(screen.width() - 3, screen.height() - 3)) > 200;
}

// The tracker's page has loaded under the watermark: its dark title bar across the top.
bool sessionShown(const QImage &screen)
{
    return pageFillsOutput(screen) && watermarkShown(screen) &&
           qGray(screen.pixel(screen.width() / 2, 20)) < 90;
}

QImage waitForScreen(const CompositorSeat &seat, const std::function<bool(const QImage &)> &wanted,
                     int timeoutMs = 30000)
{
    QImage screen;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        screen = seat.screenshot();
        if (!screen.isNull() && wanted(screen))
            break;
        // Screen copies back to back keep headless cage from ever letting a window draw its next
        // frame; a candidate's screen is never copied that often.
        QTest::qWait(500);
    }
    return screen;
}

bool hasTool(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// sway's configuration for a headless session: one 1280 x 720 output, no borders, no XWayland,
// and `extra` lines.
QString writeSwayConfig(const CompositorSeat &seat, const QString &extra)
{
    return seat.write(QStringLiteral("sway.conf"),
                      QStringLiteral("xwayland disable\noutput HEADLESS-1 resolution 1280x720\n"
                                     "default_border none\ndefault_floating_border none\n%1\n")
                          .arg(extra)
                          .toUtf8());
}

// The session for `candidate` under `compositor`: under "cage" the kiosk session itself
// (deploy/wayland-kiosk), under "sway" the kiosk's candidate loop as a client of sway. (Started by
// sway's own `exec`, the loop would be cut loose from the process tree and outlive the test.)
QProcess &startSession(CompositorSeat &seat, const QString &compositor, const QString &configPath,
                       const QString &candidate, const QProcessEnvironment &environment)
{
    const QStringList arguments{QStringLiteral("--candidate"), candidate, QStringLiteral("--config"),
                                configPath};
    if (compositor == QLatin1String("sway")) {
        QProcess &sway = seat.start(QStringLiteral("sway"), {QStringLiteral("-c"), writeSwayConfig(seat, {})},
                                    seat.environment());
        if (!seat.waitForDisplay())
            return sway;
        QProcessEnvironment client = environment;
        client.insert(QStringLiteral("WAYLAND_DISPLAY"),
                      seat.environment().value(QStringLiteral("WAYLAND_DISPLAY")));
        return seat.start(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/wayland-kiosk/veltrana-wayland-loop"),
                          arguments, client);
    }
    return seat.start(QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/wayland-kiosk/veltrana-wayland-session"),
                      arguments, environment);
}

// A row for each headless compositor the session runs under.
void addCompositorRows()
{
    QTest::addColumn<QString>("compositor");
    QTest::newRow("cage") << "cage";
    QTest::newRow("sway") << "sway";
}

// Dark ink (text) inside `area`: a readable box carries its message there.
int darkPixels(const QImage &screen, const QRect &area)
{
    int dark = 0;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(screen.pixel(x, y)) < 100)
                ++dark;
        }
    }
    return dark;
}

// The mean brightness inside `area`.
int meanGray(const QImage &screen, const QRect &area)
{
    const QRect inside = area.intersected(screen.rect());
    qint64 sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            sum += qGray(screen.pixel(x, y));
    }
    return inside.isEmpty() ? 0 : int(sum / (qint64(inside.width()) * inside.height()));
}

// The tracker app's dark title bar along row `y`: the extent of its longest dark run, which
// tells a popup showing the app from the light page under it. Null when none.
QRect darkBarAt(const QImage &screen, int y)
{
    QRect best;
    int runStart = -1;
    for (int x = 0; x <= screen.width(); ++x) {
        const bool dark = x < screen.width() && qGray(screen.pixel(x, y)) < 90;
        if (dark && runStart < 0)
            runStart = x;
        if (!dark && runStart >= 0) {
            if (x - runStart > best.width())
                best = QRect(runStart, y, x - runStart, 1);
            runStart = -1;
        }
    }
    return best;
}

} // namespace

class WaylandE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void kioskSession_data();
    void kioskSession();
    void compositorShortcutsInhibited();
    void lockScreenOverSession_data();
    void lockScreenOverSession();
    void popupOverSession_data();
    void popupOverSession();

private:
    // The tracker in a process of its own: it answers the program while this one waits for grim.
    QProcess tracker;
    QString base;
};

void WaylandE2eTest::initTestCase()
{
    for (const char *tool : {"cage", "sway", "grim", "wtype", "setpriv", "Xwayland"})
        QVERIFY2(hasTool(QString::fromLatin1(tool)),
                 qPrintable(QStringLiteral("%1 is missing: scripts/install-deps.sh test installs it")
                                .arg(QString::fromLatin1(tool))));
    base =
        testsupport::startDemoTrackerProcess(tracker, QDir::home().filePath(QStringLiteral("tracker.port")));
    QVERIFY2(!base.isEmpty(), "the demo tracker did not start");
}

void WaylandE2eTest::cleanupTestCase()
{
    testsupport::stopProcess(tracker);
}

void WaylandE2eTest::kioskSession_data()
{
    QTest::addColumn<QString>("compositor");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("keysUnheld");
    QTest::newRow("cage wayland") << "cage" << QString()
                                  << "wayland: wayland session, compositor offers no shortcut inhibition"
                                  << true;
    // XWayland's own grabs succeed (no other X client holds a key there).
    QTest::newRow("cage xwayland") << "cage"
                                   << "xcb"
                                   << "xcb: set by QT_QPA_PLATFORM" << false;
    QTest::newRow("sway wayland") << "sway" << QString()
                                  << "wayland: wayland session, compositor inhibits shortcuts" << false;
}

// The kiosk session under cage, and its loop under sway: the page with its watermark and without
// the toolbar, no full screen warning, a readable update prompt, and after the end the next
// candidate's session.
void WaylandE2eTest::kioskSession()
{
    QFETCH(QString, compositor);
    QFETCH(QString, platform);
    QFETCH(QString, choice);
    QFETCH(bool, keysUnheld);
    QString problem;
    CompositorSeat seat(&problem);
    QVERIFY2(seat.isReady(), qPrintable(problem));
    QJsonObject config = testsupport::baseConfig(base);
    config.insert(QStringLiteral("enableWatermark"), true);
    config.insert(QStringLiteral("checkForUpdates"), true);
    const QString configPath = seat.writeConfig(config);
    QVERIFY(seat.handOver());

    QProcessEnvironment environment = seat.environment();
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess &session =
        startSession(seat, compositor, configPath, QStringLiteral("wayland-kiosk"), environment);
    QVERIFY2(seat.waitForDisplay(), "the compositor did not start");
    // Logged once the session runs, after the keys.
    QVERIFY2(seat.waitForEvent(QStringLiteral("display_platform_selected")), "the session did not start");
    QCOMPARE(seat.details(QStringLiteral("display_platform_selected")), QStringList{choice});
    const QStringList unheld = seat.details(QStringLiteral("keyboard_grab_unavailable"));
    if (keysUnheld) {
        // cage offers no shortcut inhibition: every combination is on record as not held.
        for (const char *combination : {"Alt+Tab", "Ctrl+Alt+Left", "Print", "Ctrl+Alt+G", "F5"})
            QVERIFY2(unheld.contains(QLatin1String(combination)), combination);
    } else {
        QCOMPARE(unheld, QStringList());
    }

    const QImage page = waitForScreen(seat, sessionShown);
    QVERIFY2(watermarkShown(page), "no watermark on the page");
    QVERIFY2(pageFillsOutput(page), "the session does not fill the output");
    QVERIFY2(sessionShown(page), "the tracker's page is not shown");
    QVERIFY2(toolbarHidden(page), "the toolbar covers the page without the pointer at the top");
    // Nothing over the page before the update prompt comes (4 s after the start).
    if (seat.details(QStringLiteral("update_available")).isEmpty())
        QVERIFY2(boxOnScreen(page).isNull(), "a box over the page at the start");
    QCOMPARE(seat.details(QStringLiteral("fullscreen_exit_blocked")), QStringList());

    QVERIFY2(seat.waitForEvent(QStringLiteral("update_available")), "no update offered");
    const QImage prompt = waitForScreen(seat, [](const QImage &screen) {
        const QRect box = boxOnScreen(screen);
        return box.width() >= 300 && box.height() >= 100;
    });
    const QRect box = boxOnScreen(prompt);
    QVERIFY2(box.width() >= 300 && box.height() >= 100,
             qPrintable(QStringLiteral("update prompt %1 x %2").arg(box.width()).arg(box.height())));
    // Over the middle of the session.
    QVERIFY(qAbs(box.center().x() - prompt.width() / 2) < 40);
    QCOMPARE(seat.details(QStringLiteral("fullscreen_exit_blocked")), QStringList());

    // The end (as a shutdown ends it), then the loop's next session.
    const qint64 supervisor = supervisorBelow(session.processId());
    QVERIFY(supervisor > 0);
    ::kill(pid_t(supervisor), SIGTERM);
    QVERIFY2(seat.waitForEvent(QStringLiteral("secure_session_ended")), "the session did not end");
    QVERIFY2(seat.waitForEvent(QStringLiteral("secure_session_started"), 2), "no next session");
    QVERIFY2(sessionShown(waitForScreen(seat, sessionShown)), "the next session is not on screen");
    QVERIFY(session.state() == QProcess::Running);
}

// Under sway a binding of the compositor's own runs without the program, but not while the session
// is in front; the program's own shortcuts work there.
void WaylandE2eTest::compositorShortcutsInhibited()
{
    QString problem;
    CompositorSeat seat(&problem);
    QVERIFY2(seat.isReady(), qPrintable(problem));
    const QString fired = seat.path(QStringLiteral("tmp/binding-ran"));
    const QString swayConfig =
        writeSwayConfig(seat, QStringLiteral("bindsym Mod4+Return exec touch %1").arg(fired));
    const QString configPath = seat.writeConfig(testsupport::baseConfig(base));
    QVERIFY(seat.handOver());
    seat.start(QStringLiteral("sway"), {QStringLiteral("-c"), swayConfig}, seat.environment());
    QVERIFY2(seat.waitForDisplay(), "sway did not start");
    const QStringList binding{QStringLiteral("-M"),     QStringLiteral("logo"), QStringLiteral("-k"),
                              QStringLiteral("Return"), QStringLiteral("-m"),   QStringLiteral("logo")};

    // Without the program the key path works.
    QVERIFY(seat.run(QStringLiteral("wtype"), binding));
    QVERIFY2(testsupport::waitFor([&] { return QFile::exists(fired); }, 10000), "the binding never ran");
    QVERIFY(QFile::remove(fired));

    QProcessEnvironment environment = seat.environment();
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    seat.start(testsupport::veltranaPath(),
               {QStringLiteral("--candidate"), QStringLiteral("wayland-keys"), QStringLiteral("--config"),
                configPath},
               environment);
    QVERIFY2(seat.waitForEvent(QStringLiteral("display_platform_selected")), "the session did not start");
    QCOMPARE(seat.details(QStringLiteral("display_platform_selected")),
             QStringList{QStringLiteral("wayland: wayland session, compositor inhibits shortcuts")});
    QCOMPARE(seat.details(QStringLiteral("keyboard_grab_unavailable")), QStringList());
    QVERIFY2(sessionShown(waitForScreen(seat, sessionShown)), "the session is not on screen");

    // The binding, then the program's own end-of-session shortcut: once the session has ended, the
    // binding's key had been handled before it.
    QVERIFY(seat.run(QStringLiteral("wtype"), binding));
    const QStringList endShortcut{QStringLiteral("-M"),  QStringLiteral("ctrl"), QStringLiteral("-M"),
                                  QStringLiteral("alt"), QStringLiteral("-M"),   QStringLiteral("shift"),
                                  QStringLiteral("-k"),  QStringLiteral("F12")};
    // A new virtual keyboard can come while sway still hands the focus over.
    for (int attempt = 0; attempt < 3 && seat.details(QStringLiteral("secure_session_ended")).isEmpty();
         ++attempt) {
        QVERIFY(seat.run(QStringLiteral("wtype"), endShortcut));
        seat.waitForEvent(QStringLiteral("secure_session_ended"), 1, 5000);
    }
    QVERIFY2(!seat.details(QStringLiteral("secure_session_ended")).isEmpty(),
             "the program's own shortcut did not end the session");
    QVERIFY2(!QFile::exists(fired), "the compositor's binding ran during the session");
    const QImage summary = waitForScreen(seat, [](const QImage &screen) {
        const QRect box = boxOnScreen(screen);
        return box.width() >= 200 && box.height() >= 60;
    });
    QVERIFY2(boxOnScreen(summary).width() >= 200, "no summary box");
}

// A restricted program started during the session under cage: the lock box over the middle of
// the session, large enough to read, its message in dark ink.
void WaylandE2eTest::lockScreenOverSession_data()
{
    addCompositorRows();
}

void WaylandE2eTest::lockScreenOverSession()
{
    QFETCH(QString, compositor);
    QString problem;
    CompositorSeat seat(&problem);
    QVERIFY2(seat.isReady(), qPrintable(problem));
    QJsonObject config = testsupport::baseConfig(base);
    // As the kiosk session runs, and the session's window told by it.
    config.insert(QStringLiteral("enableWatermark"), true);
    config.insert(QStringLiteral("restrictedProcesses"), QJsonArray{QStringLiteral("wl-lockprobe")});
    const QString configPath = seat.writeConfig(config);
    QVERIFY(seat.handOver());
    startSession(seat, compositor, configPath, QStringLiteral("wayland-lock"), seat.environment());
    QVERIFY2(seat.waitForDisplay(), "the compositor did not start");
    QVERIFY2(seat.waitForEvent(QStringLiteral("display_platform_selected")), "the session did not start");
    // The session's window on screen (its watermark over the light page); the lock needs no more.
    const auto sessionWindowShown = [](const QImage &screen) {
        return pageFillsOutput(screen) && watermarkShown(screen);
    };
    const QImage page = waitForScreen(seat, sessionWindowShown);
    QVERIFY2(sessionWindowShown(page), "the session is not shown");
    QVERIFY2(boxOnScreen(page).isNull(), "a box over the page before the lock");

    testsupport::SleeperProcess restricted(QStringLiteral("wl-lockprobe"));
    QVERIFY(restricted.start());
    QVERIFY2(seat.waitForEvent(QStringLiteral("session_locked")), "the session did not lock");
    const QImage locked = waitForScreen(seat, [](const QImage &screen) {
        const QRect box = boxOnScreen(screen);
        return box.width() >= 250 && box.height() >= 80 && darkPixels(screen, box) > 100;
    });
    const QRect box = boxOnScreen(locked);
    QVERIFY2(box.width() >= 250 && box.height() >= 80,
             qPrintable(QStringLiteral("lock box %1 x %2").arg(box.width()).arg(box.height())));
    QVERIFY2(locked.rect().contains(box), "the lock box runs off the screen");
    QVERIFY2(qAbs(box.center().x() - locked.width() / 2) < 40 &&
                 qAbs(box.center().y() - locked.height() / 2) < 80,
             qPrintable(QStringLiteral("lock box at %1,%2").arg(box.x()).arg(box.y())));
    QVERIFY2(darkPixels(locked, box) > 100, "no readable message in the lock box");
    // Over the session, not in place of it.
    QVERIFY2(pageFillsOutput(locked), "the session is gone behind the lock box");
}

// The popup over the session: the tracker app's dark title bar along the top, narrower than the
// output, with the light session page showing at both sides (cage's empty output is black from
// edge to edge, and a window filled over the output leaves no side).
bool popupOverPage(const QImage &screen)
{
    const QRect bar = darkBarAt(screen, 4);
    if (bar.width() < 300 || bar.width() >= screen.width())
        return false;
    const int band = qMin(60, qMin(bar.left(), screen.width() - 1 - bar.right()));
    return band >= 20 && meanGray(screen, QRect(0, 150, band, screen.height() - 150)) > 190 &&
           meanGray(screen, QRect(screen.width() - band, 150, band, screen.height() - 150)) > 190;
}

// A link to a new window in the session under cage: the popup over the session, in the middle,
// at its own size (1100 x 800, kept inside the output), its page drawn over all of it and
// readable, and the session with its watermark intact around it.
void WaylandE2eTest::popupOverSession_data()
{
    addCompositorRows();
}

void WaylandE2eTest::popupOverSession()
{
    QFETCH(QString, compositor);
    QString problem;
    CompositorSeat seat(&problem);
    QVERIFY2(seat.isReady(), qPrintable(problem));
    QJsonObject config = testsupport::baseConfig(base);
    config.insert(QStringLiteral("startUrl"), base + QStringLiteral("/links?click=popup"));
    config.insert(QStringLiteral("enableWatermark"), true);
    const QString configPath = seat.writeConfig(config);
    QVERIFY(seat.handOver());
    startSession(seat, compositor, configPath, QStringLiteral("wayland-popup"), seat.environment());
    QVERIFY2(seat.waitForDisplay(), "the compositor did not start");
    QVERIFY2(seat.waitForEvent(QStringLiteral("display_platform_selected")), "the session did not start");

    // Its page drawn over all of it: the view's light strip and the card under the title bar reach
    // its right edge, the card's heading and text in dark ink.
    const auto pageDrawn = [](const QImage &screen, const QRect &bar) {
        return meanGray(screen, QRect(bar.left(), 60, bar.width(), 60)) > 180 &&
               meanGray(screen, QRect(bar.right() - 60, 140, 50, 400)) > 200 &&
               darkPixels(screen, QRect(bar.left(), 140, bar.width(), 180)) > 300;
    };
    // The session's watermark in the strips beside the popup.
    const auto sidesWatermarked = [](const QImage &screen, const QRect &bar) {
        return watermarkShown(screen.copy(0, 0, bar.left(), screen.height())) &&
               watermarkShown(
                   screen.copy(bar.right() + 1, 0, screen.width() - bar.right() - 1, screen.height()));
    };
    const QImage shown = waitForScreen(seat, [&](const QImage &screen) {
        return popupOverPage(screen) && pageDrawn(screen, darkBarAt(screen, 4)) &&
               sidesWatermarked(screen, darkBarAt(screen, 4));
    });
    const QRect bar = darkBarAt(shown, 4);
    const int output = shown.width();
    QVERIFY2(bar.width() >= 300, "no popup on screen");
    QVERIFY2(bar.width() < output, "the popup covers the whole output");
    QVERIFY2(bar.width() <= qMin(1100, output) && bar.width() >= qMin(1100, output) - 40,
             qPrintable(QStringLiteral("popup %1 wide on a %2 output").arg(bar.width()).arg(output)));
    QVERIFY2(qAbs(bar.center().x() - output / 2) < 40,
             qPrintable(QStringLiteral("popup at x %1").arg(bar.x())));
    QVERIFY2(pageDrawn(shown, bar), "the popup's page is not drawn over all of it, or not readable");
    // The session beside it: its light page at both sides, the watermark's grey text on it.
    QVERIFY2(popupOverPage(shown), "the session is not shown around the popup");
    QVERIFY2(sidesWatermarked(shown, bar), "no watermark on the session beside the popup");
}

VELTRANA_TEST_MAIN(WaylandE2eTest)

#include "tst_e2e_wayland.moc"
