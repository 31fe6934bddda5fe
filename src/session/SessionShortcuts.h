#pragma once

#include "integrity/KeyboardHook.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QKeyEvent;
class QMenu;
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

// The session's keys and tray entries from one table: each row a key (none for tray-only entries),
// its tray text (none for key-only rows) and its command; the label shown for a key is made from
// the key. Every key is a row, the end of the session's included, which only the application's key
// filter serves: it works while the program has the focus, never through the system hook.
class SessionShortcuts : public QObject
{
    Q_OBJECT
public:
    // `keys` is the session's shortcut table and hook, which this fills. `offered` says which
    // commands this session has (all when empty): a row of another is neither registered nor in
    // the tray menu.
    SessionShortcuts(ShortcutTable &keys, std::function<void(SessionCommand)> run,
                     std::function<bool(SessionCommand)> offered = {});

    bool installHook() { return keys.installHook(); }
    void removeHook() { keys.removeHook(); }
    std::vector<std::string> unavailableCombinations() const { return keys.unavailableCombinations(); }

    // The label of the key that runs `command` ("Ctrl+Alt+G"); empty for a command without a key.
    static QString keyLabel(SessionCommand command);
    static ShortcutKey endSessionKey();

    // Puts every keyed row into the hook's shortcut table.
    void registerAll() const;
    // The tray menu in table order; it has no parent (a tray menu is a top-level popup).
    QMenu *buildTrayMenu() const;
    // A key press the application saw: served from the table when no system backend grabs keys.
    bool serveKeyPress(int qtKey, Qt::KeyboardModifiers modifiers) const;
    // A key press that reaches the program: a shortcut of the table (served as above), the key that
    // ends the session (queued on `context`), or a blocked combination (logged). True when taken.
    bool takeKeyPress(const QKeyEvent &key, QObject *context, SecurityEventLog &log) const;

    // Test hooks
    bool hookInstalled() const { return keys.hookInstalled(); }

private:
    bool isOffered(SessionCommand command) const { return !offered || offered(command); }

    std::function<void(SessionCommand)> run;
    std::function<bool(SessionCommand)> offered;
    ShortcutTable &keys;
};
