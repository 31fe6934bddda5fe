#pragma once

#include "integrity/KeyboardHook.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QKeyEvent;
class QMenu;
class QObject;
class SecurityEventLog;

// What a shortcut, a tray entry or a toolbar button asks the session for.
enum class SessionCommand
{
    ShowWindow,
    ChatGpt,
    ProblemPalette,
    Playlist,
    Tile,
    CheckForUpdates,
    EndSession,
    Reload,
    ToggleInfo,
    ReadAloud,
    ShowToolbar,
};

// The session's keys and tray entries from one table: each row a key (none for tray-only entries,
// and for the end of the session, which the application's key filter serves), the label shown for
// it, its tray text (none for key-only rows) and its command. Owns the keyboard hook.
class SessionShortcuts
{
public:
    // `offered` says which commands this session has (all when empty): a row of another is neither
    // registered nor in the tray menu.
    explicit SessionShortcuts(std::function<void(SessionCommand)> run,
                              std::function<bool(SessionCommand)> offered = {});

    bool installHook();
    void removeHook();
    bool hookInstalled() const { return keyboardHook.handle != nullptr; }
    std::vector<std::string> unavailableCombinations() const;

    // Puts every keyed row into the hook's shortcut table.
    void registerAll() const;
    // The tray menu in table order; it has no parent (a tray menu is a top-level popup).
    QMenu *buildTrayMenu() const;
    // A key press the application saw: served from the table when no system backend grabs keys.
    bool serveKeyPress(int qtKey, Qt::KeyboardModifiers modifiers) const;
    // A key press that reaches the program: a shortcut of the table (served as above), the key that
    // ends the session (queued on `context`), or a blocked combination (logged). True when taken.
    bool takeKeyPress(const QKeyEvent &key, QObject *context, SecurityEventLog &log) const;

private:
    bool isOffered(SessionCommand command) const { return !offered || offered(command); }

    std::function<void(SessionCommand)> run;
    std::function<bool(SessionCommand)> offered;
    KeyboardHookHolder keyboardHook;
};
