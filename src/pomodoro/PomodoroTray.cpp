/*
 * Supplies fixed English texts for the tray and its notifications; the two phase texts are chosen
 * by a flag.
 */
#include "pomodoro/PomodoroTray.h"

namespace pomodorotray {

QString toolTip()
{
    return QStringLiteral("Veltrana - focus session");
}

QString notificationTitle()
{
    return QStringLiteral("Focus session");
}

// The flag describes the phase now beginning, so false announces the end of a break.
QString phaseMessage(bool onBreak)
{
    return onBreak ? QStringLiteral("Break time - step away for a bit.")
                   : QStringLiteral("Break's over - back to focus.");
}

QString phaseDetail(bool onBreak)
{
    return onBreak ? QStringLiteral("break") : QStringLiteral("work");
}

} // namespace pomodorotray
