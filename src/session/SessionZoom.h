#pragma once

#include <QObject>

class QEvent;

// The zoom keys, Ctrl+wheel and pinches aimed at one of the session's web views: with `allowZoom`
// they step that view's zoom between 50 % and 300 %; without it they are taken before the engine
// sees them, so nothing changes the page's size. The overlays are widgets over the view, not part
// of the page, so they keep their size and the watermark its cover either way.
class SessionZoom : public QObject
{
    Q_OBJECT
public:
    explicit SessionZoom(bool allowed);

    // True when the event was a zoom request for a web view, served or refused.
    bool take(QObject *watched, QEvent *event);

private:
    bool allowed;
    // A touchpad sends many small wheel turns; a step is a notch's worth of them.
    int wheelRemainder = 0;
};
