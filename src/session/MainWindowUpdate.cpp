#include "session/MainWindow.h"

// Update prompt, download and install live here.

void MainWindow::checkForUpdatesNow() {}
void MainWindow::onUpdateAvailable(const QString &, const QUrl &, const QString &, const QString &) {}
void MainWindow::onUpToDate() {}
void MainWindow::onUpdateCheckFailed(const QString &) {}
