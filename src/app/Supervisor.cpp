#include "Supervisor.h"

#include "app/CommandLine.h"
#include "app/CrashNotice.h"
#include "app/platform/InstanceLock.h"
#include "app/platform/ProcessSetup.h"
#include "app/platform/SessionProcess.h"
#include "app/platform/TerminationWatch.h"
#include "app/SessionMain.h"
#include "app/SupervisorPolicy.h"
#include "core/Clock.h"
#include "core/SecurityEventLog.h"

#include <QApplication>

namespace {

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void logCrash(const QString &candidateId, const std::string &detail)
{
    SecurityEventLog log(candidateId);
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
    instancelock::acquire();
    termination::install();
#ifdef Q_OS_WIN
    // Windows asks every process's windows at logoff; the session answers for itself, the
    // supervisor only gives it the time to end before the system may end both.
    termination::deliverTo([](const char *) { sessionprocess::awaitChild(10000); });
#endif
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    const QString candidateId = candidateFromArguments(argumentList(argc, argv));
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
        logCrash(candidateId, supervision::describe(exit));
        if (action == supervision::Action::GiveUp)
            return stopping ? 1 : showNotice(argc, argv);
    }
}
