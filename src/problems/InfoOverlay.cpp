#include "problems/InfoOverlay.h"

InfoOverlay::InfoOverlay(QWidget *parent, const QString &trackerBaseUrl, const QString &trackerApiToken)
    : QWidget(parent), trackerBaseUrl(trackerBaseUrl), trackerApiToken(trackerApiToken)
{
    resize(360, 520);
    hide();
}

void InfoOverlay::toggle() {}
void InfoOverlay::setCurrentProblem(const QString &) {}
