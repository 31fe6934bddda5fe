#include "focus/FocusTray.h"

namespace focustray {

QString toolTip()
{
    return QStringLiteral("Veltrana - focus session");
}

QString notificationTitle()
{
    return QStringLiteral("Focus session");
}

QStringList menuTexts()
{
    return {QStringLiteral("Show window"),
            QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"),
            QStringLiteral("Find LeetCode problem...  (Ctrl+Alt+K)"),
            QStringLiteral("Focus playlist  (Ctrl+Alt+M)"),
            QStringLiteral("Tile with ChatGPT  (Ctrl+Alt+T)"),
            QString(),
            QStringLiteral("Check for updates..."),
            QString(),
            QStringLiteral("End session  (Ctrl+Alt+Shift+F12)")};
}

QString phaseMessage(bool onBreak)
{
    return onBreak ? QStringLiteral("Break time - step away for a bit.")
                   : QStringLiteral("Break's over - back to focus.");
}

QString phaseDetail(bool onBreak)
{
    return onBreak ? QStringLiteral("break") : QStringLiteral("work");
}

} // namespace focustray
