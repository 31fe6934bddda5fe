#include "browser/ToolbarOverlay.h"

ToolbarOverlay::ToolbarOverlay(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(88);
    hide();
}
