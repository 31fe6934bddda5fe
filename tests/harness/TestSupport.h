#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DemoServer;

class QMessageBox;

namespace testsupport {

// Answers every message box that becomes the active modal widget while it lives, remembering the
// title and text of each; `button` picks the answer (default: the box's default or escape button).
class ModalAnswerer
{
public:
    explicit ModalAnswerer(std::function<void(QMessageBox *)> answer = {});
    ~ModalAnswerer();
    QStringList titles;
    QStringList texts;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

QString certsDir();
QString caCertificatePath();

// The demo tracker on a free loopback port, in this process. Fails the process if it cannot start.
std::unique_ptr<DemoServer> startDemoServer();

// A configuration that passes on this machine: HTTPS start page on the server, its host allowed,
// the test CA trusted, probes that a build machine trips over switched off.
QJsonObject baseConfig(const DemoServer &server);
// The same against a tracker at `base` ("https://localhost:PORT"), in a process of its own.
QJsonObject baseConfig(const QString &base);
QString writeJsonFile(const QString &fileName, const QJsonObject &object);
QString writeFile(const QString &fileName, const QByteArray &bytes);

// The lines of the security event log under the current (throw-away) HOME.
QList<QJsonObject> readLogEvents();
QStringList logTypes();
bool logHas(const QString &type);
int logCount(const QString &type);
// Kills the session child of `supervisorPid` with SIGSEGV and waits until the log, from line
// `logMark` on, holds the crash and a session started after it; whether it did in time.
bool crashSessionAndAwaitRestart(qint64 supervisorPid, qsizetype logMark, int timeoutMs = 60000);
// The details of the events of that type, oldest first.
QStringList logDetails(const QString &type);

// Spins the event loop until the predicate holds or the timeout passes.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs);

// Requests the server recorded for a path (exact match).
QList<QJsonObject> recordedRequests(const DemoServer &server, const QString &path);
// One request of our own through the server, so anything sent before it has been recorded; whether
// it was answered in time.
bool roundTrip(const DemoServer &server);

// The real executable under the test's display.
QString veltranaPath();

// Spins the event loop until the process has ended; whether it did in time.
bool waitForExit(QProcess &process, int timeoutMs);
// Kills the process if it still runs and waits for it to go; a supervising `veltrana`'s session
// process goes with it (it would outlive its supervisor).
void stopProcess(QProcess &process, int timeoutMs = 10000);

// Kills the process when the scope ends while it still runs, so a failed check does not leave the
// program running into the next test row.
struct Reaper
{
    QProcess &process;
    ~Reaper() { stopProcess(process); }
};

// A copy of /bin/sleep under a name of the test's choosing, started by the test (not by the program
// under test), so the scan has something to find. The scan is machine-wide: pick a name no other
// test uses.
class SleeperProcess
{
public:
    explicit SleeperProcess(const QString &name);
    ~SleeperProcess();
    SleeperProcess(const SleeperProcess &) = delete;
    SleeperProcess &operator=(const SleeperProcess &) = delete;
    bool start();

private:
    QString path;
    QProcess process;
};

// Linux: the session process that the supervising `veltrana` process `supervisorPid` runs (its
// windows carry that process id), waiting up to `timeoutMs` for it; 0 when there is none.
qint64 sessionProcessId(qint64 supervisorPid, int timeoutMs = 10000);
QString demoTrackerPath();
// Starts the demo tracker as a process of its own on a free loopback port, with the test
// certificates, and returns its base ("https://localhost:PORT"); empty when it did not come up.
// `readyFile` is where it writes its port.
QString startDemoTrackerProcess(QProcess &process, const QString &readyFile, int timeoutMs = 20000);
// Linux: the parent of process `pid` from /proc, 0 once it has gone.
qint64 parentProcessId(qint64 pid);
// Linux: the processes that hold this test's instance lock open ("pid comm, parent ppid"), so a
// start the lock would refuse can wait for them or say who they are.
QStringList instanceLockHolders();

// xdotool: activates the window with that exact title and types `key` until it is gone; true when
// it was seen and has gone.
bool answerWindow(const QString &title, const QString &key = QStringLiteral("Return"), int timeoutMs = 20000);
bool windowExists(const QString &title);
void runTool(const QString &program, const QStringList &arguments);

// AT-SPI (tests/harness/read-dialog.py, e2e only): waits for another program's dialog titled
// `title` and returns the texts of its labels, one per line (a message box: its text, then any
// informative text). A null string when no such dialog showed up in time. Leaves the dialog open.
QString readMessageBoxText(const QString &title, int timeoutMs = 20000);
// Runs the accessibility reader `script` of tests/harness (it is told this process's id to skip)
// with `arguments`, for at most `timeoutMs`; its output without the last line end, or a null string
// when it failed or found nothing.
QString runAccessibilityReader(const QString &script, const QStringList &arguments, int timeoutMs);

} // namespace testsupport
