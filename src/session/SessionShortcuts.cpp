#include "session/SessionShortcuts.h"

#include "core/SecurityEventLog.h"
#include "integrity/ApplicationKeyFilter.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

struct SessionShortcut
{
    // Windows virtual-key code; 0 for a row without a registered key.
    int key;
    bool ctrl;
    bool alt;
    bool shift;
    const char *label;
    const char *trayText;
    SessionCommand command;
    bool separatorBefore;
};

constexpr SessionShortcut table[] = {
    {0, false, false, false, "", "Show window", SessionCommand::ShowWindow, false},
    {'G', true, true, false, "Ctrl+Alt+G", "Open ChatGPT", SessionCommand::ChatGpt, false},
    {'K', true, true, false, "Ctrl+Alt+K", "Find LeetCode problem...", SessionCommand::ProblemPalette, false},
    {'M', true, true, false, "Ctrl+Alt+M", "Focus playlist", SessionCommand::Playlist, false},
    {'T', true, true, false, "Ctrl+Alt+T", "Tile with ChatGPT", SessionCommand::Tile, false},
    {0, false, false, false, "", "Check for updates...", SessionCommand::CheckForUpdates, true},
    {0, false, false, false, "Ctrl+Alt+Shift+F12", "End session", SessionCommand::EndSession, true},
    {'R', true, true, false, "Ctrl+Alt+R", "", SessionCommand::Reload, false},
    {vk::F5, false, false, false, "F5", "", SessionCommand::Reload, false},
    {'I', true, true, false, "Ctrl+Alt+I", "", SessionCommand::ToggleInfo, false},
    {'S', true, true, false, "Ctrl+Alt+S", "", SessionCommand::ReadAloud, false},
    // The toolbar for whoever has no pointer: shown with the focus on its first button.
    {vk::F6, false, false, false, "F6", "", SessionCommand::ShowToolbar, false},
};

QString trayEntryText(const SessionShortcut &row)
{
    const QString text = QString::fromUtf8(row.trayText);
    if (*row.label == '\0')
        return text;
    return QStringLiteral("%1  (%2)").arg(text, QString::fromUtf8(row.label));
}

} // namespace

SessionShortcuts::SessionShortcuts(std::function<void(SessionCommand)> runCommand,
                                   std::function<bool(SessionCommand)> offeredCommands)
    : run(std::move(runCommand)), offered(std::move(offeredCommands))
{
}

bool SessionShortcuts::installHook()
{
    return installKeyboardHook(keyboardHook);
}

void SessionShortcuts::removeHook()
{
    removeKeyboardHook(keyboardHook);
}

std::vector<std::string> SessionShortcuts::unavailableCombinations() const
{
    return keyboardHookUnavailableCombinations(keyboardHook);
}

void SessionShortcuts::registerAll() const
{
    for (const SessionShortcut &row : table) {
        if (row.key == 0 || !isOffered(row.command))
            continue;
        const SessionCommand command = row.command;
        registerShortcut(row.key, row.ctrl, row.alt, row.shift, [run = run, command] { run(command); });
    }
}

QMenu *SessionShortcuts::buildTrayMenu() const
{
    auto *menu = new QMenu();
    for (const SessionShortcut &row : table) {
        if (*row.trayText == '\0' || !isOffered(row.command))
            continue;
        if (row.separatorBefore)
            menu->addSeparator();
        const SessionCommand command = row.command;
        QObject::connect(menu->addAction(trayEntryText(row)), &QAction::triggered, menu,
                         [run = run, command] { run(command); });
    }
    return menu;
}

bool SessionShortcuts::serveKeyPress(int qtKey, Qt::KeyboardModifiers modifiers) const
{
    return keyboardHook.handle && handleKeyPress(keyStateFromQtKey(qtKey, modifiers));
}

bool SessionShortcuts::takeKeyPress(const QKeyEvent &key, QObject *context, SecurityEventLog &log) const
{
    // Without a system backend that grabs keys, the shortcut table is served here while the program
    // has the focus. Keys a backend has taken never arrive here, so nothing fires twice.
    if (serveKeyPress(key.key(), key.modifiers()))
        return true;
    switch (applicationKeyDecision(key.key(), key.modifiers())) {
    case ApplicationKeyAction::EndSession:
        // Queued like every shortcut: the end may show a box, which must not run inside key delivery.
        QTimer::singleShot(0, context, [run = run] { run(SessionCommand::EndSession); });
        return true;
    case ApplicationKeyAction::Block:
        log.logEvent(EventType::KeyboardShortcutBlocked, keyPressName(key.key(), key.modifiers()));
        return true;
    case ApplicationKeyAction::PassOn:
        break;
    }
    return false;
}
