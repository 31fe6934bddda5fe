#include "session/MainWindow.h"
#include "session/CompanionLauncher.h"
#include "session/EnvironmentGuard.h"
#include "session/ExamLock.h"
#include "session/ProblemWindows.h"
#include "session/ScreenHold.h"
#include "session/SessionBox.h"
#include "session/SessionEnd.h"
#include "session/SessionToolbar.h"
#include "session/SessionTray.h"
#include "session/SignInHandler.h"
#include "session/UpdateFlow.h"

#include "browser/RequestAttestation.h"
#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "browser/ToolbarOverlay.h"
#include "core/Clock.h"
#include "core/FirstPage.h"
#include "core/StoredSettings.h"
#include "focus/FocusOverlay.h"
#include "focus/FocusTray.h"
#include "integrity/ApplicationKeyFilter.h"
#include "integrity/WatermarkOverlay.h"
#include "problems/InfoOverlay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

MainWindow::MainWindow(AppConfig sessionConfig, QString candidate,
                       std::shared_ptr<const UpdateSignatureKey> updateSigningKey)
    : QMainWindow(nullptr), config(std::move(sessionConfig)), candidateId(std::move(candidate)),
      securityLog(candidateId)
{
    qRegisterMetaType<Qt::ApplicationState>("Qt::ApplicationState");

    setWindowTitle(QStringLiteral("Secure Assessment"));
    setContextMenuPolicy(Qt::NoContextMenu);

    setNavigationBlockedHandler(
        [this](const QUrl &url) { securityLog.logEvent(EventType::NavigationBlocked, url.toString()); });
    setPageEventHandler(
        [this](EventType type, const QString &detail) { securityLog.logEvent(type, detail); });

    buildPage();
    buildComponents(std::move(updateSigningKey));

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::onApplicationStateChanged);
    // Precise, like the focus tick, so the two one-second clocks keep sharing a frame.
    watermarkTimer.setTimerType(Qt::PreciseTimer);
    connect(&watermarkTimer, &QTimer::timeout, this, [this] {
        if (watermark) {
            watermark->refresh();
            // Above the page again, and still below the other overlays.
            restackOverlays();
        }
    });
    connect(qApp, &QGuiApplication::screenAdded, this, [this] { guard->runSecurityChecks(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { guard->runSecurityChecks(); });

    qApp->installEventFilter(this);
}

void MainWindow::buildPage()
{
    view = new QWebEngineView(this);
    view->setObjectName(QStringLiteral("sessionView"));
    profile = new QWebEngineProfile(QStringLiteral("Veltrana"), view);
    page = new SecurePage(profile, config.allowedHosts, view);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    setCentralWidget(view);

    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setSpellCheckEnabled(false);

    if (config.sendIntegrityHeaders)
        profile->setUrlRequestInterceptor(
            new RequestAttestation(config.allowedHosts, config.configSha256, profile));

    connect(profile, &QWebEngineProfile::downloadRequested, this, &MainWindow::blockDownloads);
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (focusOverlay)
            focusOverlay->resetPageTimer();
        if (config.rememberLastUrl) {
            storedsettings::setLastUrl(url.toString());
        }
    });
}

void MainWindow::buildComponents(std::shared_ptr<const UpdateSignatureKey> updateSigningKey)
{
    const auto run = [this](SessionCommand command) {
        runCommand(command);
    };
    sessionShortcuts = std::make_unique<SessionShortcuts>(run);
    guard = std::make_unique<EnvironmentGuard>(config, this, view, securityLog);

    signInHandler = std::make_unique<SignInHandler>(page, this, securityLog);
    connect(page, &QWebEnginePage::authenticationRequired, signInHandler.get(),
            &SignInHandler::onAuthenticationRequired);

    examLockComponent = std::make_unique<ExamLock>(config, securityLog);
    connect(examLockComponent.get(), &ExamLock::trayMessage, this, &MainWindow::showTrayMessage);

    updateFlowComponent = std::make_unique<UpdateFlow>(config, *examLockComponent, this, securityLog,
                                                       std::move(updateSigningKey));
    connect(updateFlowComponent.get(), &UpdateFlow::trayMessage, this, &MainWindow::showTrayMessage);

    sessionEndComponent = std::make_unique<SessionEnd>(config, *examLockComponent, this, page, securityLog);
    connect(updateFlowComponent.get(), &UpdateFlow::installLaunched, sessionEndComponent.get(),
            &SessionEnd::allowCloseForInstaller);
    connect(sessionEndComponent.get(), &SessionEnd::ending, updateFlowComponent.get(), &UpdateFlow::shutDown);
    connect(sessionEndComponent.get(), &SessionEnd::ended, this, [this] {
        sessionShortcuts->removeHook();
        // The session's pages go with it; the companion windows stay until the candidate closes them.
        closePageOpenedPopups();
        if (QWidget *problemPopup = problemWindowsComponent->problemWindow())
            problemPopup->close();
        screenHold->releaseDesktopPin();
    });

    companionLauncher = std::make_unique<CompanionLauncher>(config, this, page, profile);
    screenHold = std::make_unique<ScreenHold>(this, *sessionEndComponent, *companionLauncher, securityLog);

    if (config.enableWatermark) {
        watermark = new WatermarkOverlay(candidateId, view);
        watermark->setObjectName(QStringLiteral("watermark"));
        watermark->setGeometry(view->rect());
        watermark->raise();
    }

    if (config.enablePomodoro) {
        focusOverlay = new FocusOverlay(config.pomodoroWorkMinutes, config.pomodoroBreakMinutes, view);
        focusOverlay->setObjectName(QStringLiteral("focusOverlay"));
        focusOverlay->setGeometry(view->rect());
        focusOverlay->raise();
        connect(focusOverlay, &FocusOverlay::phaseChanged, this, &MainWindow::onPomodoroPhaseChanged);
    }

    QUrl trackerBase = config.focusSessionEndpoint;
    trackerBase.setPath(QString());
    trackerBase.setQuery(QString());
    infoOverlay = new InfoOverlay(view, trackerBase.toString(), config.trackerApiToken);
    infoOverlay->setObjectName(QStringLiteral("infoOverlay"));
    problemWindowsComponent = std::make_unique<ProblemWindows>(config, this, page, profile, infoOverlay);

    tray = std::make_unique<SessionTray>(this, sessionShortcuts->buildTrayMenu(),
                                         [this] { bringWindowForward(); });
    sessionToolbar = std::make_unique<SessionToolbar>(config, view, focusOverlay, run);
}

MainWindow::~MainWindow()
{
    // The page dies with the view; the process-wide handler must not outlive the log it writes to.
    setNavigationBlockedHandler({});
    setPageEventHandler({});
    setPopupWindowHandler({});
    qApp->removeEventFilter(this);
    screenHold->releaseDesktopPin();
    // The profile is the view's first child and would otherwise die before the page that uses it.
    delete page;
    page = nullptr;
}

void MainWindow::runCommand(SessionCommand command)
{
    switch (command) {
    case SessionCommand::ShowWindow:
        bringWindowForward();
        return;
    case SessionCommand::ChatGpt:
        companionLauncher->openChatGpt();
        return;
    case SessionCommand::ProblemPalette:
        problemWindowsComponent->openLeetCodePalette();
        return;
    case SessionCommand::Playlist:
        companionLauncher->openPlaylist();
        return;
    case SessionCommand::Tile:
        companionLauncher->tileWithChatGpt();
        return;
    case SessionCommand::CheckForUpdates:
        updateFlowComponent->checkForUpdates(true);
        return;
    case SessionCommand::EndSession:
        requestEndSession();
        return;
    case SessionCommand::Reload:
        if (view)
            view->reload();
        return;
    case SessionCommand::ToggleInfo:
        if (infoOverlay)
            infoOverlay->toggle();
        return;
    }
}

void MainWindow::requestEndSession()
{
    sessionEndComponent->requestEndSession();
}

void MainWindow::endSessionForTermination(int reportWaitMs)
{
    sessionEndComponent->endSessionForTermination(reportWaitMs);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    sessionEndComponent->handleClose(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!view)
        return;
    if (watermark)
        watermark->setGeometry(view->rect());
    if (focusOverlay)
        focusOverlay->setGeometry(view->rect());
    ToolbarOverlay *toolbarOverlay = sessionToolbar ? sessionToolbar->overlay() : nullptr;
    if (toolbarOverlay)
        toolbarOverlay->setGeometry(0, 0, view->width(), toolbarOverlay->height());
    if (infoOverlay) {
        const int toolbarHeight = toolbarOverlay ? toolbarOverlay->height() : 0;
        infoOverlay->move(view->width() - infoOverlay->width() - 16, toolbarHeight + 16);
    }
    restackOverlays();
}

QList<QWidget *> MainWindow::overlayOrder() const
{
    QList<QWidget *> order;
    for (QWidget *overlay : {static_cast<QWidget *>(watermark), static_cast<QWidget *>(focusOverlay),
                             sessionToolbar ? static_cast<QWidget *>(sessionToolbar->overlay()) : nullptr,
                             static_cast<QWidget *>(infoOverlay)}) {
        if (overlay)
            order.append(overlay);
    }
    return order;
}

bool MainWindow::overlaysInOrder() const
{
    // The view's children are kept in stacking order, bottom first.
    const QList<QWidget *> order = overlayOrder();
    QList<QWidget *> top;
    const QObjectList &children = view->children();
    for (auto child = children.crbegin(); child != children.crend() && top.size() < order.size(); ++child) {
        if ((*child)->isWidgetType())
            top.prepend(static_cast<QWidget *>(*child));
    }
    return top == order;
}

void MainWindow::restackOverlays()
{
    // Raising an overlay repaints all of it, so only an order that went wrong is mended.
    if (overlaysInOrder())
        return;
    // Bottom to top, all above the page; each raise puts that overlay above the ones before it.
    for (QWidget *overlay : overlayOrder())
        overlay->raise();
}

void MainWindow::showTrayMessage(const QString &title, const QString &text)
{
    if (tray)
        tray->showMessage(title, text);
}

void MainWindow::bringWindowForward()
{
    show();
    raise();
    activateWindow();
}

void MainWindow::onPomodoroPhaseChanged(bool onBreak)
{
    SessionRecord &record = sessionEndComponent->record();
    if (onBreak)
        ++record.pomodoroWorkIntervals;
    else
        ++record.pomodoroBreakIntervals;
    showTrayMessage(focustray::notificationTitle(), focustray::phaseMessage(onBreak));
    securityLog.logEvent(EventType::PomodoroPhaseChanged, focustray::phaseDetail(onBreak));
}

void MainWindow::blockDownloads(QWebEngineDownloadRequest *request)
{
    securityLog.logEvent(EventType::DownloadBlocked, request->url().toString());
    request->cancel();
}

void MainWindow::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        return;
    ++sessionEndComponent->record().focusLostCount;
    securityLog.logEvent(EventType::FocusLost, QString::number(int(state)));
}

bool MainWindow::startSecureSession(QString *error)
{
    if (!guard->evaluateRequirements(error))
        return false;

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

    securityLog.logEvent(EventType::SecureSessionStarted);
    // Keys the window manager holds still reach it; the other defences have to cover them.
    for (const std::string &combination : sessionShortcuts->unavailableCombinations())
        securityLog.logEvent(EventType::KeyboardGrabUnavailable, QString::fromStdString(combination));
    SessionRecord &record = sessionEndComponent->record();
    record.sessionStartedAt = Clock::current().utcNow();

    guard->startScanning();
    if (config.enableWatermark) {
        watermarkTimer.start(config.watermarkRefreshMs);
        // Both clocks advance each second; one repaint for the two costs half as much.
        if (focusOverlay)
            focusOverlay->restartTick();
    }

    examLockComponent->start();
    problemWindowsComponent->start();

    const QString storedLastUrl = config.rememberLastUrl ? storedsettings::lastUrl() : QString();
    const QUrl firstPage =
        chooseFirstPage(config.startUrl, config.allowedHosts, config.rememberLastUrl, storedLastUrl);
    record.urlAtStart = firstPage.toString();
    view->load(firstPage);

    updateFlowComponent->start();
    return true;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        screenHold->windowStateChanged(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The engine replaces its render widget on some navigations (a cross-site one, for instance)
    // and the new one lands on top of the overlays.
    if (watched == view && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)) {
        QTimer::singleShot(0, this, [this] { restackOverlays(); });
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);

    // Without a system backend that grabs keys, the shortcut table is served here while the program
    // has the focus. Keys a backend has taken never arrive here, so nothing fires twice.
    if (sessionShortcuts->serveKeyPress(key->key(), key->modifiers()))
        return true;

    switch (applicationKeyDecision(key->key(), key->modifiers())) {
    case ApplicationKeyAction::EndSession:
        // Queued like every shortcut: the end may show a box, which must not run inside key delivery.
        QTimer::singleShot(0, this, [this] { requestEndSession(); });
        return true;
    case ApplicationKeyAction::Block:
        securityLog.logEvent(EventType::KeyboardShortcutBlocked, key->text());
        return true;
    case ApplicationKeyAction::PassOn:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
