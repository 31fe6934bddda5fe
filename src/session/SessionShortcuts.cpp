#include "session/SessionShortcuts.h"

#include "core/SecurityEventLog.h"
#include "integrity/ApplicationKeyFilter.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

struct SessionShortcut
{
    // Windows virtual-key code; 0 for a row without a key.
    ShortcutKey key;
    const char *trayText;
    SessionCommand command;
    bool separatorBefore;
    // Served by the application's key filter alone, while the program has the focus.
    bool focusOnly;
};

constexpr bool C = true, A = true, S = true, _ = false;

constexpr SessionShortcut shortcutRows[] = {
    {{0, _, _, _}, "Show window", SessionCommand::ShowWindow, false, false},
    {{'G', C, A, _}, "Open ChatGPT", SessionCommand::ChatGpt, false, false},
    {{'K', C, A, _}, "Find LeetCode problem...", SessionCommand::ProblemPalette, false, false},
    {{'M', C, A, _}, "Focus playlist", SessionCommand::Playlist, false, false},
    {{'T', C, A, _}, "Tile with ChatGPT", SessionCommand::Tile, false, false},
    {{0, _, _, _}, "Check for updates...", SessionCommand::CheckForUpdates, true, false},
    {{vk::F12, C, A, S}, "End session", SessionCommand::EndSession, true, true},
    {{'R', C, A, _}, "", SessionCommand::Reload, false, false},
    {{vk::F5, _, _, _}, "", SessionCommand::Reload, false, false},
    {{'I', C, A, _}, "", SessionCommand::ToggleInfo, false, false},
    {{'S', C, A, _}, "", SessionCommand::ReadAloud, false, false},
    // The toolbar for whoever has no pointer: shown with the focus on its first button.
    {{vk::F6, _, _, _}, "", SessionCommand::ShowToolbar, false, false},
};

const SessionShortcut *keyedRow(SessionCommand command)
{
    for (const SessionShortcut &row : shortcutRows) {
        if (row.command == command && row.key.key != 0)
            return &row;
    }
    return nullptr;
}

QString trayEntryText(const SessionShortcut &row)
{
    const QString text = QString::fromUtf8(row.trayText);
    if (row.key.key == 0)
        return text;
    return QStringLiteral("%1  (%2)").arg(text, QString::fromStdString(shortcutLabel(row.key)));
}

} // namespace

SessionShortcuts::SessionShortcuts(ShortcutTable &table, std::function<void(SessionCommand)> runCommand,
                                   std::function<bool(SessionCommand)> offeredCommands)
    : run(std::move(runCommand)), offered(std::move(offeredCommands)), keys(table)
{
}

QString SessionShortcuts::keyLabel(SessionCommand command)
{
    const SessionShortcut *row = keyedRow(command);
    return row ? QString::fromStdString(shortcutLabel(row->key)) : QString();
}

ShortcutKey SessionShortcuts::endSessionKey()
{
    return keyedRow(SessionCommand::EndSession)->key;
}

void SessionShortcuts::registerAll() const
{
    for (const SessionShortcut &row : shortcutRows) {
        if (row.key.key == 0 || row.focusOnly || !isOffered(row.command))
            continue;
        const SessionCommand command = row.command;
        keys.add(row.key, [run = run, command] { run(command); });
    }
}

QMenu *SessionShortcuts::buildTrayMenu() const
{
    auto *menu = new QMenu();
    for (const SessionShortcut &row : shortcutRows) {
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
    return keys.handleKeyPress(keyStateFromQtKey(qtKey, modifiers));
}

bool SessionShortcuts::takeKeyPress(const QKeyEvent &key, QObject *context, SecurityEventLog &log) const
{
    // Without a system backend that grabs keys, the shortcut table is served here while the program
    // has the focus. Keys a backend has taken never arrive here, so nothing fires twice.
    if (serveKeyPress(key.key(), key.modifiers()))
        return true;
    switch (applicationKeyDecision(key.key(), key.modifiers(), endSessionKey())) {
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
