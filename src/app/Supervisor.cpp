#include "Supervisor.h"

#include "app/CommandLine.h"
#include "app/CrashNotice.h"
#include "app/platform/ProcessSetup.h"
#include "app/platform/SessionProcess.h"
#include "app/platform/TerminationWatch.h"
#include "app/SessionMain.h"
#include "app/SupervisorPolicy.h"
#include "core/Clock.h"
#include "core/ConfigLoader.h"
#include "core/ConfigLocation.h"
#include "core/SecurityEventLog.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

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
    QString configPath = configFromArguments(arguments);
    if (configPath.isEmpty())
        configPath = chooseDefaultConfigPath(executableDir(argv0), systemConfigPath(),
                                             [](const QString &path) { return QFile::exists(path); });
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

int showNotice(int argc, char **argv)
{
    QApplication app(argc, argv);
    termination::deliverTo([](const char *) { QCoreApplication::exit(1); });
    CrashNotice notice;
    notice.showFullScreen();
    return QApplication::exec();
}

} // namespace

int runSupervisor(int argc, char **argv)
{
    // Held here, so the named mutex stays while a crashed session is restarted.
    createInstanceMutex();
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

    std::deque<std::int64_t> crashTimesMs;
    for (;;) {
        if (termination::requested())
            return 0;
        const sessionprocess::ChildExit exit = sessionprocess::runSessionChild(
            argc, argv, [](long processId) { termination::forwardTo(processId); });
        termination::forwardTo(0);
        const bool stopping = termination::requested();
        const supervision::Action action =
            supervision::decide(exit, crashTimesMs, Clock::current().steadyMs(), stopping);
        if (action == supervision::Action::PassThrough)
            return int(exit.code);
        logCrash(candidateId, logPath, supervision::describe(exit));
        if (action == supervision::Action::GiveUp)
            return stopping ? 1 : showNotice(argc, argv);
    }
}
