#include "SessionMain.h"

#include "app/CandidateEntry.h"
#include "app/CommandLine.h"
#include "app/EngineEnvironment.h"
#include "app/platform/InstanceLock.h"
#include "app/platform/ProcessSetup.h"
#include "app/platform/TerminationWatch.h"
#ifdef Q_OS_LINUX
#include "app/platform/WaylandProbe.h"
#endif
#include "app/QuietConsole.h"
#include "app/SupervisorLink.h"
#include "browser/RenderingBackend.h"
#include "core/ConfigCheck.h"
#include "core/ConfigLoader.h"
#include "core/ConfigLocation.h"
#include "core/ExitCode.h"
#include "core/NetworkAccess.h"
#include "core/SecurityEventLog.h"
#include "core/SessionState.h"
#include "core/TlsTrust.h"
#include "session/MainWindow.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QThread>

#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Long enough for a loopback or LAN tracker to answer; short enough for a shutdown's grace period.
constexpr int terminationReportWaitMs = 3000;

void critical(const QString &title, const QString &text)
{
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

// Ends the running session on a termination request; before the session runs it only leaves the
// event loops (a startup box), and the startup path decides the exit code.
class TerminationRoute
{
public:
    void attach(MainWindow *running) { window = running; }
    bool requested() const { return arrived; }

    void onRequest(const char *reason)
    {
        if (arrived)
            return;
        arrived = true;
        cause = QString::fromUtf8(reason);
        if (!window) {
            // A startup box is the only loop that can be waiting now; leaving it ends the start.
            // With no loop running, exit() would instead make every later loop return at once,
            // the waits for the session's report among them.
            if (QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(exitStatus(ExitCode::Success));
            return;
        }
        endSession();
    }

    void endSession()
    {
        window->endSessionForTermination(terminationReportWaitMs, cause);
        QCoreApplication::exit(exitStatus(ExitCode::Success));
    }

private:
    MainWindow *window = nullptr;
    bool arrived = false;
    // What the request was ("SIGTERM"), told to the session when it ends one.
    QString cause;
};

// Where the supervisor keeps this session's state (empty: not supervised). Taken out of the
// environment, so nothing the session starts inherits it.
QString takeStatePath()
{
    const QString path = qEnvironmentVariable(sessionstate::fileVariable);
    qunsetenv(sessionstate::fileVariable);
    return path;
}

// The supervisor's heartbeat and its loss, for the running session. Once the supervisor has gone
// nothing restarts the session and nobody removes its state: the session does that at its end.
class SupervisedRun
{
public:
    SupervisedRun(MainWindow &window, QString statePath)
        : path(std::move(statePath)), link([&window] {
              window.eventLog().logEvent(EventType::SupervisorLost,
                                         QStringLiteral("the session goes on; nothing restarts it now"));
          })
    {
    }
    ~SupervisedRun()
    {
        link.stop();
        if (link.supervisorLost() && !path.isEmpty())
            QFile::remove(path);
    }
    SupervisedRun(const SupervisedRun &) = delete;
    SupervisedRun &operator=(const SupervisedRun &) = delete;

private:
    QString path;
    SupervisorLink link;
};

// The candidate of a restarted session, kept by the supervisor's state; empty when none is kept yet.
QString keptCandidate(const QString &statePath)
{
    if (statePath.isEmpty())
        return QString();
    const std::optional<SessionState> state = sessionstate::readFile(statePath, nullptr);
    return state ? state->candidateId : QString();
}

// The state as the supervisor makes it when its command line names no candidate: the entry's
// identifier has yet to be written into it. Anything else that does not read stays as it is, so the
// session locks on it.
bool stateAwaitsCandidate(const QString &statePath)
{
    if (statePath.isEmpty())
        return false;
    QFile file(statePath);
    return file.open(QIODevice::ReadOnly) &&
           file.read(sessionstate::maxFileBytes + 1) == sessionstate::serialize(SessionState());
}

// The configuration, or why it does not load: read once, since whether it asks for the entry is
// decided before the session starts.
struct ReadConfig
{
    std::optional<AppConfig> config;
    std::string error;
};

ReadConfig readConfig(const QString &configPath)
{
    ReadConfig read;
    try {
        read.config = loadConfig(configPath);
    } catch (const std::exception &exception) {
        read.error = exception.what();
    }
    return read;
}

// Linux: sets QT_QPA_PLATFORM to the platform chosen for this display; empty elsewhere.
engineenv::PlatformChoice selectDisplayPlatform()
{
#ifdef Q_OS_LINUX
    engineenv::DisplayFacts facts;
    facts.requested = qEnvironmentVariable("QT_QPA_PLATFORM");
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    facts.x11Display = qEnvironmentVariable("DISPLAY");
    const bool waylandAsked = !facts.waylandDisplay.isEmpty() ||
                              facts.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    if (facts.requested.trimmed().isEmpty() && waylandAsked) {
        const WaylandOffer offer = probeWaylandCompositor(facts.waylandDisplay.toLocal8Bit().constData());
        facts.compositorAnswers = offer.answers;
        facts.compositorHasShell = offer.shell;
        facts.compositorInhibitsShortcuts = offer.shortcutsInhibit;
    }
    const engineenv::PlatformChoice choice = engineenv::choosePlatform(facts);
    qputenv("QT_QPA_PLATFORM", choice.platform.toLatin1());
    return choice;
#else
    return {};
#endif
}

} // namespace

int runSession(int argc, char **argv)
{
    const QString statePath = takeStatePath();
    termination::install();
    installQuietConsole();
    const QStringList arguments = argumentList(argc, argv);
    const engineenv::Privilege privilege = engineenv::currentPrivilege();
    const QStringList refusedArguments = refusedOptions(arguments, privilege);
    const engineenv::Outcome environment = engineenv::prepareProcessEnvironment(privilege);
    const engineenv::PlatformChoice displayPlatform = selectDisplayPlatform();
    raiseProcessPriority();
    createInstanceMutex();

    // Qt would act on its own options (another platform, plugin path or style) as it is built.
    ProgramOnlyArguments applicationArguments(argv[0]);
    QApplication app(applicationArguments.count(), applicationArguments.vector());
    QApplication::setApplicationName(QStringLiteral("Veltrana"));
    QApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    TerminationRoute termination;
    termination::deliverTo([&termination](const char *reason) { termination.onRequest(reason); });

    const QString iconPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app.ico"));
    if (QFile::exists(iconPath))
        QApplication::setWindowIcon(QIcon(iconPath));

    if (!refusedArguments.isEmpty()) {
        critical(QStringLiteral("Startup error"), optionRefusalText(refusedArguments));
        return exitStatus(ExitCode::Error);
    }
    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    parser.process(arguments);

    const QString configPath =
        configPathOrDefault(parser.value(options.config), QCoreApplication::applicationDirPath());

    ReadConfig read = readConfig(configPath);
    QString candidateId = parser.value(options.candidate).trimmed();
    // A restarted session goes on for the candidate its first process was started for. A file that
    // does not load asks for nothing here: its error is not the one a missing --candidate gives.
    const bool askCandidate =
        candidateId.isEmpty() && (parser.isSet(askCandidateOption()) || !keptCandidate(statePath).isEmpty() ||
                                  (read.config && read.config->askCandidate));
    if (candidateId.isEmpty() && !askCandidate) {
        critical(QStringLiteral("Startup error"), QStringLiteral("--candidate is required"));
        return exitStatus(ExitCode::CandidateRefused);
    }
    if (QString refusal; !candidateIdAccepted(candidateId, &refusal)) {
        critical(QStringLiteral("Startup error"), refusal);
        return exitStatus(ExitCode::CandidateRefused);
    }
    if (!environment.refused.isEmpty()) {
        critical(QStringLiteral("Startup error"), engineenv::refusalText(environment.refused));
        return exitStatus(ExitCode::Error);
    }
    // A virtual or headless display shows the session somewhere else, or nowhere.
    if (!engineenv::platformAdmitted(QGuiApplication::platformName())) {
        critical(QStringLiteral("Security requirement failed"),
                 QStringLiteral("Display platform not allowed: %1").arg(QGuiApplication::platformName()));
        return exitStatus(ExitCode::RequirementFailed);
    }

    try {
        if (!read.config)
            throw std::runtime_error(read.error);
        AppConfig config = std::move(*read.config);
        const bool logPathConfigured = !config.securityLogPath.isEmpty();
        const QString logPath = SecurityEventLog::pathFor(config.securityLogPath);
        // The environment can only ask for this, never lift it: the kiosk session sets it.
        const bool singleInstance =
            config.singleInstance || qEnvironmentVariableIntValue("VELTRANA_SINGLE_INSTANCE") == 1;
        if (singleInstance && instancelock::anotherInstanceRunning())
            throw std::runtime_error("Veltrana is already running for this user.");
        // A start page the filter refuses would leave a blank window with no word of why.
        if (QString refusal; !configcheck::startUrlAccepted(config.startUrl, config.allowedHosts, &refusal))
            throw std::runtime_error(refusal.toStdString());
        if (!candidateId.isEmpty() && !candidateMatchesPattern(candidateId, config.candidateIdPattern)) {
            critical(QStringLiteral("Startup error"),
                     QStringLiteral("--candidate does not match candidateIdPattern"));
            return exitStatus(ExitCode::CandidateRefused);
        }
        if (askCandidate) {
            candidateId = keptCandidate(statePath);
            if (candidateId.isEmpty()) {
                const bool fillState = stateAwaitsCandidate(statePath);
                candidateId = CandidateEntry::ask(config.candidateIdPattern);
                // Closed without an identifier, or asked to end: no session, nothing to report.
                if (candidateId.isEmpty() || termination.requested())
                    return exitStatus(ExitCode::Success);
                SessionState named;
                named.candidateId = candidateId;
                QString stateError;
                if (fillState && !sessionstate::writeFile(statePath, named, &stateError))
                    throw std::runtime_error(QStringLiteral("The session's state cannot be kept: %1")
                                                 .arg(stateError)
                                                 .toStdString());
            }
        }
        // Before the first web object: the engine reads its switches once.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                engineenv::chromiumFlags() + ' ' +
                    engineenv::hostRuleFlags(config.allowedHosts, config.resourceHosts));
        // Loading the TLS backend makes this read the slowest step before the window, so it runs
        // beside the scene-graph probe. A bad file still stops the start before the window exists;
        // the certificates join the TLS configuration once the first page is loading.
        std::future<QList<QSslCertificate>> trustRead =
            std::async(std::launch::async, readTrustedCaCertificates, config.trustedCaCertificates);
        rendering::chooseSceneGraphBackend();
        network::trustBeforeFirstRequest(trustRead.get());
        // Parsed once: a key file that does not hold a key stops the start here.
        std::shared_ptr<const UpdateSignatureKey> signingKey;
        if (!config.updateSigningKeyPath.isEmpty())
            signingKey = loadUpdateSigningKey(config.updateSigningKeyPath);
        QString error;
        int result = exitStatus(ExitCode::Success);
        {
            MainWindow window(std::move(config), candidateId, std::move(signingKey));
            if (!statePath.isEmpty())
                window.keepStateIn(statePath);
            // The operator named where the events must go: a session whose events could go nowhere
            // does not start.
            if (logPathConfigured && !window.eventLog().isOpen())
                throw std::runtime_error(
                    QStringLiteral("Cannot write the security event log: %1").arg(logPath).toStdString());
            if (!window.startSecureSession(&error)) {
                critical(QStringLiteral("Security requirement failed"), error);
                return exitStatus(ExitCode::RequirementFailed);
            }
            const SupervisedRun supervised(window, statePath);
            if (!displayPlatform.platform.isEmpty())
                window.eventLog().logEvent(EventType::DisplayPlatformSelected, displayPlatform.platform +
                                                                                   QStringLiteral(": ") +
                                                                                   displayPlatform.reason);
            // Only root may run the engine unsandboxed (it cannot sandbox there); the log says so.
            if (!environment.sandboxDisabledBy.isEmpty())
                window.eventLog().logEvent(EventType::RendererSandboxDisabled, environment.sandboxDisabledBy);
            printSessionStartLine(logPath);
            termination.attach(&window);
            // A request that came while the session was starting found no session to end yet.
            if (termination.requested())
                termination.endSession();
            else
                result = QApplication::exec();
            termination.attach(nullptr);
            // Popups closed at the very end are still waiting for their deferred deletion; they
            // share the window's profile and must go first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return result;
    } catch (const std::exception &exception) {
        critical(QStringLiteral("Startup error"), QString::fromUtf8(exception.what()));
        return exitStatus(ExitCode::Error);
    }
}
