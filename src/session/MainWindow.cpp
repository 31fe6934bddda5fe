#include "session/MainWindow.h"
#include "session/AccessibleRoles.h"
#include "session/CompanionLauncher.h"
#include "session/EnvironmentGuard.h"
#include "session/ExamLock.h"
#include "session/FocusLossWatch.h"
#include "session/ProblemWindows.h"
#include "session/ReadAloud.h"
#include "session/ScreenHold.h"
#include "session/SessionBox.h"
#include "session/SessionCommands.h"
#include "session/SessionContext.h"
#include "session/SessionEnd.h"
#include "session/SessionInputFilter.h"
#include "session/SessionLayers.h"
#include "session/SessionPage.h"
#include "session/SessionResume.h"
#include "session/SessionStateKeeper.h"
#include "session/SessionToolbar.h"
#include "session/SessionTray.h"
#include "session/SessionZoom.h"
#include "session/SignInHandler.h"
#include "session/UpdateFlow.h"

#include "browser/SecurePage.h"
#include "browser/ToolbarOverlay.h"
#include "core/Clock.h"
#include "core/FirstPage.h"
#include "core/SessionState.h"
#include "core/StoredSettings.h"
#include "integrity/ClipboardIsolation.h"
#include "pomodoro/FocusOverlay.h"
#include "pomodoro/PomodoroTray.h"
#include "problems/InfoOverlay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

constexpr int layersAtTheLatestMs = 250;
// The tray icon registers with the desktop synchronously, on the thread the engine navigates on: it
// waits for the first page, unless a tray message or a page that never finishes brings it sooner.
constexpr int trayAfterPageMs = 1000, trayAtTheLatestMs = 3000;

} // namespace

MainWindow::MainWindow(AppConfig sessionConfig, QString candidate,
                       std::shared_ptr<const UpdateSignatureKey> loadedSigningKey)
    : QMainWindow(nullptr), config(std::move(sessionConfig)), candidateId(std::move(candidate)),
      securityLog(candidateId, SecurityEventLog::pathFor(config.securityLogPath))
{
    installAccessibleRoles();
    installReadablePalette();

    setWindowTitle(QStringLiteral("Secure Assessment"));
    setContextMenuPolicy(Qt::NoContextMenu);

    components = new QObject(this);
    context = new SessionContext(
        [this](EventType type, const QString &detail) { securityLog.logEvent(type, detail); }, this);
    buildPage();
    buildComponents(std::move(loadedSigningKey));

    // Queued: these arrive from inside the platform's update of its screen list, and a lock's box
    // opened there would run an event loop in which the next change is handled half-way through
    // this one, leaving the platform with a screen it has already deleted.
    connect(
        qApp, &QGuiApplication::screenAdded, this, [this] { guard->runSecurityChecks(); },
        Qt::QueuedConnection);
    connect(
        qApp, &QGuiApplication::screenRemoved, this, [this] { guard->runSecurityChecks(); },
        Qt::QueuedConnection);

    input = part<SessionInputFilter>(this, *sessionToolbar, *zoom, *sessionShortcuts, securityLog,
                                     [this] { return sessionOver(); });
    qApp->installEventFilter(input);
}

void MainWindow::buildPage()
{
    const SessionPage built = buildSessionPage(this, config, candidateId, context->pages());
    view = built.view;
    profile = built.profile;
    page = built.page;
    setCentralWidget(view);

    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (focusOverlay)
            focusOverlay->resetPageTimer();
        if (remembersLastUrl(config))
            storedsettings::setLastUrl(url.toString(), lastUrlScope(config, candidateId));
    });
}

void MainWindow::buildComponents(std::shared_ptr<const UpdateSignatureKey> updateSigningKey)
{
    const auto run = [this](SessionCommand command) {
        commands.run(command);
    };
    const bool readsAloud = config.enableReadAloud;
    sessionShortcuts =
        part<SessionShortcuts>(context->shortcuts(), run, [readsAloud](SessionCommand command) {
            return command != SessionCommand::ReadAloud || readsAloud;
        });
    zoom = part<SessionZoom>(config.allowZoom);
    if (readsAloud) {
        readAloud = new ReadAloud(view, this);
        connect(readAloud, &ReadAloud::unavailable, this, [this](const QString &text) {
            // A box, not a tray message: a kiosk has no tray to show one. Queued, as it
            // may come from inside the speech engine's signal.
            QTimer::singleShot(0, this, [this, text] {
                showSessionBox(this, QMessageBox::Warning, QStringLiteral("Read aloud"), text);
            });
        });
    }
    clipboardIsolation = part<ClipboardIsolation>(config.clipboardPolicy, securityLog);
    guard = part<EnvironmentGuard>(config, this, view, securityLog);

    signInHandler = part<SignInHandler>(page, this, securityLog);
    connect(page, &QWebEnginePage::authenticationRequired, signInHandler,
            &SignInHandler::onAuthenticationRequired);

    examLockComponent = part<ExamLock>(config, securityLog);
    connect(examLockComponent, &ExamLock::trayMessage, this, &MainWindow::showTrayMessage);
    // Each change of the session's state is on record before it shows.
    connect(examLockComponent, &ExamLock::lockChanged, this, &MainWindow::saveState);
    connect(guard, &EnvironmentGuard::locking, this, &MainWindow::saveState);

    sessionEndComponent = part<SessionEnd>(config, *examLockComponent, this, page, securityLog);
    connect(sessionEndComponent, &SessionEnd::ending, this, [this] {
        sessionEndedState = true;
        saveState();
    });
    connect(sessionEndComponent, &SessionEnd::ended, this, [this] {
        stopSession();
        sessionShortcuts->removeHook();
        clipboardIsolation->end();
        // The session's pages go with it; the companion windows stay until the candidate closes them.
        context->pages().closePageOpenedPopups();
        if (QWidget *problemPopup = problemWindowsComponent->problemWindow())
            problemPopup->close();
        screenHold->releaseDesktopPin();
    });

    companionLauncher = part<CompanionLauncher>(config, context->pages(), this, page, profile);
    screenHold =
        part<ScreenHold>(this, context->pages(), *sessionEndComponent, *companionLauncher, securityLog);
    focusLoss = part<FocusLossWatch>(*sessionEndComponent, securityLog, [this] { saveState(); });
    screenHold->onForeignWindowPushedBack = [this] {
        focusLoss->foreignWindowPushedBack();
    };

    layers = new SessionLayers(config, candidateId, view, this);
    focusOverlay = layers->focusOverlay();
    if (focusOverlay)
        connect(focusOverlay, &FocusOverlay::phaseChanged, this, &MainWindow::onPomodoroPhaseChanged);

    sessionToolbar = part<SessionToolbar>(config, view, focusOverlay, run);
    layers->addToolbar(sessionToolbar->overlay());
    buildPanelsAndUpdates(std::move(updateSigningKey));
    // Built hidden: the desktop learns of it once the first page has come.
    tray =
        part<SessionTray>(this, sessionShortcuts->buildTrayMenu(), [this] { commands.bringWindowForward(); });
    const auto trayLater = [this] {
        QTimer::singleShot(trayAfterPageMs, this, &MainWindow::showTray);
    };
    connect(page, &QWebEnginePage::loadFinished, this, trayLater, Qt::SingleShotConnection);
    commands = {this,
                view,
                sessionEndComponent,
                companionLauncher,
                problemWindowsComponent,
                updateFlowComponent,
                layers->infoOverlay(),
                readAloud,
                sessionToolbar};
}

void MainWindow::buildPanelsAndUpdates(std::shared_ptr<const UpdateSignatureKey> updateSigningKey)
{
    problemWindowsComponent =
        part<ProblemWindows>(config, context->pages(), this, page, profile, layers->infoOverlay());
    updateFlowComponent =
        part<UpdateFlow>(config, *examLockComponent, this, securityLog, std::move(updateSigningKey));
    connect(updateFlowComponent, &UpdateFlow::trayMessage, this, &MainWindow::showTrayMessage);
    connect(updateFlowComponent, &UpdateFlow::installLaunched, sessionEndComponent,
            &SessionEnd::allowCloseForInstaller);
    connect(sessionEndComponent, &SessionEnd::ending, updateFlowComponent, &UpdateFlow::shutDown);
}

const QTimer &MainWindow::watermarkRefreshTimer() const
{
    return layers->watermarkRefreshTimer();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(input);
    // The pages' sink writes to the log, a member, which goes before the window's children; the
    // context's hook runs commands on this window.
    delete context;
    context = nullptr;
    screenHold->releaseDesktopPin();
    // The profile is the view's first child and would otherwise die before the page that uses it.
    delete page;
    page = nullptr;
    // The components refer to the log and the configuration, members that go once this body ends.
    delete components;
}

void MainWindow::endSessionForTermination(int reportWaitMs, const QString &cause)
{
    sessionEndComponent->endSessionForTermination(reportWaitMs, cause);
}

bool MainWindow::sessionOver() const
{
    return sessionEndComponent && sessionEndComponent->hasEnded();
}

void MainWindow::setVisible(bool visible)
{
    if (visible && sessionOver())
        return;
    QMainWindow::setVisible(visible);
}

void MainWindow::stopSession()
{
    guard->stop();
    examLockComponent->stop();
    layers->stop();
    problemWindowsComponent->stop();
    updateFlowComponent->shutDown();
    sessionToolbar->stop();
    tray->hide();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    sessionEndComponent->handleClose(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (layers)
        layers->viewResized();
}

void MainWindow::showTray()
{
    // An ended session gets no icon: its menu could only bring the window back.
    if (!sessionOver())
        tray->show();
}

void MainWindow::showTrayMessage(const QString &title, const QString &text)
{
    showTray();
    tray->showMessage(title, text);
}

void MainWindow::onPomodoroPhaseChanged(bool onBreak)
{
    SessionRecord &record = sessionEndComponent->record();
    if (onBreak)
        ++record.pomodoroWorkIntervals;
    else
        ++record.pomodoroBreakIntervals;
    saveState();
    showTrayMessage(pomodorotray::notificationTitle(), pomodorotray::phaseMessage(onBreak));
    securityLog.logEvent(EventType::PomodoroPhaseChanged, pomodorotray::phaseDetail(onBreak));
}

void MainWindow::keepStateIn(const QString &statePath)
{
    stateKeeper = part<SessionStateKeeper>(statePath);
}

void MainWindow::saveState()
{
    // Until the start has taken the kept state over, this process's own would replace it.
    if (stateKeeper && sessionEndComponent->record().sessionStartedAt.isValid())
        stateKeeper->save(sessionresume::stateOf(candidateId, sessionEndComponent->record(), *guard,
                                                 *examLockComponent, sessionEndedState));
}

bool MainWindow::startSecureSession(QString *error)
{
    // A restart resumes its session: the same record, and a lock it had stays, with no new way
    // out (the requirements that would now refuse the start lock it instead).
    QString resumeLockReason;
    const std::optional<SessionState> resumed =
        sessionresume::stateToResume(stateKeeper, candidateId, &resumeLockReason);
    if (resumed) {
        if (!resumed->sessionLocked && resumeLockReason.isEmpty())
            guard->evaluateRequirements(&resumeLockReason);
        sessionresume::apply(*resumed, sessionEndComponent->record(), *examLockComponent, *guard);
        if (!resumeLockReason.isEmpty())
            guard->resumeLock(resumeLockReason, false);
        saveState();
    } else if (!guard->evaluateRequirements(error)) {
        return false;
    }

    // Until the first page is asked for, the view holds nothing to mark or time; the layers join it
    // once the load runs, so their first paint does not hold the load up.
    layers->setShown(false);
    // A Wayland compositor may show the window at the size it asks for before it grants full screen
    // (cage does): the screen's size from the first frame on.
    if (QGuiApplication::platformName() == QLatin1String("wayland") && screen())
        resize(screen()->size());
    showFullScreen();
    QCoreApplication::processEvents();
    // Under some X11 window managers the first request is lost while the web view's native
    // window is still being created; asking again once it exists is harmless elsewhere.
    showFullScreen();

    if (!screenHold->applyCaptureProtection(config.excludeFromCapture, error)) {
        hide();
        return false;
    }

    if (!sessionShortcuts->installHook()) {
        if (error)
            *error = QStringLiteral("Could not install the keyboard restriction hook.");
        hide();
        return false;
    }
    sessionShortcuts->registerAll();
    screenHold->pinToEveryDesktop();
    // Before the first page: nothing copied before the session is there to paste.
    clipboardIsolation->start();

    const bool remembers = remembersLastUrl(config);
    const QString storedLastUrl =
        remembers ? storedsettings::lastUrl(lastUrlScope(config, candidateId)) : QString();
    const QUrl firstPage = chooseFirstPage(config.startUrl, config.allowedHosts, remembers, storedLastUrl);
    // On record before it is logged: a process killed right after the line resumes this session.
    if (!resumed) {
        SessionRecord &record = sessionEndComponent->record();
        record.sessionStartedAt = Clock::current().utcNow();
        record.urlAtStart = firstPage.toString();
        saveState();
    }
    securityLog.logEvent(EventType::SecureSessionStarted);
    // Keys the window manager holds still reach it; the other defences have to cover them.
    for (const std::string &combination : sessionShortcuts->unavailableCombinations())
        securityLog.logEvent(EventType::KeyboardGrabUnavailable, QString::fromStdString(combination));
    if (clipboardIsolation->unavailable())
        securityLog.logEvent(EventType::ClipboardIsolationUnavailable, QGuiApplication::platformName());
    // The load starts as soon as the session is sure to run; the rest is done while the page is
    // fetched and its renderer starts.
    view->load(firstPage);
    // The layers come with the load's start, once the engine has sent the request: the page has no
    // pixels before that (its response and its renderer come later still).
    const auto showLayers = [this] {
        layers->setShown(true);
    };
    connect(page, &QWebEnginePage::loadStarted, this, showLayers, Qt::SingleShotConnection);
    // A first page the filter refuses never starts loading.
    QTimer::singleShot(layersAtTheLatestMs, this, showLayers);
    QTimer::singleShot(trayAtTheLatestMs, this, &MainWindow::showTray);

    guard->startScanning();
    layers->start();

    examLockComponent->start();
    problemWindowsComponent->start();
    updateFlowComponent->start();
    // The lock's box once the session runs: it opens its own event loop.
    if (guard->isLocked())
        QTimer::singleShot(0, guard, &EnvironmentGuard::showLockBox);
    return true;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        screenHold->windowStateChanged(event);
    if (input)
        input->windowEventHandled(event);
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::UpdateRequest && input)
        input->windowEventHandled(event);
    return handled;
}
