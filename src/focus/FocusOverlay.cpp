#include "focus/FocusOverlay.h"

FocusOverlay::FocusOverlay(int, int, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FocusOverlay::resetPageTimer() {}
