#include "session/MainWindow.h"

#include "browser/SecurePage.h"
#include "integrity/platform/WindowPinning.h"
#include "session/SessionBox.h"
#include "update/UpdateChecker.h"

#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkReply>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineView>

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Qt keeps the full-screen flag on a minimised window, so a minimised one counts as left too,
    // in the tiled layout as well.
    const bool minimized = isMinimized() || platform::windowIsIconic(windowHandle());
    if (closeAllowed || tilingInProgress || (isFullScreen() && !minimized))
        return;
    // The window system may report the state it already had (while mapping a full-screen window,
    // for instance); nothing was left then.
    if (static_cast<QWindowStateChangeEvent *>(event)->oldState() == windowState())
        return;

    securityLog.logEvent(EventType::FullscreenExitBlocked);

    const auto returnToFullScreen = [this] {
        if (!closeAllowed)
            takeScreenBack(true);
    };
    // A window manager keeps an iconified window iconic while a box that belongs to it is open, so
    // a minimised window comes back before the warning is shown.
    if (minimized)
        QTimer::singleShot(0, this, returnToFullScreen);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastFullScreenWarningMs > 3000) {
        lastFullScreenWarningMs = now;
        QTimer::singleShot(0, this, [this] {
            if (closeAllowed)
                return;
            showSessionBox(this, QMessageBox::Warning, QStringLiteral("Full screen required"),
                           QStringLiteral("Exiting full screen isn't allowed during this session. The "
                                          "window has been returned to full screen."));
        });
    }
    if (!minimized)
        QTimer::singleShot(0, this, returnToFullScreen);
}

void MainWindow::takeScreenBack(bool fullScreen)
{
    // showFullScreen() alone leaves an iconified window where it is, and Qt may already believe
    // it is not minimised any more.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (platform::windowIsIconic(windowHandle()))
        platform::deiconifyWindow(windowHandle());
    if (fullScreen)
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::releaseDesktopPin()
{
    platform::unpinWindow(desktopPin);
    desktopPin = nullptr;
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
    ++focusLostCount;
    securityLog.logEvent(EventType::FocusLost, QString::number(int(state)));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!closeAllowed) {
        securityLog.logEvent(EventType::CloseBlocked);
        event->ignore();
        return;
    }

    if (sessionEnded) {
        event->accept();
        return;
    }
    sessionEnded = true;
    // A check still waiting would otherwise report into the log after the end.
    updateTimer.stop();
    if (updateChecker)
        updateChecker->shutDown();
    securityLog.logEvent(EventType::SecureSessionEnded);
    removeKeyboardHook(keyboardHook);
    // The session's pages go with it; the companion windows stay until the candidate closes them.
    closePageOpenedPopups();
    if (problemPopup)
        problemPopup->close();
    releaseDesktopPin();
    postFocusSession();
    // The report leaves before any box opens: whatever happens to the process while a box is up,
    // it has been sent. Bounded, so a dead tracker cannot hold the end of the session.
    if (focusSessionReply && focusSessionReply->isRunning()) {
        QEventLoop wait;
        connect(focusSessionReply, &QNetworkReply::requestSent, &wait, &QEventLoop::quit);
        connect(focusSessionReply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (sessionStartedAt.isValid() && !updateInstallLaunched && !endedByTermination) {
        const qint64 minutes = sessionStartedAt.secsTo(QDateTime::currentDateTimeUtc()) / 60;
        showSessionBox(this, QMessageBox::Information, QStringLiteral("Session ended"),
                       QStringLiteral("You focused for %1 minute%2 this session.")
                           .arg(minutes)
                           .arg(minutes == 1 ? QString() : QStringLiteral("s")));
    }
    event->accept();
}

void MainWindow::endSessionForTermination(int reportWaitMs)
{
    // A shutdown cannot be refused, not even during a timed exam.
    endedByTermination = true;
    // The last window closing would quit every event loop, the wait for the report below included;
    // the caller ends the program once the report has had its time.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!sessionEnded) {
        closeAllowed = true;
        close();
    }
    if (focusSessionReply && !focusSessionReply->isFinished()) {
        QEventLoop wait;
        connect(focusSessionReply.data(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(reportWaitMs, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
}
