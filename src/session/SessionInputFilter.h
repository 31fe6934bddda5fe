#pragma once

#include <QObject>

#include <functional>

class QWidget;
class SecurityEventLog;
class SessionShortcuts;
class SessionToolbar;
class SessionZoom;

// The application-wide filter of the session window: the pointer for the toolbar's reveal, the
// zoom keys and gestures, the session's keys, and the whole frames the window sends after each
// placement, focus change or box of the program's coming or going over the session.
class SessionInputFilter : public QObject
{
    Q_OBJECT
public:
    SessionInputFilter(QWidget *window, SessionToolbar &toolbar, SessionZoom &zoom,
                       SessionShortcuts &shortcuts, SecurityEventLog &log, std::function<bool()> sessionOver);

    // The next frame goes out whole once the compositor asks for it.
    void sendWholeFrame();
    // Called with each event of the window, after the window has handled it.
    void windowEventHandled(QEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    SessionToolbar &toolbar;
    SessionZoom &zoom;
    SessionShortcuts &shortcuts;
    SecurityEventLog &securityLog;
    std::function<bool()> sessionOver;
    bool wholeFrameDue = false;
};
