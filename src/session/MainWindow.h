#pragma once

#include "core/AppConfig.h"
#include "core/SecurityEventLog.h"
#include "integrity/KeyboardHook.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class FocusOverlay;
class InfoOverlay;
class QSystemTrayIcon;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
class SecurePage;
class ToolbarOverlay;
class UpdateChecker;
class WatermarkOverlay;

// A sign-in answer remembered for the rest of the session.
struct CachedCredential
{
    QString user;
    QString password;
};

// The session shell. Its operations are spread over one source file per subsystem:
// MainWindow.cpp (construction, layout), MainWindowSession.cpp (start), MainWindowEnforcement.cpp
// (full screen, close, downloads, focus), MainWindowIntegrity.cpp, MainWindowFocus.cpp,
// MainWindowProblems.cpp, MainWindowUpdate.cpp.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(AppConfig config, QString candidateId);
    ~MainWindow() override;

    bool startSecureSession(QString *error);

    // A termination request from outside (logout, shutdown, an installer, a service manager): ends
    // the session as a granted close does, without the summary box, and waits at most
    // `reportWaitMs` for the report's answer. The caller then leaves the event loop.
    void endSessionForTermination(int reportWaitMs);

private slots:
    void runSecurityChecks();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void blockDownloads(QWebEngineDownloadRequest *request);
    void onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openLeetCodePalette();
    void requestEndSession();
    void openChatGpt();
    void openPlaylist();
    void tileWithChatGpt();
    void checkForUpdatesNow();
    void postFocusSession();
    void pollExamStatus();
    void createTrayIcon();
    void buildToolbar();
    void updateToolbarVisibility();
    bool evaluateRequirements(QString *error);
    void lockSession(const QString &reason);
    void onPomodoroPhaseChanged(bool onBreak);
    void onUpdateAvailable(const QString &newVersion, const QUrl &downloadUrl, const QString &sha256,
                           const QString &notes);
    void onUpToDate();
    void onUpdateCheckFailed(const QString &reason);

    // Problem poll of the info panel: asks the page which problem is open.
    void pollCurrentProblem();
    // Raises the overlays in their order (watermark, focus overlay, toolbar, info overlay), all
    // above the page; also whenever the engine puts a new render widget into the view.
    void restackOverlays();

    AppConfig config;
    QString candidateId;
    bool closeAllowed = false;
    bool sessionLocked = false;
    bool tiled = false;
    bool tilingInProgress = false;
    bool manualUpdateCheck = false;
    bool updateInstallLaunched = false;
    bool endedByTermination = false;
    // Set by the granted close, so a later termination request does not end the session twice.
    bool sessionEnded = false;
    bool examLocked = false;
    QTimer examPollTimer;
    QTimer problemPollTimer;
    QTimer updateTimer;
    QDateTime sessionStartedAt;
    QString urlAtStart;
    int pomodoroWorkIntervals = 0;
    int pomodoroBreakIntervals = 0;
    int focusLostCount = 0;
    QWebEngineView *view = nullptr;
    SecurePage *page = nullptr;
    WatermarkOverlay *watermark = nullptr;
    FocusOverlay *focusOverlay = nullptr;
    ToolbarOverlay *toolbar = nullptr;
    InfoOverlay *infoOverlay = nullptr;
    QTimer toolbarRevealTimer;
    QSystemTrayIcon *trayIcon = nullptr;
    KeyboardHookHolder keyboardHook;
    SecurityEventLog securityLog;
    QTimer scanTimer;
    QTimer watermarkTimer;
    QString lastDisplayIndicator;
    qint64 lastFullScreenWarningMs = 0;
    QHash<QString, CachedCredential> credentialCache;
    UpdateChecker *updateChecker = nullptr;
    QPointer<QWidget> chatGptPopup;
    QPointer<QWidget> playlistPopup;
    QPointer<QWebEngineView> problemPopup;
    // The focus-session report in flight, if any.
    QPointer<class QNetworkReply> focusSessionReply;

    QWebEngineProfile *profile = nullptr;

    // Each subsystem adds the private members and helpers it needs below its own marker.
    // --- integrity ---
    // The machine as the requirements and the scan see it; a test puts recorded facts in its place.
    std::shared_ptr<class ProbeSource> probeSource;
    ProbeSource &environmentProbes();
    // Logs which capture protection the session has; false with the reason when the system
    // refused it although the configuration asks for it.
    bool applyCaptureProtection(QString *error);
    // The window kept on every virtual desktop while the session runs (X11), or null.
    void *desktopPin = nullptr;
    void releaseDesktopPin();
    // Back in front and un-minimised, full screen or as it was.
    void takeScreenBack(bool fullScreen);
    // --- focus ---
    void handleExamStatusReply(class QNetworkReply *reply);
    void showTrayMessage(const QString &title, const QString &text);
    void bringWindowForward();
    void forgetHandedOutCredential();
    // The last challenge answered from credentialCache (or just typed): when the same URL is
    // challenged again before its page has loaded, the server refused that answer.
    QString credentialHandedOutHost;
    QUrl credentialHandedOutUrl;
    // --- problems ---
    // Opens a problem page chosen in the palette in the reused "leetcodeDirect" window.
    void openProblem(const QString &slug);
    // --- update ---
    void startUpdateDownload(const QUrl &downloadUrl, const QString &version, const QString &sha256);
    void finishUpdateDownload(class InstallerDownload *download);
    // The download in flight, if any; a second one is refused while it runs.
    QPointer<InstallerDownload> updateDownload;

    friend struct MainWindowTestAccess;
};
