#include "session/MainWindow.h"

#include <QEvent>

// Requirements, rescan, lock and the application key filter live here.

bool MainWindow::evaluateRequirements(QString *)
{
    return true;
}

void MainWindow::runSecurityChecks() {}

void MainWindow::lockSession(const QString &) {}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}
