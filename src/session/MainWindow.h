#pragma once

#include "core/AppConfig.h"
#include "core/SecurityEventLog.h"
#include "session/SessionCommands.h"
#include "session/SessionShortcuts.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class ClipboardIsolation;
class CompanionLauncher;
class EnvironmentGuard;
class ExamLock;
class OverlayStack;
class FocusLossWatch;
class FocusOverlay;
class InfoOverlay;
class ProblemWindows;
class ReadAloud;
class QWebEngineProfile;
class QWebEngineView;
class ScreenHold;
class SecurePage;
class SessionContext;
class SessionEnd;
class SessionLayers;
class SessionInputFilter;
class SessionStateKeeper;
struct SessionState;
class SessionToolbar;
class SessionTray;
class SessionZoom;
class SignInHandler;
class UpdateFlow;
class UpdateSignatureKey;
class WatermarkOverlay;

// The session shell: builds the page, the overlays and the components that do the session's jobs,
// keeps the overlays stacked and the window full screen, and wires them together.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `loadedSigningKey` is the key read at startup from the file `updateSigningKeyPath` names.
    MainWindow(AppConfig sessionConfig, QString candidate,
               std::shared_ptr<const UpdateSignatureKey> loadedSigningKey = {});
    ~MainWindow() override;

    // The supervisor's record of this session (a file), read at the start and kept up to date:
    // a restarted session resumes the one it replaces, locks and report included. Before
    // startSecureSession; without it nothing outlives the process.
    void keepStateIn(const QString &statePath);

    bool startSecureSession(QString *error);

    SecurityEventLog &eventLog() { return securityLog; }

    // A termination request from outside (logout, shutdown, an installer, a service manager): ends
    // the session as a granted close does, without the summary box, and waits at most
    // `reportWaitMs` for the report's answer. The caller then leaves the event loop.
    void endSessionForTermination(int reportWaitMs, const QString &cause = QString());

    SignInHandler &signIn() { return *signInHandler; }
    ExamLock &examLock() { return *examLockComponent; }
    UpdateFlow &updateFlow() { return *updateFlowComponent; }
    SessionEnd &sessionEnd() { return *sessionEndComponent; }
    CompanionLauncher &companions() { return *companionLauncher; }
    ProblemWindows &problemWindows() { return *problemWindowsComponent; }
    SessionToolbar &toolbar() { return *sessionToolbar; }
    EnvironmentGuard &environmentGuard() { return *guard; }
    SessionShortcuts &shortcuts() { return *sessionShortcuts; }
    SessionContext &sessionContext() { return *context; }
    const SecurityEventLog &eventLog() const { return securityLog; }

    // Once the session has ended, the window is never shown again.
    void setVisible(bool visible) override;

    // Test hooks
    const QTimer &watermarkRefreshTimer() const;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildPage();
    void buildComponents(std::shared_ptr<const UpdateSignatureKey> updateSigningKey);
    void buildPanelsAndUpdates(std::shared_ptr<const UpdateSignatureKey> updateSigningKey);
    // The tray icon registers with the desktop synchronously, on the thread the engine navigates
    // on: it is built with the rest and shown once the first page has come.
    void showTray();
    void showTrayMessage(const QString &title, const QString &text);
    void onPomodoroPhaseChanged(bool onBreak);
    void saveState();
    // Everything of the session that still runs stops for good.
    void stopSession();
    bool sessionOver() const;
    // A component built as the holder's child: it goes when the holder does, in no order of its own.
    template <typename Component, typename... Args> Component *part(Args &&...args)
    {
        auto *made = new Component(std::forward<Args>(args)...);
        made->setParent(components);
        return made;
    }

    AppConfig config;
    QString candidateId;
    SecurityEventLog securityLog;
    QWebEngineView *view = nullptr;
    SecurePage *page = nullptr;
    QWebEngineProfile *profile = nullptr;
    SessionLayers *layers = nullptr;
    FocusOverlay *focusOverlay = nullptr;
    SessionContext *context = nullptr;

    // Every component is a child of this holder, which the destructor deletes while the log and the
    // configuration they refer to are still there.
    QObject *components = nullptr;
    SessionShortcuts *sessionShortcuts = nullptr;
    EnvironmentGuard *guard = nullptr;
    SignInHandler *signInHandler = nullptr;
    ExamLock *examLockComponent = nullptr;
    UpdateFlow *updateFlowComponent = nullptr;
    SessionEnd *sessionEndComponent = nullptr;
    CompanionLauncher *companionLauncher = nullptr;
    ScreenHold *screenHold = nullptr;
    ProblemWindows *problemWindowsComponent = nullptr;
    SessionTray *tray = nullptr;
    SessionToolbar *sessionToolbar = nullptr;
    SessionStateKeeper *stateKeeper = nullptr;
    bool sessionEndedState = false;
    ClipboardIsolation *clipboardIsolation = nullptr;
    SessionZoom *zoom = nullptr;
    ReadAloud *readAloud = nullptr;
    SessionInputFilter *input = nullptr;
    FocusLossWatch *focusLoss = nullptr;
    SessionCommands commands;
};
