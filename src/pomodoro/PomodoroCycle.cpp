/*
 * Alternates work and break phases, starting with work, and leaves the timing to its caller.
 */
#include "pomodoro/PomodoroCycle.h"

#include <limits>

// remainingSeconds reads workSeconds, which is declared earlier and so is set first.
PomodoroCycle::PomodoroCycle(int workMinutes, int breakMinutes)
    : workSeconds(phaseSeconds(workMinutes)), breakSeconds(phaseSeconds(breakMinutes)),
      remainingSeconds(workSeconds)
{
}

int PomodoroCycle::phaseSeconds(int minutes)
{
    // Multiplied in 64 bits, so the product cannot overflow before it is clamped.
    const qint64 seconds = qint64(minutes) * 60;
    if (seconds > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (seconds < 0)
        return 0;
    return int(seconds);
}

bool PomodoroCycle::tick()
{
    if (paused)
        return false;
    // Zero stays for one tick: from 1, the first call leaves 0 and the second switches.
    if (remainingSeconds > 0) {
        --remainingSeconds;
        return false;
    }
    switchPhase();
    return true;
}

void PomodoroCycle::togglePause()
{
    paused = !paused;
}

void PomodoroCycle::skipPhase()
{
    switchPhase();
}

void PomodoroCycle::switchPhase()
{
    onBreak = !onBreak;
    remainingSeconds = onBreak ? breakSeconds : workSeconds;
}
