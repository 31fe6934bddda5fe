#include "session/MainWindow.h"

// Focus tools, tray, toolbar, exam lockdown, companion windows and sign-in live here.

void MainWindow::requestEndSession()
{
    closeAllowed = true;
    close();
}

void MainWindow::openChatGpt() {}
void MainWindow::openPlaylist() {}
void MainWindow::tileWithChatGpt() {}
void MainWindow::postFocusSession() {}
void MainWindow::pollExamStatus() {}
void MainWindow::createTrayIcon() {}
void MainWindow::buildToolbar() {}
void MainWindow::updateToolbarVisibility() {}
void MainWindow::onPomodoroPhaseChanged(bool) {}
void MainWindow::onAuthenticationRequired(const QUrl &, QAuthenticator *) {}
