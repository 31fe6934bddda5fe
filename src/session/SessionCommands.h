#pragma once

#include "session/SessionShortcuts.h"

#include <QPointer>

class CompanionLauncher;
class InfoOverlay;
class ProblemWindows;
class QMainWindow;
class QWebEngineView;
class ReadAloud;
class SessionEnd;
class SessionToolbar;
class UpdateFlow;

// What each command of a key, a tray entry or a toolbar button does to the session's components.
// After the end no command has a session to act on; the window, above all, stays closed.
struct SessionCommands
{
    QMainWindow *window = nullptr;
    QPointer<QWebEngineView> view;
    SessionEnd *sessionEnd = nullptr;
    CompanionLauncher *companions = nullptr;
    ProblemWindows *problemWindows = nullptr;
    UpdateFlow *updateFlow = nullptr;
    InfoOverlay *infoOverlay = nullptr;
    ReadAloud *readAloud = nullptr;
    SessionToolbar *toolbar = nullptr;

    void run(SessionCommand command) const;
    // Shown, raised and active.
    void bringWindowForward() const;
};
