#include "session/MainWindow.h"

// Problem palette and the info panel's problem poll live here.

void MainWindow::openLeetCodePalette() {}
void MainWindow::pollCurrentProblem() {}
