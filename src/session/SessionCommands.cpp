/*
 * Dispatches each session command to one call on the component that does the work, and drops it
 * once the session has ended.
 */
#include "session/SessionCommands.h"

#include "session/CompanionLauncher.h"
#include "session/ProblemWindows.h"
#include "session/ReadAloud.h"
#include "session/SessionEnd.h"
#include "session/SessionToolbar.h"
#include "session/UpdateFlow.h"

#include "problems/InfoOverlay.h"

#include <QMainWindow>
#include <QWebEngineView>

// Only view and readAloud may be null here; sessionEnd and the other targets must be set before
// the first command.
void SessionCommands::run(SessionCommand command) const
{
    // The flag is set before the closing summary box opens, so a command arriving while that box
    // is up stops here.
    if (sessionEnd->hasEnded())
        return;
    switch (command) {
    case SessionCommand::ShowWindow:
        bringWindowForward();
        return;
    case SessionCommand::ChatGpt:
        companions->openChatGpt();
        return;
    case SessionCommand::ProblemPalette:
        problemWindows->openLeetCodePalette();
        return;
    case SessionCommand::Playlist:
        companions->openPlaylist();
        return;
    case SessionCommand::Tile:
        companions->tileWithChatGpt();
        return;
    case SessionCommand::CheckForUpdates:
        updateFlow->checkForUpdates(true);
        return;
    case SessionCommand::EndSession:
        sessionEnd->requestEndSession();
        return;
    case SessionCommand::Reload:
        if (view)
            view->reload();
        return;
    case SessionCommand::ToggleInfo:
        infoOverlay->toggle();
        return;
    case SessionCommand::ReadAloud:
        if (readAloud)
            readAloud->speak();
        return;
    case SessionCommand::ShowToolbar:
        toolbar->showFromKeyboard();
        return;
    }
}

void SessionCommands::bringWindowForward() const
{
    // Showing comes first: a hidden window can be neither raised into view nor given the focus.
    window->show();
    window->raise();
    window->activateWindow();
}
