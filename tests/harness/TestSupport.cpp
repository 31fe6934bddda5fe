/*
 * Gives the tests their surroundings: a demo tracker in this process or its own, configurations
 * against it, files under HOME, the security event log, and control over real processes and
 * windows. Most waiting goes through waitFor(), which polls a condition while this process's event
 * loop runs, so an in-process tracker can answer meanwhile. Log helpers reread the file on each
 * call and keep no state. Process helpers find a supervisor's session by scanning /proc for a
 * child with the right parent and name, and stopProcess() and crashSessionAndAwaitRestart() build
 * on that lookup.
 */
#include "TestSupport.h"

#include "core/SecurityEventLog.h"
#include "DemoServer.h"
#include "DesktopTools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace testsupport {

struct ModalAnswerer::Private
{
    QTimer timer;
    std::function<void(QMessageBox *)> answer;
    // Clears itself when the box is deleted, so a later box that happens to get the same address
    // is still answered.
    QPointer<QMessageBox> lastBox;
};

ModalAnswerer::ModalAnswerer(std::function<void(QMessageBox *)> answer) : d(std::make_unique<Private>())
{
    d->answer = std::move(answer);
    d->timer.setInterval(50);
    // Polls every 50 ms, because a modal box blocks the code that opened it while timers go on
    // firing in the box's event loop. Capturing `this` holds up because the timer belongs to `d`
    // and dies with the answerer.
    QObject::connect(&d->timer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == d->lastBox)
            return;
        // Remembered before answering: if the answer itself runs an event loop, the next tick sees
        // the same box and leaves it alone.
        d->lastBox = box;
        titles.append(box->windowTitle());
        texts.append(box->text());
        if (d->answer) {
            d->answer(box);
        } else if (QAbstractButton *button = box->defaultButton()
                                                 ? static_cast<QAbstractButton *>(box->defaultButton())
                                                 : box->escapeButton()) {
            button->click();
        } else {
            box->accept();
        }
    });
    d->timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

QString certsDir()
{
    return qEnvironmentVariable("VELTRANA_TEST_CERTS");
}

QString caCertificatePath()
{
    return certsDir() + QStringLiteral("/ca.pem");
}

std::unique_ptr<DemoServer> startDemoServer()
{
    auto server = std::make_unique<DemoServer>();
    QString error;
    if (!server->start(0, certsDir() + QStringLiteral("/server.pem"),
                       certsDir() + QStringLiteral("/server.key"), &error)) {
        std::fprintf(stderr, "demo server: %s\n", qPrintable(error));
        std::abort();
    }
    return server;
}

QJsonObject baseConfig(const DemoServer &server)
{
    return baseConfig(server.baseUrl().toString());
}

QJsonObject baseConfig(const QString &base)
{
    QJsonObject config;
    config.insert(QStringLiteral("startUrl"), base + QStringLiteral("/"));
    config.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("localhost")});
    config.insert(QStringLiteral("trustedCaCertificates"), QJsonArray{caCertificatePath()});
    config.insert(QStringLiteral("requireSingleMonitor"), true);
    config.insert(QStringLiteral("rejectVirtualMachine"), false);
    config.insert(QStringLiteral("checkHypervisor"), false);
    config.insert(QStringLiteral("checkMacAddress"), false);
    config.insert(QStringLiteral("checkDisplayIntegrity"), false);
    config.insert(QStringLiteral("checkForUpdates"), false);
    config.insert(QStringLiteral("updateCheckUrl"), base + QStringLiteral("/veltrana/version.json"));
    config.insert(QStringLiteral("focusSessionEndpoint"), base + QStringLiteral("/actions/focus-sessions"));
    config.insert(QStringLiteral("examStatusUrl"), base + QStringLiteral("/actions/exam-status"));
    config.insert(QStringLiteral("focusPlaylistUrl"), base + QStringLiteral("/playlist/focus"));
    config.insert(QStringLiteral("leetCodeBaseUrl"), base);
    config.insert(QStringLiteral("chatGptBaseUrl"), base + QStringLiteral("/chatgpt"));
    return config;
}

SleeperProcess::SleeperProcess(const QString &name)
{
    const QString dir = QDir::home().filePath(QStringLiteral("helpers"));
    QDir().mkpath(dir);
    path = QDir(dir).filePath(name);
    // A copy left by an earlier object of the same name is used again. The fresh copy gets owner
    // read and execute rights, without which start() could not run it.
    if (!QFile::exists(path)) {
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
}

SleeperProcess::~SleeperProcess()
{
    stopProcess(process, 5000);
}

bool SleeperProcess::start()
{
    // Sleeps for 600 seconds, so the helper ends by itself even if the destructor never gets to
    // stop it.
    process.start(path, {QStringLiteral("600")});
    return process.waitForStarted(10000);
}

// Places the file under HOME, creating missing directories and replacing old content. An absolute
// `fileName` is used as it stands. Returns a null string when the file cannot be opened.
QString writeFile(const QString &fileName, const QByteArray &bytes)
{
    const QString path = QDir(QDir::homePath()).filePath(fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(bytes);
    return path;
}

QString writeJsonFile(const QString &fileName, const QJsonObject &object)
{
    return writeFile(fileName, QJsonDocument(object).toJson());
}

QList<QJsonObject> readLogEvents()
{
    QList<QJsonObject> events;
    QFile file(SecurityEventLog::defaultPath());
    if (!file.open(QIODevice::ReadOnly))
        return events;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // A line that is not valid JSON becomes an empty object rather than being dropped, so it
        // still takes its place in the counts and marks.
        events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

QStringList logTypes()
{
    QStringList types;
    const QList<QJsonObject> events = readLogEvents();
    for (const QJsonObject &event : events)
        types.append(event.value(QStringLiteral("type")).toString());
    return types;
}

bool logHas(const QString &type)
{
    return logTypes().contains(type);
}

int logCount(const QString &type)
{
    return int(logTypes().count(type));
}

bool crashSessionAndAwaitRestart(qint64 supervisorPid, qsizetype logMark, int timeoutMs)
{
    const qint64 session = sessionProcessId(supervisorPid);
    // kill() treats 0 and negative ids as process groups, so a session that was not found must not
    // reach it.
    if (session <= 0)
        return false;
#ifdef Q_OS_UNIX
    if (::kill(pid_t(session), SIGSEGV) != 0)
        return false;
#endif
    const bool restarted = waitFor(
        [&] {
            // The start must come after the crash. With [secure_session_started, session_crashed]
            // behind the mark, `crash` is 1 and the rest holds no start, so the wait goes on; once
            // another secure_session_started is appended, it ends.
            const QStringList types = logTypes().mid(logMark);
            const qsizetype crash = types.indexOf(QStringLiteral("session_crashed"));
            return crash >= 0 && types.mid(crash).contains(QStringLiteral("secure_session_started"));
        },
        timeoutMs);
    if (!restarted)
        std::fprintf(stderr, "no restart after the crash: %s\n",
                     qPrintable(logTypes().mid(logMark).join(QLatin1Char(','))));
    return restarted;
}

QStringList logDetails(const QString &type)
{
    QStringList details;
    const QList<QJsonObject> events = readLogEvents();
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("type")).toString() == type)
            details.append(event.value(QStringLiteral("detail")).toString());
    }
    return details;
}

bool waitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it gets one look even with a timeout of 0,
    // and another after the last pause. A condition that already holds returns without running any
    // events.
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents() returns early when nothing is pending; the short sleep keeps the loop
        // from using a whole core.
        QThread::msleep(10);
    }
    return true;
}

QList<QJsonObject> recordedRequests(const DemoServer &server, const QString &path)
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : server.recorded) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("path")).toString() == path)
            result.append(entry);
    }
    return result;
}

bool roundTrip(const DemoServer &server)
{
    QNetworkAccessManager manager;
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/beacon"));
    // Declared after the manager and so destroyed before it, which keeps the manager from deleting
    // the reply a second time.
    const std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // finished() is emitted for failed requests too, so true means that the exchange ended, not
    // that /beacon returned a success status.
    return finished.wait(10000);
}

QString veltranaPath()
{
    return QStringLiteral(VELTRANA_BIN_DIR "/veltrana");
}

QString demoTrackerPath()
{
    return QStringLiteral(VELTRANA_BIN_DIR "/demo-tracker");
}

void runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Neither a failed start nor the exit code is reported. A tool still running after 10 seconds
    // is killed when `process` is destroyed.
    process.waitForFinished(10000);
}

bool waitForExit(QProcess &process, int timeoutMs)
{
    return waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

namespace {

// One process's /proc/PID/stat: its name and the fields after it (state, parent, ...).
struct ProcStat
{
    QByteArray name;
    QList<QByteArray> fields;
};

std::optional<ProcStat> readProcStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (comm) state ppid ...": the name may hold blanks, so read after its last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    // For "42 (my (odd) app) S 7 ..." the name is "my (odd) app". Skipping two characters, the
    // bracket and the blank, makes field 0 the state "S" and field 1 the parent "7".
    return ProcStat{line.mid(open + 1, close - open - 1), line.mid(close + 2).split(' ')};
}

// Every process id /proc lists now.
QList<qint64> processIds()
{
    QList<qint64> ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric)
            ids.append(pid);
    }
    return ids;
}

// Ended, or a zombie that holds nothing any more.
bool processGone(qint64 pid)
{
    const std::optional<ProcStat> stat = readProcStat(pid);
    // An unreadable stat file counts as ended. The zombie case matters because an ended process
    // keeps its /proc entry until its parent collects it.
    return !stat || stat->fields.value(0) == "Z";
}

} // namespace

void stopProcess(QProcess &process, int timeoutMs)
{
    if (process.state() != QProcess::NotRunning) {
        // A session outlives its killed supervisor; it must not run on into the next test.
        const qint64 session = sessionProcessId(process.processId(), 0);
        // The session has to be looked up before this kill: once its supervisor is dead it gets
        // another parent and can no longer be matched by parent id. The lookup's timeout of 0
        // means a single scan, so a process without a session costs no waiting.
        process.kill();
#ifdef Q_OS_UNIX
        if (session > 0)
            ::kill(pid_t(session), SIGKILL);
#endif
        // Collects the direct child. The session is not a child of this process, so QProcess
        // cannot wait for it and /proc is polled instead.
        process.waitForFinished(timeoutMs);
#ifdef Q_OS_UNIX
        // A killed session keeps its files, the instance lock among them, until its memory is
        // torn down: the next start would find the lock still held.
        if (session > 0)
            waitFor([session] { return processGone(session); }, timeoutMs);
#endif
    }
}

QString startDemoTrackerProcess(QProcess &process, const QString &readyFile, int timeoutMs)
{
    // Lets the tracker's error output appear among the test's own, where it can explain a failed
    // start.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(demoTrackerPath(),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                   certsDir() + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                   certsDir() + QStringLiteral("/server.key"), QStringLiteral("--ready-file"), readyFile});
    // A missing file has size 0, so this waits for content rather than for existence. A file left
    // from an earlier run would end the wait at once with the old port, so pass a path not yet
    // written to. On failure the process is not stopped here; that is left to the caller.
    if (!waitFor([&] { return QFileInfo(readyFile).size() > 0; }, timeoutMs))
        return QString();
    QFile port(readyFile);
    if (!port.open(QIODevice::ReadOnly))
        return QString();
    return QStringLiteral("https://localhost:") + QString::fromLatin1(port.readAll().trimmed());
}

qint64 parentProcessId(qint64 pid)
{
    const std::optional<ProcStat> stat = readProcStat(pid);
    return stat ? stat->fields.value(1).toLongLong() : 0;
}

QStringList instanceLockHolders()
{
    const QString lock = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                             .absoluteFilePath(QStringLiteral("veltrana-instance.lock"));
    QStringList holders;
    for (const qint64 pid : processIds()) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList descriptors = fds.entryList(QDir::Files | QDir::System);
        const bool holds = std::any_of(descriptors.cbegin(), descriptors.cend(), [&](const QString &fd) {
            // Each entry in /proc/PID/fd is a link to the open file, so comparing targets finds
            // the holders without touching the lock. Processes whose descriptors this user may not
            // list yield no entries and are left out.
            return QFile::symLinkTarget(fds.filePath(fd)) == lock;
        });
        if (!holds)
            continue;
        // The process may end between the two reads; it is then still listed, with an empty name
        // and parent 0.
        const std::optional<ProcStat> stat = readProcStat(pid);
        holders.append(QStringLiteral("%1 %2, parent %3")
                           .arg(pid)
                           .arg(stat ? QString::fromLocal8Bit(stat->name) : QString())
                           .arg(stat ? stat->fields.value(1).toLongLong() : 0));
    }
    return holders;
}

qint64 sessionProcessId(qint64 supervisorPid, int timeoutMs)
{
    qint64 found = 0;
    // The result can be ignored because `found` stays 0 unless a match was made. A timeout of 0
    // still gives one scan.
    waitFor(
        [&] {
            for (const qint64 pid : processIds()) {
                const std::optional<ProcStat> stat = readProcStat(pid);
                // The parent alone is not enough, since a supervisor may have other children; the
                // name must match as well.
                if (stat && stat->fields.value(1).toLongLong() == supervisorPid && stat->name == "veltrana") {
                    found = pid;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool windowExists(const QString &title)
{
    return !windowId(title, false).isEmpty();
}

bool answerWindow(const QString &title, const QString &key, int timeoutMs)
{
    // Keys go through XTEST to the focused window (synthetic events sent to a window are ignored
    // by Qt), so the window is activated first; repeated until it is gone.
    QDeadlineTimer deadline(timeoutMs);
    // Tells a window that has not appeared yet from one that has gone: no window ends the loop
    // with true only after it was seen at least once.
    bool seen = false;
    while (!deadline.hasExpired()) {
        const QString id = windowId(title, false);
        if (id.isEmpty()) {
            if (seen)
                return true;
        } else {
            seen = true;
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
            xdotool({QStringLiteral("key"), key});
        }
        // Gives the window 400 ms to react before it is looked up again, so one slow to close is
        // not flooded with keys. Events are handled meanwhile for windows of this process.
        const QDeadlineTimer pause(400);
        while (!pause.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    }
    return false;
}

QString runAccessibilityReader(const QString &script, const QStringList &arguments, int timeoutMs)
{
    // Debian's interpreter: the one that has the GObject bindings, whatever python3 PATH finds.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    QProcess reader;
    // Keeps the script's error output out of the text that is returned; it is printed further
    // down, even when the script succeeds.
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(python, QStringList{QStringLiteral(VELTRANA_SOURCE_DIR "/tests/harness/") + script,
                                     QStringLiteral("--skip-pid"),
                                     QString::number(QCoreApplication::applicationPid())} +
                             arguments);
    if (!reader.waitForStarted(10000)) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(script), qPrintable(reader.errorString()));
        return QString();
    }
    // Keep this process's own event loop going meanwhile: it is on the accessibility bus too.
    if (!waitFor([&] { return reader.state() == QProcess::NotRunning; }, timeoutMs)) {
        reader.kill();
        reader.waitForFinished(5000);
        return QString();
    }
    const QByteArray errors = reader.readAllStandardError();
    if (!errors.isEmpty())
        std::fprintf(stderr, "%s", errors.constData());
    // A crash and a non-zero exit code both give the null string, which callers can tell from the
    // empty text of a dialog without labels.
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return QString();
    QString text = QString::fromUtf8(reader.readAllStandardOutput());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Found but without any text: empty, not null.
    return text.isNull() ? QStringLiteral("") : text;
}

QString readMessageBoxText(const QString &title, int timeoutMs)
{
    // The script applies `timeoutMs` itself. The outer limit is 15 seconds longer, 35 for the
    // default 20, so that it can start, give up and report before it would be killed.
    return runAccessibilityReader(QStringLiteral("read-dialog.py"),
                                  {QStringLiteral("--timeout-ms"), QString::number(timeoutMs), title},
                                  timeoutMs + 15000);
}

} // namespace testsupport
