/*
 * Checks that the tray menu, the registered keys and the application's key filter agree on the
 * session commands and their keys. The cases give SessionShortcuts a ShortcutTable and a callback
 * that records or counts the commands run, so they need no window and no session. A menu action
 * reaches the callback at once, whereas a key press taken by the filter reaches it only when the
 * event loop runs. No system hook is installed here; registerAll() fills the table, which the
 * tests then read back.
 */
#include "core/SecurityEventLog.h"
#include "integrity/KeyboardHook.h"
#include "session/SessionShortcuts.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(SessionCommand)

namespace {

QString keyText(const ShortcutKey &key)
{
    return QString::fromStdString(shortcutLabel(key));
}

// The menu's item texts in order; an empty entry stands for a separator.
QStringList menuTexts(const QMenu &menu)
{
    // Separators are kept as empty strings, so a comparison also fixes where the groups begin and
    // end.
    QStringList texts;
    for (QAction *action : menu.actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

} // namespace

class SessionShortcutsTest : public QObject
{
    Q_OBJECT
private slots:
    void trayMenuFollowsTheTable();
    void registeredKeysAreTheTableKeys_data();
    void registeredKeysAreTheTableKeys();
    void nothingServedWithoutHook();
    void endSessionKeyIsATableRow_data();
    void endSessionKeyIsATableRow();
};

void SessionShortcutsTest::trayMenuFollowsTheTable()
{
    QList<SessionCommand> ran;
    ShortcutTable keys;
    SessionShortcuts shortcuts(keys, [&ran](SessionCommand command) { ran.append(command); });
    // The caller owns the menu. If it had a parent, the parent and this pointer would both delete
    // it, hence the check below.
    const std::unique_ptr<QMenu> menu(shortcuts.buildTrayMenu());
    QVERIFY(!menu->parent());

    // Triggering the items from top to bottom makes the recorded commands line up with the texts,
    // which shows that each item carries its own command.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            action->trigger();
    }
    // A key follows its text after two spaces, in parentheses. Items without a key have no such
    // part, and registeredKeysAreTheTableKeys() relies on this form to cut the keys out.
    const QStringList expected = {QStringLiteral("Show window"),
                                  QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"),
                                  QStringLiteral("Find LeetCode problem...  (Ctrl+Alt+K)"),
                                  QStringLiteral("Focus playlist  (Ctrl+Alt+M)"),
                                  QStringLiteral("Tile with ChatGPT  (Ctrl+Alt+T)"),
                                  QString(),
                                  QStringLiteral("Check for updates..."),
                                  QString(),
                                  QStringLiteral("End session  (Ctrl+Alt+Shift+F12)")};
    QCOMPARE(menuTexts(*menu), expected);
    QCOMPARE(ran, (QList<SessionCommand>{SessionCommand::ShowWindow, SessionCommand::ChatGpt,
                                         SessionCommand::ProblemPalette, SessionCommand::Playlist,
                                         SessionCommand::Tile, SessionCommand::CheckForUpdates,
                                         SessionCommand::EndSession}));
}

// The expected keys are in the order of registration. Leaving out read aloud removes Ctrl+Alt+S
// alone; F6 comes after it, which is why both rows append F6 separately.
void SessionShortcutsTest::registeredKeysAreTheTableKeys_data()
{
    QTest::addColumn<bool>("readAloud");
    QTest::addColumn<QStringList>("expected");
    const QStringList always = {QStringLiteral("Ctrl+Alt+G"), QStringLiteral("Ctrl+Alt+K"),
                                QStringLiteral("Ctrl+Alt+M"), QStringLiteral("Ctrl+Alt+T"),
                                QStringLiteral("Ctrl+Alt+R"), QStringLiteral("F5"),
                                QStringLiteral("Ctrl+Alt+I")};
    QTest::newRow("every command offered")
        << true << always + QStringList{QStringLiteral("Ctrl+Alt+S"), QStringLiteral("F6")};
    QTest::newRow("no read aloud: its key stays free") << false << always + QStringList{QStringLiteral("F6")};
}

void SessionShortcutsTest::registeredKeysAreTheTableKeys()
{
    QFETCH(bool, readAloud);
    QFETCH(QStringList, expected);
    ShortcutTable keys;
    // The last argument decides which commands are offered, and a command it turns down gets no
    // key. Here it can turn down only read aloud.
    SessionShortcuts shortcuts(
        keys, [](SessionCommand) {},
        [readAloud](SessionCommand command) { return readAloud || command != SessionCommand::ReadAloud; });
    shortcuts.registerAll();
    QStringList added;
    for (const ShortcutKey &key : keys.keys())
        added.append(keyText(key));
    // The tray's labels name these same keys; the end of the session is the key filter's.
    QCOMPARE(added, expected);
    const std::unique_ptr<QMenu> menu(shortcuts.buildTrayMenu());
    for (const QString &text : menuTexts(*menu)) {
        // In "Focus playlist  (Ctrl+Alt+M)" the two spaces start at 14, so mid(17) leaves
        // "Ctrl+Alt+M)" and chopped(1) drops the closing parenthesis. The F12 entry is passed over
        // because its key is not among the registered ones.
        const qsizetype open = text.indexOf(QStringLiteral("  ("));
        if (open < 0 || text.contains(QStringLiteral("F12")))
            continue;
        const QString label = text.mid(open + 3).chopped(1);
        QVERIFY2(added.contains(label), qPrintable(label));
    }
}

// Registering keys is not enough to have them served: without the hook, even the key of a
// registered command is refused, and nothing runs once queued events are handled.
void SessionShortcutsTest::nothingServedWithoutHook()
{
    int runs = 0;
    ShortcutTable keys;
    SessionShortcuts shortcuts(keys, [&runs](SessionCommand) { ++runs; });
    shortcuts.registerAll();
    QVERIFY(!shortcuts.hookInstalled());
    QVERIFY(!shortcuts.serveKeyPress(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier));
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

// All rows press F12 and differ in the modifiers. An additional Windows key does not spoil the
// match, but a missing Shift does, and such a press is logged as blocked.
void SessionShortcutsTest::endSessionKeyIsATableRow_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("ends");
    const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
    QTest::newRow("Ctrl+Alt+Shift+F12") << (ctrl | alt | shift) << true;
    QTest::newRow("with the Windows key too") << (ctrl | alt | shift | int(Qt::MetaModifier)) << true;
    QTest::newRow("Ctrl+Alt+F12: a developer key") << (ctrl | alt) << false;
    QTest::newRow("F12: a developer key") << 0 << false;
}

// The end of the session is a row like the others: its label comes from its key, and its key is
// served by the application's key filter alone, never through the system hook.
void SessionShortcutsTest::endSessionKeyIsATableRow()
{
    QFETCH(int, modifiers);
    QFETCH(bool, ends);
    QCOMPARE(SessionShortcuts::keyLabel(SessionCommand::EndSession), QStringLiteral("Ctrl+Alt+Shift+F12"));
    QList<SessionCommand> ran;
    ShortcutTable keys;
    SessionShortcuts shortcuts(keys, [&ran](SessionCommand command) { ran.append(command); });
    shortcuts.registerAll();
    for (const ShortcutKey &key : keys.keys())
        QVERIFY(key.key != vk::F12);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("security.log"));
    {
        // The scope keeps the log and the context alive while the queued command runs, and closes
        // the log before its file is read back.
        SecurityEventLog log(QStringLiteral("cand"), logPath);
        QObject context;
        const QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::KeyboardModifiers(modifiers));
        // The filter takes the press in both cases, whether it ends the session or is blocked.
        QVERIFY(shortcuts.takeKeyPress(press, &context, log));
        // Queued, as every shortcut is: not inside the key's delivery.
        QVERIFY(ran.isEmpty());
        QCoreApplication::processEvents();
    }
    QCOMPARE(ran, ends ? QList<SessionCommand>{SessionCommand::EndSession} : QList<SessionCommand>{});
    QFile file(logPath);
    // A row that logs nothing may leave no file behind. A failed open then reads as empty, which
    // is the right answer for the rows that end the session.
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray written = opened ? file.readAll() : QByteArray();
    QCOMPARE(written.contains("keyboard_shortcut_blocked"), !ends);
}

QTEST_MAIN(SessionShortcutsTest)
#include "tst_sessionshortcuts.moc"
