#pragma once

#include <QWidget>

class FocusOverlay : public QWidget
{
    Q_OBJECT
public:
    FocusOverlay(int workMinutes, int breakMinutes, QWidget *parent);
    void resetPageTimer();

signals:
    void phaseChanged(bool onBreak);
};
