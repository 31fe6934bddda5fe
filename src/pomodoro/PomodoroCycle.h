#pragma once

#include <QtGlobal>

// The work/break countdown without a widget or a timer: one call per elapsed second.
class PomodoroCycle
{
public:
    PomodoroCycle(int workMinutes, int breakMinutes);

    // One second passed. Returns true when the phase switched on this tick.
    bool tick();
    void togglePause();
    // Ends the current phase at once; the pause state stays as it is.
    void skipPhase();

    int workSeconds;
    int breakSeconds;
    bool onBreak = false;
    bool paused = false;
    qint64 remainingSeconds;

    // Minutes × 60, held inside 32 bits: a length that would not fit is clamped to the largest one.
    static int phaseSeconds(int minutes);

private:
    void switchPhase();
};
