#include "Supervisor.h"

#include "app/CommandLine.h"
#include "app/CrashNotice.h"
#include "app/platform/InstanceLock.h"
#include "app/platform/ProcessSetup.h"
#include "app/platform/SessionProcess.h"
#include "app/platform/TerminationWatch.h"
#include "app/QuietConsole.h"
#include "app/SessionMain.h"
#include "app/SupervisorPolicy.h"
#include "core/Clock.h"
#include "core/ConfigLoader.h"
#include "core/ConfigLocation.h"
#include "core/ExitCode.h"
#include "core/SecurityEventLog.h"
#include "core/SessionState.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

// The executable's directory, where the session also looks for its configuration first; there is
// no application object to ask.
QString executableDir(const char *argv0)
{
#ifdef Q_OS_LINUX
    const QString resolved = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!resolved.isEmpty())
        return QFileInfo(resolved).absolutePath();
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

// The log the session writes to, read from the configuration the session reads; a configuration
// that does not load stops the session at its start, before it logs anything.
QString sessionLogPath(const QStringList &arguments, const char *argv0)
{
    const QString configPath = configPathOrDefault(configFromArguments(arguments), executableDir(argv0));
    try {
        return SecurityEventLog::pathFor(loadConfig(configPath).securityLogPath);
    } catch (const std::exception &) {
        return SecurityEventLog::defaultPath();
    }
}

void logCrash(const QString &candidateId, const QString &logPath, const std::string &detail)
{
    SecurityEventLog log(candidateId, logPath);
    log.logEvent(EventType::SessionCrashed, QString::fromStdString(detail));
}

// The session's state between its processes: made before the first start, named to every child,
// removed once the session has really ended.
class StateHandoff
{
public:
    explicit StateHandoff(const QString &candidateId)
    {
        SessionState initial;
        initial.candidateId = candidateId;
        QString error;
        const std::optional<QString> created = sessionstate::createFile(initial, &error);
        if (!created) {
            // The session still runs; a restart then starts afresh, as it did before.
            std::fprintf(stderr, "veltrana: the session's state cannot be kept: %s\n", qPrintable(error));
            return;
        }
        path = *created;
        qputenv(sessionstate::fileVariable, QFile::encodeName(path));
    }
    ~StateHandoff()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    StateHandoff(const StateHandoff &) = delete;
    StateHandoff &operator=(const StateHandoff &) = delete;

    // What the state says; an unreadable file does not say the session ended (the restarted
    // session locks itself on it instead).
    bool sessionEnded() const
    {
        if (path.isEmpty())
            return false;
        const std::optional<SessionState> state = sessionstate::readFile(path, nullptr);
        return state && state->sessionEnded;
    }

    // The candidate the state names: the one a session asked for on screen wrote it there.
    QString keptCandidate() const
    {
        if (path.isEmpty())
            return QString();
        const std::optional<SessionState> state = sessionstate::readFile(path, nullptr);
        return state ? state->candidateId : QString();
    }

private:
    QString path;
};

// The heartbeat of the running session; the callbacks of the wait reach it here.
struct HeartbeatLog
{
    QString candidateId;
    QString logPath;
    supervision::HeartbeatWatch watch;
};
HeartbeatLog *heartbeatLog = nullptr;

void logUnresponsive(const std::string &detail)
{
    SecurityEventLog log(heartbeatLog->candidateId, heartbeatLog->logPath);
    log.logEvent(EventType::SessionUnresponsive, QString::fromStdString(detail));
}

void onSessionMessage(sessionprocess::Message message)
{
    if (message == sessionprocess::Message::Going) {
        heartbeatLog->watch.stop();
        return;
    }
    if (message != sessionprocess::Message::Heartbeat)
        return;
    if (const std::int64_t silence = heartbeatLog->watch.beat(Clock::current().steadyMs()))
        logUnresponsive(supervision::describeSilence(silence));
}

// Logged at the limit too, so a session that never answers again is still seen; it is not killed.
void onSessionIdle()
{
    if (heartbeatLog->watch.silencePassedLimit(Clock::current().steadyMs()))
        logUnresponsive(supervision::describeSilenceStart(supervision::heartbeatSilenceMs));
}

sessionprocess::ChildExit runWatchedChild(int argc, char **argv, const QString &candidateId,
                                          const QString &logPath)
{
    HeartbeatLog current{candidateId, logPath, {}};
    heartbeatLog = &current;
    sessionprocess::ChildWatch watch;
    watch.received = onSessionMessage;
    watch.idle = onSessionIdle;
    const sessionprocess::ChildExit exit = sessionprocess::runSessionChild(
        argc, argv, [](long processId) { termination::forwardTo(processId); }, &watch);
    heartbeatLog = nullptr;
    return exit;
}

int showNotice(char *program)
{
    // The session refused Qt's own options; the notice does not act on them either.
    ProgramOnlyArguments applicationArguments(program);
    QApplication app(applicationArguments.count(), applicationArguments.vector());
    termination::deliverTo([](const char *) { QCoreApplication::exit(exitStatus(ExitCode::Error)); });
    CrashNotice notice;
    notice.showFullScreen();
    return QApplication::exec();
}

} // namespace

int runSupervisor(int argc, char **argv)
{
    // The state file asks Qt for the runtime directory; its notice about one is kept quiet too.
    installQuietConsole();
    // Held here, so the named mutex stays while a crashed session is restarted.
    createInstanceMutex();
    instancelock::acquire();
    termination::install();
#ifdef Q_OS_WIN
    // Windows asks every process's windows at logoff; the session answers for itself, the
    // supervisor only gives it the time to end before the system may end both.
    termination::deliverTo([](const char *) { sessionprocess::awaitChild(10000); });
#endif
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    const QStringList arguments = argumentList(argc, argv);
    const QString candidateId = candidateFromArguments(arguments);
    const QString logPath = sessionLogPath(arguments, argv[0]);
    sessionprocess::setSessionEntry(runSession);
    const StateHandoff state(candidateId);

    std::deque<std::int64_t> crashTimesMs;
    for (;;) {
        if (termination::requested())
            return exitStatus(ExitCode::Success);
        // Without --candidate the session asks on screen, and its state names the answer.
        const QString before = candidateId.isEmpty() ? state.keptCandidate() : candidateId;
        const sessionprocess::ChildExit exit = runWatchedChild(argc, argv, before, logPath);
        termination::forwardTo(0);
        const QString current = candidateId.isEmpty() ? state.keptCandidate() : candidateId;
        const bool stopping = termination::requested();
        const supervision::Action action = supervision::decide(
            exit, crashTimesMs, Clock::current().steadyMs(), stopping, state.sessionEnded());
        if (action == supervision::Action::PassThrough)
            return int(exit.code);
        logCrash(current, logPath, supervision::describe(exit));
        if (action == supervision::Action::Finished)
            return exitStatus(ExitCode::Success);
        if (action == supervision::Action::GiveUp)
            return stopping ? exitStatus(ExitCode::Error) : showNotice(argv[0]);
    }
}
