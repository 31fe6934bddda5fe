#include "focus/FocusCycle.h"

#include <limits>

FocusCycle::FocusCycle(int workMinutes, int breakMinutes)
    : workSeconds(phaseSeconds(workMinutes)), breakSeconds(phaseSeconds(breakMinutes)),
      remainingSeconds(workSeconds)
{
}

int FocusCycle::phaseSeconds(int minutes)
{
    const qint64 seconds = qint64(minutes) * 60;
    if (seconds > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (seconds < 0)
        return 0;
    return int(seconds);
}

bool FocusCycle::tick()
{
    if (paused)
        return false;
    if (remainingSeconds > 0) {
        --remainingSeconds;
        return false;
    }
    switchPhase();
    return true;
}

void FocusCycle::togglePause()
{
    paused = !paused;
}

void FocusCycle::skipPhase()
{
    switchPhase();
}

void FocusCycle::switchPhase()
{
    onBreak = !onBreak;
    remainingSeconds = onBreak ? breakSeconds : workSeconds;
}
