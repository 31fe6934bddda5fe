// Nothing in the environment or on the command line opens the real engine to debugging, loads
// foreign code into it, moves the session to another display or takes the renderer out of its
// sandbox.
#include "DemoServer.h"
#include "DesktopTools.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <pwd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Linux: a socket in LISTEN state on that port, in any process.
bool listening(quint16 port)
{
    // IPv4 and IPv6 listeners are in separate tables, so both are searched. A table that cannot be
    // opened, as where IPv6 is off, is skipped.
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // The columns are padded with spaces, which simplified() reduces to one, so fixed
            // indexes work. The heading line has "st" in field 3 and the empty last line has a
            // single field, so neither matches. Addresses and ports are in hexadecimal:
            // 0100007F:170C gives 170C after the last colon, which is 5900.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local_address rem_address st ...; st 0A is LISTEN.
            if (fields.size() > 3 && fields.at(3) == "0A" &&
                fields.at(1).mid(fields.at(1).lastIndexOf(':') + 1).toUInt(nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

// The port a VNC server listens on by default (Qt's vnc platform among them).
constexpr quint16 vncPort = 5900;

// Whether anything opened the directory or a file in it while the watch lived (inotify: no tracing
// of the program needed).
class OpenWatch
{
public:
    // Non-blocking, so that opened() can return at once when nothing has happened. Close-on-exec
    // keeps the descriptor out of the program the test starts.
    explicit OpenWatch(const QString &path) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // A watch on a directory reports the directory itself and its direct entries, not deeper
        // levels. Opening or reading raises an event; merely asking for a file's attributes does
        // not.
        if (fd >= 0)
            watching = inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~OpenWatch()
    {
        if (fd >= 0)
            close(fd);
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    bool ready() const { return watching; }
    // Reading takes the events off the queue, so a true answer may not be repeated by the next
    // call. With an empty queue the read fails at once and the answer is false. The buffer has
    // room for many events, and one is enough. Check ready() first: without a watch this also
    // gives false.
    bool opened() const
    {
        char events[4096];
        return fd >= 0 && read(fd, events, sizeof events) > 0;
    }

private:
    int fd = -1;
    bool watching = false;
};

// A line of /proc/PID/status ("Seccomp" gives "2"), empty when there is none.
QString statusField(const QString &pid, const QByteArray &name)
{
    // A process can end between being listed and being read; the open then fails and the caller
    // gets an empty string, which toInt() turns into 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The colon is part of the match so that "Seccomp" does not pick up "Seccomp_filters:".
        // Only the outer white space goes: "Uid:\t1000\t1000\t1000\t1000" keeps its inner tabs,
        // and callers split on them.
        if (line.startsWith(name + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1).trimmed());
    }
    return QString();
}

// The engine's renderer processes below `ancestor`. Unsandboxed, a renderer takes its own title
// ("--type=renderer"); in the sandbox it cannot, and keeps the zygote's: it is then the zygote's
// child that runs threads (a zygote has none).
QStringList rendererProcesses(qint64 ancestor)
{
    QStringList found;
    // /proc also has directories that are not processes, such as "sys"; they hold no cmdline file
    // and drop out at the open below.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Arguments are separated by NUL bytes here, but a process that rewrites its title may use
        // spaces. Searching the raw bytes works for both.
        const QByteArray command = cmdline.readAll();
        const bool titled = command.contains("--type=renderer");
        // The zygote started with --no-zygote-sandbox is left out, because a child with its
        // command line would not be a sandboxed one. The thread count then separates a working
        // child from the zygote itself, and a process that has just ended counts as 0 threads.
        const bool forkedFromSandboxedZygote = command.contains("--type=zygote") &&
                                               !command.contains("--no-zygote-sandbox") &&
                                               statusField(entry, "Threads").toInt() > 1;
        if (!titled && !forkedFromSandboxedZygote)
            continue;
        // Walks up from the candidate's parent, so the ancestor is never reported as its own
        // descendant. For a renderer 300 under zygote 200 under program 100, the walk visits 200,
        // then 100, and matches. Reaching 1 or less means the process belongs to another tree,
        // such as another session's.
        for (qint64 pid = testsupport::parentProcessId(entry.toLongLong()); pid > 1;
             pid = testsupport::parentProcessId(pid)) {
            if (pid == ancestor) {
                found.append(entry);
                // Ends only the walk up the parents; the search goes on, as a session may have
                // several renderers.
                break;
            }
        }
    }
    return found;
}

// An ordinary user to run the real program as, with a HOME, runtime directory and NSS store of its
// own: the test's own user when that is not root, else "nobody" through setpriv. The display is
// the test's (Xvfb without -auth admits every local client).
class OrdinaryUser
{
public:
    // Must succeed before the other methods are used: it chooses the user and writes the
    // configuration that configPath() names. On failure it returns false with the reason in
    // *problem. The files are made as the test's own user and handed over at the end, so a new
    // file must be added before the chown.
    bool prepare(const QString &configPath, QString *problem)
    {
        if (!dir.isValid()) {
            *problem = QStringLiteral("no temporary directory");
            return false;
        }
        if (geteuid() == 0) {
            // The entry points to storage that the C library reuses, so the two ids are copied out
            // straight away.
            const passwd *entry = getpwnam("nobody");
            if (!entry) {
                *problem = QStringLiteral("no user nobody");
                return false;
            }
            uid = entry->pw_uid;
            gid = entry->pw_gid;
        } else {
            uid = geteuid();
            gid = getegid();
        }
        const QDir root(dir.path());
        for (const char *sub :
             {"home/.pki/nssdb", "home/.config", "home/.local/share", "home/.cache", "run", "tmp"})
            root.mkpath(QString::fromLatin1(sub));
        // A runtime directory must be accessible to its owner alone, and Qt checks this. The owner
        // becomes the chosen user with the chown below.
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Copies the certificate store of the test's own HOME, since the program will see a
        // different HOME. If there is no store, the list is empty and nothing is copied.
        const QDir nss(QDir::home().filePath(QStringLiteral(".pki/nssdb")));
        for (const QString &file : nss.entryList(QDir::Files))
            QFile::copy(nss.filePath(file), root.filePath(QStringLiteral("home/.pki/nssdb/") + file));
        // The test's own files live where only it can reach them.
        QFile::copy(testsupport::caCertificatePath(), root.filePath(QStringLiteral("ca.pem")));
        QFile config(configPath);
        if (!config.open(QIODevice::ReadOnly)) {
            *problem = QStringLiteral("configuration unreadable");
            return false;
        }
        QByteArray bytes = config.readAll();
        // The path is replaced as plain bytes, without parsing the JSON. That relies on the path
        // standing in the configuration exactly as caCertificatePath() gives it, with no escapes.
        bytes.replace(testsupport::caCertificatePath().toUtf8(),
                      root.filePath(QStringLiteral("ca.pem")).toUtf8());
        QFile copy(root.filePath(QStringLiteral("user.json")));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) {
            *problem = QStringLiteral("configuration not copied");
            return false;
        }
        // Writes go through a buffer, so the file is closed to bring its contents to disk before
        // another process reads it.
        copy.close();
        // Needed only under root, and last, so that it covers what was created above. The
        // temporary directory itself is open to its owner alone; without the change of owner the
        // other user could not even enter it.
        if (geteuid() == 0 &&
            QProcess::execute(
                QStringLiteral("chown"),
                {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), dir.path()}) != 0) {
            *problem = QStringLiteral("chown failed");
            return false;
        }
        return true;
    }

    QString configPath() const { return QDir(dir.path()).filePath(QStringLiteral("user.json")); }
    QString logPath() const
    {
        // Lies below the XDG_DATA_HOME that environment() sets; the two have to change together.
        return QDir(dir.path())
            .filePath(QStringLiteral("home/.local/share/YourOrganization/Veltrana/logs/"
                                     "security-events.jsonl"));
    }

    // Starts from the harness's environment, so DISPLAY and whatever else is not named below
    // carries over. A test that needs one of the removed variables has to insert it into the
    // result.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QDir root(dir.path());
        // The harness's session and accessibility buses are the test user's, not this one's.
        for (const char *name : {"QTWEBENGINE_DISABLE_SANDBOX", "DBUS_SESSION_BUS_ADDRESS",
                                 "AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
            environment.remove(QString::fromLatin1(name));
        // HOME and the XDG variables are all redirected, because an inherited XDG value would take
        // precedence over HOME and lead back to the harness's directories.
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           root.filePath(QStringLiteral("home/.local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("home/.cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        return environment;
    }

    // Takes the environment as a parameter so that a test can alter it first. The caller keeps the
    // process and waits for it to start.
    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment) const
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (geteuid() != 0) {
            process.start(testsupport::veltranaPath(), arguments);
            return;
        }
        // setpriv replaces itself with the program, so process.processId() is the program's own id
        // and rendererProcesses() can search below it. Clearing the groups drops those inherited
        // from root. The first "--" ends setpriv's options; a later one in the arguments reaches
        // the program unchanged.
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                  QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--"), testsupport::veltranaPath()} +
                          arguments);
    }

    uid_t userId() const { return uid; }

    // Up to 40 attempts with 250 ms between them bound the wait to about 10 seconds, after which
    // the destructor gives up without an error.
    ~OrdinaryUser()
    {
        // The engine's helpers can still be writing their caches for a moment after the session.
        for (int tries = 0; tries < 40 && !dir.remove(); ++tries)
            QThread::msleep(250);
    }

private:
    // Outside the harness's HOME and TMPDIR, which only the test's own user may enter.
    QTemporaryDir dir{QStringLiteral("/tmp/veltrana-user-XXXXXX")};
    // Both ids stay 0, which is root, until prepare() has run.
    uid_t uid = 0;
    gid_t gid = 0;
};

} // namespace

// Each test starts the real program as a child process and judges it from outside: by its windows,
// its exit code, its log, /proc and the pages it requests. The demo server and the configuration
// are shared by all tests, so requests and log entries pile up; tests note the count beforehand
// and look only at what was added.
class EngineEnvironmentE2eTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noDebuggingEndpoint_data();
    void noDebuggingEndpoint();
    void foreignCodeRefused_data();
    void foreignCodeRefused();
    void rendererSandboxedForOrdinaryUser();
    void sandboxSwitchesRefusedForOrdinaryUser_data();
    void sandboxSwitchesRefusedForOrdinaryUser();
    void unsandboxedRootSessionIsLogged();

private:
    std::unique_ptr<DemoServer> server;
    QString configPath;
};

void EngineEnvironmentE2eTest::initTestCase()
{
    // The server comes first because the configuration is built from the running instance.
    server = testsupport::startDemoServer();
    configPath = testsupport::writeJsonFile(QStringLiteral("engine.json"), testsupport::baseConfig(*server));
}

void EngineEnvironmentE2eTest::noDebuggingEndpoint_data()
{
    // %1 is the port.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("extraArguments");
    // The variable takes an address with a port or a port alone; this row and the next cover both
    // forms.
    QTest::newRow("remote debugging variable") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                               << "127.0.0.1:%1" << QStringList();
    QTest::newRow("remote debugging variable, port only") << "QTWEBENGINE_REMOTE_DEBUGGING"
                                                          << "%1" << QStringList();
    QTest::newRow("chromium flags") << "QTWEBENGINE_CHROMIUM_FLAGS"
                                    << "--remote-debugging-port=%1" << QStringList();
    // An empty variable name tells the test to leave the environment alone and rely on the
    // arguments.
    QTest::newRow("engine arguments after --")
        << QString() << QString()
        << QStringList{QStringLiteral("--"), QStringLiteral("--webEngineArgs"),
                       QStringLiteral("--remote-debugging-port=%1")};
}

// These settings are not refused: the session has to start, load its page and end normally, with
// the debugging port still closed.
void EngineEnvironmentE2eTest::noDebuggingEndpoint()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, extraArguments);

    // A port that is free beforehand, so a listener found later can only have come up during the
    // test.
    const quint16 port = testsupport::freeLoopbackPort();
    QVERIFY(port > 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!variable.isEmpty())
        environment.insert(variable, value.arg(port));
    QStringList arguments{QStringLiteral("--candidate"), QStringLiteral("debug"), QStringLiteral("--config"),
                          configPath};
    // arg() warns when its string has no marker, so "--" and "--webEngineArgs" are passed on as
    // they are.
    for (const QString &argument : extraArguments)
        arguments.append(argument.contains(QLatin1String("%1")) ? argument.arg(port) : argument);

    // Earlier rows have already requested this page from the same server. With 3 requests recorded
    // so far, the wait below ends at the fourth.
    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), arguments);
    QVERIFY(process.waitForStarted(10000));
    // The page has loaded, so the engine is fully up; give an endpoint time to appear.
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size() >
                            loadMark;
                 },
                 60000),
             "the session's page never loaded");
    QTest::qWait(2000);
    // A program that had crashed would not listen either, so the checks that follow count only
    // while it is running.
    QCOMPARE(process.state(), QProcess::Running);
    // Checked in two ways: the kernel's table shows a listener on any address, and the connection
    // attempt shows what a client would meet.
    QVERIFY2(!listening(port), "a debugging endpoint listens");
    QVERIFY(!testsupport::acceptsConnection(port, 2000));

    // terminate() sends SIGTERM; exit code 0 shows that the program handled it and shut down in
    // order instead of being killed by it.
    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), 0);
}

void EngineEnvironmentE2eTest::foreignCodeRefused_data()
{
    // %DIR is a directory holding a would-be plugin; nothing may open it.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::addColumn<QString>("text");
    QTest::newRow("plugin path") << "QT_PLUGIN_PATH"
                                 << "/tmp/plugins" << QStringList()
                                 << "Environment variable not allowed: QT_PLUGIN_PATH";
    QTest::newRow("engine process") << "QTWEBENGINEPROCESS_PATH"
                                    << "/bin/true" << QStringList()
                                    << "Environment variable not allowed: QTWEBENGINEPROCESS_PATH";
    // A library that the loader can find on its own, so the start does not fail for lack of the
    // file and the refusal has to come from the program.
    QTest::newRow("preload") << "LD_PRELOAD"
                             << "libm.so.6" << QStringList()
                             << "Environment variable not allowed: LD_PRELOAD";
    QTest::newRow("library path") << "LD_LIBRARY_PATH"
                                  << "%DIR" << QStringList()
                                  << "Environment variable not allowed: LD_LIBRARY_PATH";
    QTest::newRow("loader debugging")
        << "LD_DEBUG"
        << "statistics" << QStringList() << "Environment variable not allowed: LD_DEBUG";
    QTest::newRow("plugin debugging")
        << "QT_DEBUG_PLUGINS"
        << "1" << QStringList() << "Environment variable not allowed: QT_DEBUG_PLUGINS";
    QTest::newRow("style override") << "QT_STYLE_OVERRIDE"
                                    << "windows" << QStringList()
                                    << "Environment variable not allowed: QT_STYLE_OVERRIDE";
    QTest::newRow("vnc platform variable")
        << "QT_QPA_PLATFORM"
        << "vnc" << QStringList() << "Environment variable not allowed: QT_QPA_PLATFORM";
    QTest::newRow("offscreen platform variable")
        << "QT_QPA_PLATFORM"
        << "offscreen" << QStringList() << "Environment variable not allowed: QT_QPA_PLATFORM";
    QTest::newRow("vnc platform option")
        << QString() << QString() << QStringList{QStringLiteral("-platform"), QStringLiteral("vnc")}
        << "Command-line option not allowed: -platform";
    // The same option with two dashes; the message is expected to repeat the spelling that was
    // typed.
    QTest::newRow("offscreen platform option")
        << QString() << QString() << QStringList{QStringLiteral("--platform"), QStringLiteral("offscreen")}
        << "Command-line option not allowed: --platform";
    QTest::newRow("platform plugin path option")
        << QString() << QString()
        << QStringList{QStringLiteral("-platformpluginpath"), QStringLiteral("%DIR")}
        << "Command-line option not allowed: -platformpluginpath";
    // Two refused options give the plural wording and a comma-separated list in the order given.
    // The value is cut from "-style=fusion", and ":0", being the value of -display, is not listed.
    QTest::newRow("style and display options")
        << QString() << QString()
        << QStringList{QStringLiteral("-style=fusion"), QStringLiteral("-display"), QStringLiteral(":0")}
        << "Command-line options not allowed: -style, -display";
}

void EngineEnvironmentE2eTest::foreignCodeRefused()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, extraArguments);
    QFETCH(QString, text);

    // A directory that looks like one to load from: plugin-shaped files in the places Qt would read.
    QTemporaryDir foreign;
    QVERIFY(foreign.isValid());
    // The contents are not a loadable library. An attempt to load one would fail, but the open
    // before it would still show in the watch.
    for (const char *name : {"libqvnc.so", "libqxcb.so"}) {
        QFile file(foreign.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a library");
    }
    // Set only after the files are written; otherwise the test's own opens would be counted.
    const OpenWatch watch(foreign.path());
    QVERIFY(watch.ready());

    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    const qsizetype logMark = testsupport::logTypes().size();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // replace() changes a string in place, so it works on a copy. Values without %DIR pass through
    // unchanged.
    if (!variable.isEmpty())
        environment.insert(variable, QString(value).replace(QLatin1String("%DIR"), foreign.path()));
    QStringList arguments{QStringLiteral("--candidate"), QStringLiteral("foreign"),
                          QStringLiteral("--config"), configPath};
    for (const QString &argument : extraArguments)
        arguments.append(QString(argument).replace(QLatin1String("%DIR"), foreign.path()));
    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), arguments);
    QVERIFY(process.waitForStarted(10000));
    // The box is on this display (read through its accessibility bus), so the session's platform
    // is the real one; meanwhile no VNC server listens and nothing opened the foreign directory.
    const QString shown = testsupport::readMessageBoxText(QStringLiteral("Startup error"), 30000);
    QCOMPARE(shown, text);
    // Both checks are made while the box is still open and the process alive, since a listener
    // would vanish with the process.
    QVERIFY2(!listening(vncPort), "a VNC server listens");
    QVERIFY2(!watch.opened(), "the foreign directory was read");
    QVERIFY(testsupport::answerWindow(QStringLiteral("Startup error")));
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitCode(), 1);
    // Refused before anything started: no session, nothing logged, no page requested.
    QCOMPARE(testsupport::logTypes().size(), logMark);
    QVERIFY(!testsupport::logTypes().mid(logMark).contains(QStringLiteral("secure_session_started")));
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size(), loadMark);
    // Asked again after the exit, to cover the time between the first check and the end of the
    // process.
    QVERIFY(!watch.opened());
}

// An ordinary user's renderer runs in the engine's seccomp sandbox.
void EngineEnvironmentE2eTest::rendererSandboxedForOrdinaryUser()
{
    // Declared before the process, so it is destroyed after it: the user's directory is removed
    // only once the program using it is gone.
    OrdinaryUser user;
    QString problem;
    QVERIFY2(user.prepare(configPath, &problem), qPrintable(problem));
    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    user.start(process,
               {QStringLiteral("--candidate"), QStringLiteral("sandboxed"), QStringLiteral("--config"),
                user.configPath()},
               user.environment());
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size() >
                            loadMark;
                 },
                 60000),
             "the session's page never loaded");
    QStringList renderers;
    QVERIFY(testsupport::waitFor(
        [&] {
            // Each poll replaces the list, so the checks below use the renderers found by the
            // successful one. The list is then not empty, and the loop over it tests at least one
            // process.
            renderers = rendererProcesses(process.processId());
            return !renderers.isEmpty();
        },
        10000));
    for (const QString &renderer : renderers) {
        // The Uid line holds the real, effective, saved and file system ids in that order; section
        // 0 is the real one. This shows that the switch of user reached the renderer too.
        QCOMPARE(statusField(renderer, "Uid").section(QLatin1Char('\t'), 0, 0),
                 QString::number(user.userId()));
        // Seccomp mode 2 means that a filter program is active; 0 would be none and 1 the strict
        // mode.
        QCOMPARE(statusField(renderer, "Seccomp"), QStringLiteral("2"));
        // With this flag set, the process cannot gain rights by executing another program. An
        // ordinary user's process also needs it before it may install a seccomp filter.
        QCOMPARE(statusField(renderer, "NoNewPrivs"), QStringLiteral("1"));
    }
    QFile log(user.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    // The quotes make this match the whole JSON string, while the next check has none and so fails
    // on any mention of the event.
    QVERIFY(lines.contains("\"secure_session_started\""));
    QVERIFY(!lines.contains("renderer_sandbox_disabled"));

    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), 0);
}

// The flags variable and the arguments after "--" are the same routes as in
// noDebuggingEndpoint_data(). There the session runs regardless; here a sandbox switch must stop
// the start.
void EngineEnvironmentE2eTest::sandboxSwitchesRefusedForOrdinaryUser_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("extraArguments");
    QTest::newRow("sandbox variable") << "QTWEBENGINE_DISABLE_SANDBOX"
                                      << "1" << QStringList();
    QTest::newRow("switch in the engine's flags") << "QTWEBENGINE_CHROMIUM_FLAGS"
                                                  << "--disable-seccomp-filter-sandbox" << QStringList();
    QTest::newRow("switch on the command line")
        << QString() << QString() << QStringList{QStringLiteral("--"), QStringLiteral("--no-sandbox")};
}

// The box's text is not readable here (the user has no way onto the test's accessibility bus);
// its title, the exit code and that no renderer ever ran say the start was refused.
void EngineEnvironmentE2eTest::sandboxSwitchesRefusedForOrdinaryUser()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, extraArguments);

    OrdinaryUser user;
    QString problem;
    QVERIFY2(user.prepare(configPath, &problem), qPrintable(problem));
    QProcessEnvironment environment = user.environment();
    // environment() has removed the sandbox variable the harness may carry, so it is present only
    // in the row that puts it back.
    if (!variable.isEmpty())
        environment.insert(variable, value);
    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    user.start(process,
               QStringList{QStringLiteral("--candidate"), QStringLiteral("unsandboxed"),
                           QStringLiteral("--config"), user.configPath()} +
                   extraArguments,
               environment);
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitForWindow(QStringLiteral("Startup error"), 30000), "no startup error shown");
    // Asked while the box is open, because processId() is 0 once the process has ended and the
    // search would then find nothing in any case.
    QVERIFY(rendererProcesses(process.processId()).isEmpty());
    QVERIFY(testsupport::answerWindow(QStringLiteral("Startup error")));
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size(), loadMark);
    // The user's directory is new for each row, so the absence of the file is enough and no count
    // from before is needed.
    QVERIFY(!QFile::exists(user.logPath()));
}

// Under root the engine cannot sandbox its renderers; the session runs, and its log says so.
void EngineEnvironmentE2eTest::unsandboxedRootSessionIsLogged()
{
    if (geteuid() != 0)
        QSKIP("only root runs without the sandbox");
    // This test sets no environment for the process, which therefore inherits the harness's own.
    // The variable has to be set there for the session to run at all under root.
    QVERIFY(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    const qsizetype logMark = testsupport::readLogEvents().size();
    const qsizetype loadMark = testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size();
    QProcess process;
    const testsupport::Reaper reaper{process};
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(testsupport::veltranaPath(), {QStringLiteral("--candidate"), QStringLiteral("root"),
                                                QStringLiteral("--config"), configPath});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     return testsupport::recordedRequests(*server, QStringLiteral("/beacon")).size() >
                            loadMark;
                 },
                 60000),
             "the session's page never loaded");
    // Keeps only the events added by this session; the entries before the mark belong to earlier
    // tests.
    const QList<QJsonObject> events = testsupport::readLogEvents().mid(logMark);
    QStringList types;
    for (const QJsonObject &event : events)
        types.append(event.value(QStringLiteral("type")).toString());
    QCOMPARE(types.count(QStringLiteral("renderer_sandbox_disabled")), 1);
    // Part of the session that started: after its start line.
    QVERIFY(types.indexOf(QStringLiteral("secure_session_started")) >= 0);
    QVERIFY(types.indexOf(QStringLiteral("renderer_sandbox_disabled")) >
            types.indexOf(QStringLiteral("secure_session_started")));
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == QLatin1String("renderer_sandbox_disabled"))
            QCOMPARE(event.value(QStringLiteral("detail")).toString(),
                     QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    }
    QStringList renderers;
    QVERIFY(testsupport::waitFor(
        [&] {
            renderers = rendererProcesses(process.processId());
            return !renderers.isEmpty();
        },
        10000));
    // Mode 0 means no seccomp at all, so the log entry agrees with the state of the running
    // renderer. It has to be read before the process is told to end.
    QCOMPARE(statusField(renderers.first(), "Seccomp"), QStringLiteral("0"));
    process.terminate();
    QVERIFY(testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), 0);
}

VELTRANA_TEST_MAIN(EngineEnvironmentE2eTest)
#include "tst_e2e_engineenv.moc"
