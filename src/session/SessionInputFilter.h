#pragma once

#include <QObject>

#include <functional>

class QWidget;
class SecurityEventLog;
class SessionShortcuts;
class SessionToolbar;
class SessionZoom;

// The application-wide filter of the session window: the pointer for the toolbar's reveal, the
// zoom keys and gestures, the session's keys, and the program's boxes coming and going over the
// session (each asks for a whole frame).
class SessionInputFilter : public QObject
{
    Q_OBJECT
public:
    SessionInputFilter(QWidget *window, SessionToolbar &toolbar, SessionZoom &zoom,
                       SessionShortcuts &shortcuts, SecurityEventLog &log, std::function<bool()> sessionOver,
                       std::function<void()> wholeFrameWanted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    SessionToolbar &toolbar;
    SessionZoom &zoom;
    SessionShortcuts &shortcuts;
    SecurityEventLog &securityLog;
    std::function<bool()> sessionOver;
    std::function<void()> wholeFrameWanted;
};
