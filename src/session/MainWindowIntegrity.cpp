#include "session/MainWindow.h"
#include "session/SessionBox.h"

#include "integrity/ApplicationKeyFilter.h"
#include "integrity/KeyboardHook.h"
#include "integrity/Requirements.h"
#include "integrity/SystemProbeSource.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWebEngineView>

// Requirements, rescan, lock and the application key filter live here.

ProbeSource &MainWindow::environmentProbes()
{
    if (!probeSource)
        probeSource = std::make_shared<SystemProbeSource>();
    return *probeSource;
}

bool MainWindow::evaluateRequirements(QString *error)
{
    const QString failure = failedStartupRequirement(config, environmentProbes());
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

void MainWindow::runSecurityChecks()
{
    const ScanResult result = scanEnvironment(config, environmentProbes(), lastDisplayIndicator);
    if (!result.lockReason.isEmpty()) {
        lockSession(result.lockReason);
        return;
    }
    if (!result.displayChanged)
        return;
    // A defect that goes away is noted silently, so its return is recorded again.
    lastDisplayIndicator = result.displayIndicator;
    if (result.suspiciousDisplay)
        securityLog.logEvent(EventType::SuspiciousDisplay, result.displayIndicator);
}

void MainWindow::lockSession(const QString &reason)
{
    if (sessionLocked)
        return;
    // Flag and timer first: the box below runs its own event loop, in which further scans arrive.
    sessionLocked = true;
    scanTimer.stop();
    if (view)
        view->setEnabled(false);
    securityLog.logEvent(EventType::SessionLocked, reason);
    showSessionBox(this, QMessageBox::Critical, QStringLiteral("Assessment locked"), reason);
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
    if (keyboardHook.handle && handleKeyPress(keyStateFromQtKey(key->key(), key->modifiers())))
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
