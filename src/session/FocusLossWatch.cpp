#include "session/FocusLossWatch.h"

#include "session/SessionEnd.h"

#include "core/Clock.h"
#include "core/SecurityEventLog.h"

#include <QGuiApplication>

FocusLossWatch::FocusLossWatch(SessionEnd &end, SecurityEventLog &log, std::function<void()> save)
    : QObject(nullptr), sessionEnd(end), securityLog(log), saveState(std::move(save))
{
    qRegisterMetaType<Qt::ApplicationState>("Qt::ApplicationState");
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &FocusLossWatch::applicationStateChanged);
}

void FocusLossWatch::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive || sessionEnd.hasEnded())
        return;
    // The same loss as a foreign window just pushed back, only seen later.
    if (lastForeignLossMs >= 0 && Clock::current().steadyMs() - lastForeignLossMs < 1500)
        return;
    count(int(state));
}

void FocusLossWatch::foreignWindowPushedBack()
{
    if (sessionEnd.hasEnded())
        return;
    // Taken back before the application ever went inactive: still a loss of the session's focus.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        lastForeignLossMs = Clock::current().steadyMs();
        count(int(Qt::ApplicationInactive));
    }
}

void FocusLossWatch::count(int state)
{
    ++sessionEnd.record().focusLostCount;
    saveState();
    securityLog.logEvent(EventType::FocusLost, QString::number(state));
}
