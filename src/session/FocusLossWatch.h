#pragma once

#include <QObject>

#include <functional>

class SecurityEventLog;
class SessionEnd;

// Counts each time the candidate's focus leaves the session into its record and the log: the
// application going inactive, or another client's window pushed back from above the session
// before the application ever went inactive. The companions outlive the session; their focus is
// not the session's.
class FocusLossWatch : public QObject
{
    Q_OBJECT
public:
    // `saveState` puts the record on file before the line is logged.
    FocusLossWatch(SessionEnd &sessionEnd, SecurityEventLog &log, std::function<void()> saveState);

    void foreignWindowPushedBack();

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void count(int state);

    SessionEnd &sessionEnd;
    SecurityEventLog &securityLog;
    std::function<void()> saveState;
    qint64 lastForeignLossMs = -1;
};
