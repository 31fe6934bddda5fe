#pragma once

#include <optional>

#include "session/SessionShortcuts.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>

class FocusOverlay;
class QWebEngineView;
class QWidget;
class ToolbarOverlay;
struct AppConfig;

// The toolbar over the top of the page: its buttons, and showing it while the pointer is near the
// top edge (checked every 150 ms while the pointer moves or the toolbar shows), or from the
// keyboard: then it stays until Escape or until the focus goes back to the page.
class SessionToolbar : public QObject
{
    Q_OBJECT
public:
    SessionToolbar(const AppConfig &config, QWebEngineView *view, FocusOverlay *focusOverlay,
                   std::function<void(SessionCommand)> run);

    ToolbarOverlay *overlay() const { return toolbar; }
    void updateToolbarVisibility();
    // The pointer moved over one of the program's windows: checking resumes if it had stopped.
    // `global` is where the event put it, null when the event did not say; `overSession` whether it
    // is over the session window itself.
    void pointerMoved(std::optional<QPoint> global = std::nullopt, bool overSession = true);
    // The pointer left the session window.
    void pointerLeft();
    // Shows the toolbar and puts the focus on its first button.
    void showFromKeyboard();
    // Hides it and gives the focus back to the page.
    void hideToPage();
    // The session has ended (or a benchmark wants a still window): the pointer is no longer checked.
    void stop();

    // Test hooks
    bool shownFromKeyboard() const { return keyboardShown; }
    const QTimer &revealTimer() const { return toolbarRevealTimer; }

private:
    void buildToolbar(const AppConfig &config);
    void addCommandButton(const QString &text, SessionCommand command);
    void onFocusChanged(QWidget *now);

    QPointer<QWebEngineView> view;
    QPointer<FocusOverlay> focusOverlay;
    std::function<void(SessionCommand)> run;
    ToolbarOverlay *toolbar = nullptr;
    QTimer toolbarRevealTimer;
    QPoint lastPointer;
    // Wayland tells a client where the pointer is only while it is over the client's own surfaces,
    // and QCursor::pos() is the top-left corner before the first event: there the pointer is known
    // only from the session window's own events.
    bool pointerFromEvents = false;
    std::optional<QPoint> pointerOverSession;
    int stillChecks = 0;
    bool keyboardShown = false;
};
