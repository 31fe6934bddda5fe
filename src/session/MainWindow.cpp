#include "session/MainWindow.h"

#include "core/StoredSettings.h"

#include "browser/RequestAttestation.h"
#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "browser/ToolbarOverlay.h"
#include "focus/FocusOverlay.h"
#include "integrity/WatermarkOverlay.h"
#include "problems/InfoOverlay.h"
#include "update/SignatureKey.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

MainWindow::MainWindow(AppConfig config, QString candidateId)
    : QMainWindow(nullptr), config(std::move(config)), candidateId(std::move(candidateId)),
      securityLog(this->candidateId)
{
    qRegisterMetaType<Qt::ApplicationState>("Qt::ApplicationState");

    setWindowTitle(QStringLiteral("Secure Assessment"));
    setContextMenuPolicy(Qt::NoContextMenu);

    setNavigationBlockedHandler(
        [this](const QUrl &url) { securityLog.logEvent(EventType::NavigationBlocked, url.toString()); });
    setPageEventHandler(
        [this](EventType type, const QString &detail) { securityLog.logEvent(type, detail); });

    view = new QWebEngineView(this);
    profile = new QWebEngineProfile(QStringLiteral("Veltrana"), view);
    page = new SecurePage(profile, this->config.allowedHosts, view);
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

    if (this->config.sendIntegrityHeaders)
        profile->setUrlRequestInterceptor(
            new RequestAttestation(this->config.allowedHosts, this->config.configSha256, profile));

    connect(profile, &QWebEngineProfile::downloadRequested, this, &MainWindow::blockDownloads);
    connect(page, &QWebEnginePage::authenticationRequired, this, &MainWindow::onAuthenticationRequired);
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (focusOverlay)
            focusOverlay->resetPageTimer();
        if (this->config.rememberLastUrl) {
            storedsettings::setLastUrl(url.toString());
        }
    });

    if (this->config.checkForUpdates) {
        updateChecker =
            new UpdateChecker(QStringLiteral(VELTRANA_VERSION), this->config.updateCheckUrl, this);
        connect(updateChecker, &UpdateChecker::updateAvailable, this, &MainWindow::onUpdateAvailable);
        connect(updateChecker, &UpdateChecker::upToDate, this, &MainWindow::onUpToDate);
        connect(updateChecker, &UpdateChecker::checkFailed, this, &MainWindow::onUpdateCheckFailed);
        if (!this->config.updateSigningKey.isEmpty()) {
            // A key that does not load (never checked at startup) refuses every description.
            auto key = std::make_shared<UpdateSignatureKey>();
            key->load(this->config.updateSigningKeyPem.toStdString());
            updateChecker->setSigningKey(std::move(key));
        }
    }

    if (this->config.enableWatermark) {
        watermark = new WatermarkOverlay(this->candidateId, view);
        watermark->setGeometry(view->rect());
        watermark->raise();
    }

    if (this->config.enablePomodoro) {
        focusOverlay =
            new FocusOverlay(this->config.pomodoroWorkMinutes, this->config.pomodoroBreakMinutes, view);
        focusOverlay->setGeometry(view->rect());
        focusOverlay->raise();
        connect(focusOverlay, &FocusOverlay::phaseChanged, this, &MainWindow::onPomodoroPhaseChanged);
    }

    QUrl trackerBase = this->config.focusSessionEndpoint;
    trackerBase.setPath(QString());
    trackerBase.setQuery(QString());
    infoOverlay = new InfoOverlay(view, trackerBase.toString(), this->config.trackerApiToken);

    createTrayIcon();
    buildToolbar();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::onApplicationStateChanged);
    connect(&scanTimer, &QTimer::timeout, this, &MainWindow::runSecurityChecks);
    // Precise, like the focus tick, so the two one-second clocks keep sharing a frame.
    watermarkTimer.setTimerType(Qt::PreciseTimer);
    connect(&watermarkTimer, &QTimer::timeout, this, [this] {
        if (watermark) {
            watermark->update();
            // Above the page again, and still below the other overlays.
            restackOverlays();
        }
    });
    connect(&toolbarRevealTimer, &QTimer::timeout, this, &MainWindow::updateToolbarVisibility);
    toolbarRevealTimer.start(150);
    connect(qApp, &QGuiApplication::screenAdded, this, [this] { runSecurityChecks(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { runSecurityChecks(); });

    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The page dies with the view; the process-wide handler must not outlive the log it writes to.
    setNavigationBlockedHandler({});
    setPageEventHandler({});
    setPopupWindowHandler({});
    qApp->removeEventFilter(this);
    releaseDesktopPin();
    // The profile is the view's first child and would otherwise die before the page that uses it.
    delete page;
    page = nullptr;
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
    if (toolbar)
        toolbar->setGeometry(0, 0, view->width(), toolbar->height());
    if (infoOverlay) {
        const int toolbarHeight = toolbar ? toolbar->height() : 0;
        infoOverlay->move(view->width() - infoOverlay->width() - 16, toolbarHeight + 16);
    }
    restackOverlays();
}

void MainWindow::restackOverlays()
{
    // Bottom to top, all above the page; each raise puts that overlay above the ones before it.
    const QList<QWidget *> order{watermark, focusOverlay, toolbar, infoOverlay};
    for (QWidget *overlay : order) {
        if (overlay)
            overlay->raise();
    }
}
