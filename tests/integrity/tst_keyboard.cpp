// The keyboard rule, the application key filter's decision and the hook holder.
#include "integrity/ApplicationKeyFilter.h"
#include "integrity/KeyboardHook.h"

#include <QGuiApplication>
#include <QtTest>

namespace {

// The table the session start registers, in its order.
const std::vector<ShortcutKey> sessionTable = {
    {0x47, true, true, false}, {0x54, true, true, false}, {0x4D, true, true, false},
    {0x4B, true, true, false}, {0x52, true, true, false}, {0x74, false, false, false},
    {0x49, true, true, false},
};

// Each modifier has its own bit, so a row can combine them: Ctrl+Alt is 1 + 2 = 3. These bits are
// separate from Qt's modifier flags, which other tests here use, and the two must not be mixed.
constexpr int C = 1, A = 2, S = 4, W = 8;

// Each mask leaves either zero or its own bit, which converts to false or true. A value of 3 sets
// ctrl and alt and leaves shift and win clear.
KeyState press(int key, int modifiers)
{
    KeyState state;
    state.key = key;
    state.ctrl = modifiers & C;
    state.alt = modifiers & A;
    state.shift = modifiers & S;
    state.win = modifiers & W;
    return state;
}

} // namespace

// These declarations let the two enumerations be used as types of test data columns. They have to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(KeyDecision::Verdict)
Q_DECLARE_METATYPE(ApplicationKeyAction)

class KeyboardTest : public QObject
{
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void applicationFilter_data();
    void applicationFilter();
    void keyNames_data();
    void keyNames();
    void shortcutLabels_data();
    void shortcutLabels();
    void qtKeys_data();
    void qtKeys();
    void holderInstallsOnce();
    void actionsAreQueued();
    void nothingMatchesWithoutHook();
    void entriesLeaveWithTheirHolder();
};

// The index is a position in sessionTable and counts only in rows that expect Fire. In the other
// rows the 0 merely fills the column and is not compared.
void KeyboardTest::decision_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<KeyDecision::Verdict>("verdict");
    QTest::addColumn<int>("index");

    QTest::newRow("Ctrl+Alt+G") << 0x47 << (C | A) << KeyDecision::Fire << 0;
    QTest::newRow("Ctrl+Alt+T") << 0x54 << (C | A) << KeyDecision::Fire << 1;
    QTest::newRow("Ctrl+Alt+M") << 0x4D << (C | A) << KeyDecision::Fire << 2;
    QTest::newRow("Ctrl+Alt+K") << 0x4B << (C | A) << KeyDecision::Fire << 3;
    QTest::newRow("Ctrl+Alt+R") << 0x52 << (C | A) << KeyDecision::Fire << 4;
    QTest::newRow("F5") << 0x74 << 0 << KeyDecision::Fire << 5;
    QTest::newRow("Ctrl+Alt+I") << 0x49 << (C | A) << KeyDecision::Fire << 6;
    QTest::newRow("Windows key plays no part") << 0x52 << (C | A | W) << KeyDecision::Fire << 4;
    // The plain Win+G further down is consumed, but with Ctrl and Alt held the table entry wins. A
    // registered shortcut therefore takes precedence over the blocking rule.
    QTest::newRow("Ctrl+Alt+Win+G fires, not blocked") << 0x47 << (C | A | W) << KeyDecision::Fire << 0;
    // Ctrl, Alt and Shift must match an entry exactly. An additional Shift here, or the additional
    // Ctrl with F5 in the next row, means that no entry fits, and the key passes.
    QTest::newRow("Ctrl+Alt+Shift+G passes") << 0x47 << (C | A | S) << KeyDecision::Pass << 0;
    QTest::newRow("Ctrl+F5 passes") << 0x74 << C << KeyDecision::Pass << 0;
    QTest::newRow("Ctrl+G passes") << 0x47 << C << KeyDecision::Pass << 0;
    QTest::newRow("plain G passes") << 0x47 << 0 << KeyDecision::Pass << 0;
    QTest::newRow("Alt+F4 passes") << 0x73 << A << KeyDecision::Pass << 0;

    QTest::newRow("Print Screen") << 0x2C << 0 << KeyDecision::Consume << 0;
    QTest::newRow("Alt+Print Screen") << 0x2C << A << KeyDecision::Consume << 0;
    QTest::newRow("Ctrl+Shift+Print Screen") << 0x2C << (C | S) << KeyDecision::Consume << 0;
    // The Windows keys are recognised by their own key codes. No modifier is set in these two
    // rows, so the rule does not depend on the Windows flag.
    QTest::newRow("left Windows key") << 0x5B << 0 << KeyDecision::Consume << 0;
    QTest::newRow("right Windows key") << 0x5C << 0 << KeyDecision::Consume << 0;
    QTest::newRow("Alt+Tab") << 0x09 << A << KeyDecision::Consume << 0;
    QTest::newRow("Alt+Shift+Tab") << 0x09 << (A | S) << KeyDecision::Consume << 0;
    QTest::newRow("Alt+Esc") << 0x1B << A << KeyDecision::Consume << 0;
    QTest::newRow("Ctrl+Esc") << 0x1B << C << KeyDecision::Consume << 0;
    QTest::newRow("Ctrl+Shift+Esc") << 0x1B << (C | S) << KeyDecision::Consume << 0;
    QTest::newRow("Win+Tab") << 0x09 << W << KeyDecision::Consume << 0;
    QTest::newRow("Win+D") << 0x44 << W << KeyDecision::Consume << 0;
    QTest::newRow("Win+G") << 0x47 << W << KeyDecision::Consume << 0;
    QTest::newRow("Win+Shift+S") << 0x53 << (W | S) << KeyDecision::Consume << 0;
    // S is consumed only with both Windows and Shift held. This row and the next take away one of
    // the two each and expect the key to pass.
    QTest::newRow("Win+S passes") << 0x53 << W << KeyDecision::Pass << 0;
    QTest::newRow("Shift+S passes") << 0x53 << S << KeyDecision::Pass << 0;
    QTest::newRow("Tab passes") << 0x09 << 0 << KeyDecision::Pass << 0;
    QTest::newRow("Ctrl+Tab passes") << 0x09 << C << KeyDecision::Pass << 0;
    QTest::newRow("Esc passes") << 0x1B << 0 << KeyDecision::Pass << 0;
    QTest::newRow("D passes") << 0x44 << 0 << KeyDecision::Pass << 0;
    QTest::newRow("Win+E passes") << 0x45 << W << KeyDecision::Pass << 0;
    // The same key is blocked by applicationKeyDecision(), tested below. The two rules divide the
    // work, so a key that passes here may still be stopped inside the application.
    QTest::newRow("F12 is not the hook's business") << 0x7B << 0 << KeyDecision::Pass << 0;
}

void KeyboardTest::decision()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(KeyDecision::Verdict, verdict);
    QFETCH(int, index);
    const KeyDecision decision = decideKey(press(key, modifiers), sessionTable);
    QCOMPARE(decision.verdict, verdict);
    // The index is compared only when a shortcut fires, because the other verdicts select no
    // entry.
    if (verdict == KeyDecision::Fire)
        QCOMPARE(int(decision.shortcutIndex), index);
}

void KeyboardTest::applicationFilter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<ApplicationKeyAction>("action");
    // The flags are held as plain integers so that they can be combined and stored in an int
    // column. The test converts them back to Qt's type before the call.
    const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
              meta = Qt::MetaModifier;
    QTest::newRow("F12") << int(Qt::Key_F12) << 0 << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+F12") << int(Qt::Key_F12) << ctrl << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+Shift+F12") << int(Qt::Key_F12) << (ctrl | shift) << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+Alt+F12") << int(Qt::Key_F12) << (ctrl | alt) << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+Alt+Shift+F12")
        << int(Qt::Key_F12) << (ctrl | alt | shift) << ApplicationKeyAction::EndSession;
    // An additional Meta does not stop the end-session key from being recognised, just as the
    // Windows key plays no part in matching the shortcut table.
    QTest::newRow("Ctrl+Alt+Shift+Meta+F12")
        << int(Qt::Key_F12) << (ctrl | alt | shift | meta) << ApplicationKeyAction::EndSession;
    QTest::newRow("Ctrl+Shift+I") << int(Qt::Key_I) << (ctrl | shift) << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+Shift+J") << int(Qt::Key_J) << (ctrl | shift) << ApplicationKeyAction::Block;
    // An additional Alt does not lift the block on Ctrl+Shift+I. This differs from the shortcut
    // table, where one more modifier is enough to prevent a match.
    QTest::newRow("Ctrl+Alt+Shift+I")
        << int(Qt::Key_I) << (ctrl | alt | shift) << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+Shift+Meta+J")
        << int(Qt::Key_J) << (ctrl | shift | meta) << ApplicationKeyAction::Block;
    QTest::newRow("Ctrl+I") << int(Qt::Key_I) << ctrl << ApplicationKeyAction::PassOn;
    QTest::newRow("Shift+J") << int(Qt::Key_J) << shift << ApplicationKeyAction::PassOn;
    QTest::newRow("Ctrl+Alt+I") << int(Qt::Key_I) << (ctrl | alt) << ApplicationKeyAction::PassOn;
    QTest::newRow("Ctrl+Shift+K") << int(Qt::Key_K) << (ctrl | shift) << ApplicationKeyAction::PassOn;
    QTest::newRow("F11") << int(Qt::Key_F11) << 0 << ApplicationKeyAction::PassOn;
}

void KeyboardTest::applicationFilter()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(ApplicationKeyAction, action);
    // The session's end-session key, as its shortcut table holds it.
    QCOMPARE(applicationKeyDecision(key, Qt::KeyboardModifiers(modifiers), {vk::F12, true, true, true}),
             action);
}

void KeyboardTest::shortcutLabels_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("label");
    // The codes of letters and digits equal their upper-case ASCII characters, so 'G' is 0x47, the
    // same value as in sessionTable.
    QTest::newRow("Ctrl+Alt+G") << int('G') << (C | A) << "Ctrl+Alt+G";
    QTest::newRow("F5") << vk::F5 << 0 << "F5";
    QTest::newRow("F6") << vk::F6 << 0 << "F6";
    QTest::newRow("end session") << vk::F12 << (C | A | S) << "Ctrl+Alt+Shift+F12";
    QTest::newRow("a digit") << int('7') << (C | S) << "Ctrl+Shift+7";
    // Function key codes are consecutive, so F1 plus 23 is F24. This row covers the upper end of
    // that range.
    QTest::newRow("F24") << vk::F1 + 23 << A << "Alt+F24";
    // A key without a name is shown by its code in hexadecimal with upper-case digits, so a label
    // is never left with an empty key part.
    QTest::newRow("a key without a name") << 0xBA << C << "Ctrl+0xBA";
}

void KeyboardTest::shortcutLabels()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, label);
    // The fields are given by position as key, ctrl, alt and shift. There is none for the Windows
    // key, so that bit has no effect in a row of this test.
    const ShortcutKey shortcut{key, bool(modifiers & C), bool(modifiers & A), bool(modifiers & S)};
    QCOMPARE(QString::fromStdString(shortcutLabel(shortcut)), label);
}

void KeyboardTest::keyNames_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("name");
    const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
              meta = Qt::MetaModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("F12") << int(Qt::Key_F12) << 0 << "F12";
    QTest::newRow("Ctrl+Shift+I") << int(Qt::Key_I) << (ctrl | shift) << "Ctrl+Shift+I";
    // The order is fixed, whatever the order the keys went down in.
    QTest::newRow("Ctrl+Alt+Shift+J") << int(Qt::Key_J) << (shift | alt | ctrl) << "Ctrl+Alt+Shift+J";
    QTest::newRow("Ctrl+Shift+F12") << int(Qt::Key_F12) << (ctrl | shift) << "Ctrl+Shift+F12";
    // Super comes after Shift in the fixed order, although the row's title names it first.
    QTest::newRow("Super+Ctrl+Shift+I") << int(Qt::Key_I) << (ctrl | shift | meta) << "Ctrl+Shift+Super+I";
    QTest::newRow("Alt+Tab") << int(Qt::Key_Tab) << alt << "Alt+Tab";
    // Qt reports Tab with Shift held as a key of its own, Backtab. The name is turned back into
    // Tab, and Shift is taken from the modifiers.
    QTest::newRow("Alt+Shift+Tab arrives as Backtab")
        << int(Qt::Key_Backtab) << (alt | shift) << "Alt+Shift+Tab";
    QTest::newRow("Ctrl+Alt+Delete") << int(Qt::Key_Delete) << (ctrl | alt) << "Ctrl+Alt+Delete";
    QTest::newRow("Ctrl+Escape") << int(Qt::Key_Escape) << ctrl << "Ctrl+Escape";
    QTest::newRow("Return, typing a line break") << int(Qt::Key_Return) << 0 << "Return";
    QTest::newRow("Print") << int(Qt::Key_Print) << 0 << "Print";
    // When a modifier is itself the key pressed, its own flag is left out. Otherwise this would
    // read "Super+Super".
    QTest::newRow("Super alone") << int(Qt::Key_Super_L) << meta << "Super";
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << ctrl << "Ctrl";
    // The other modifiers come first and the pressed key last, so the fixed order does not apply
    // to the key itself. With Ctrl pressed last the result is "Shift+Ctrl".
    QTest::newRow("Shift+Ctrl, Ctrl last") << int(Qt::Key_Control) << (ctrl | shift) << "Shift+Ctrl";
    QTest::newRow("digit") << int(Qt::Key_7) << ctrl << "Ctrl+7";
    QTest::newRow("keypad does not count") << int(Qt::Key_7) << keypad << "7";
    QTest::newRow("punctuation") << int(Qt::Key_Slash) << ctrl << "Ctrl+/";
    QTest::newRow("non-ASCII letter") << int(Qt::Key_Udiaeresis) << ctrl << QStringLiteral("Ctrl+\u00dc");
    QTest::newRow("F35") << int(Qt::Key_F35) << 0 << "F35";
    QTest::newRow("key without a character") << int(Qt::Key_VolumeUp) << 0 << "Volume Up";
    // A code that has no name falls back to hexadecimal, here in lower case and without the
    // leading zero. shortcutLabel() writes its digits in upper case, so the two formats differ.
    QTest::newRow("unknown code") << 0x01ffffff << alt << "Alt+0x1ffffff";
}

// What a "keyboard_shortcut_blocked" line names: never the control character the key types.
void KeyboardTest::keyNames()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, name);
    QCOMPARE(keyPressName(key, Qt::KeyboardModifiers(modifiers)), name);
}

void KeyboardTest::qtKeys_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<int>("expectedModifiers");
    QTest::newRow("Ctrl+Alt+R") << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::AltModifier) << 0x52
                                << (C | A);
    QTest::newRow("F5") << int(Qt::Key_F5) << 0 << 0x74 << 0;
    QTest::newRow("F12") << int(Qt::Key_F12) << 0 << 0x7B << 0;
    QTest::newRow("digit") << int(Qt::Key_7) << 0 << 0x37 << 0;
    // Backtab maps to the ordinary Tab code 0x09, and Shift stays set. The result is the state
    // that the Alt+Shift+Tab row of decision_data() expects to be consumed.
    QTest::newRow("Shift+Tab arrives as Backtab")
        << int(Qt::Key_Backtab) << int(Qt::ShiftModifier | Qt::AltModifier) << 0x09 << (S | A);
    QTest::newRow("Print") << int(Qt::Key_Print) << 0 << 0x2C << 0;
    QTest::newRow("Super") << int(Qt::Key_Super_L) << 0 << 0x5B << 0;
    QTest::newRow("Meta is the Windows key") << int(Qt::Key_D) << int(Qt::MetaModifier) << 0x44 << W;
    // A key without a counterpart gets the code 0, which is the code of no entry in sessionTable.
    QTest::newRow("no code") << int(Qt::Key_VolumeUp) << 0 << 0 << 0;
}

void KeyboardTest::qtKeys()
{
    QFETCH(int, qtKey);
    QFETCH(int, modifiers);
    QFETCH(int, virtualKey);
    QFETCH(int, expectedModifiers);
    const KeyState state = keyStateFromQtKey(qtKey, Qt::KeyboardModifiers(modifiers));
    // All four flags are compared, the false ones too, so a modifier that appears without having
    // been pressed also fails the test.
    QCOMPARE(state.key, virtualKey);
    QCOMPARE(state.ctrl, bool(expectedModifiers & C));
    QCOMPARE(state.alt, bool(expectedModifiers & A));
    QCOMPARE(state.shift, bool(expectedModifiers & S));
    QCOMPARE(state.win, bool(expectedModifiers & W));
}

void KeyboardTest::holderInstallsOnce()
{
    ShortcutTable holder;
    QVERIFY(!holder.hookInstalled());
    QVERIFY(holder.installHook());
    QVERIFY(holder.hookInstalled());
    // A second installation by the same table reports success and leaves the hook in place, so a
    // caller need not ask first.
    QVERIFY(holder.installHook());
    QVERIFY(holder.hookInstalled());

    // Removing another table's hook leaves the installed one alone.
    ShortcutTable other;
    other.removeHook();
    QVERIFY(holder.hookInstalled());
    // The entry is added while the hook is already installed and has to work at once, without
    // installing again. The empty action is enough, because only the return value is of interest:
    // true means that the key press was taken.
    holder.add({0x55, true, true, false}, [] {});
    QVERIFY(holder.handleKeyPress(press(0x55, C | A)));

    holder.removeHook();
    QVERIFY(!holder.hookInstalled());
    QVERIFY(!holder.handleKeyPress(press(0x55, C | A)));
    // Removing a hook that is already gone has to be harmless, since the table may be told to do
    // so more than once.
    holder.removeHook();

    {
        // This table is destroyed with its hook still installed, which tests clean-up without
        // removeHook(). The check after the block makes sure that the first table has not become
        // installed through it.
        ShortcutTable scoped;
        QVERIFY(scoped.installHook());
    }
    QVERIFY(!holder.hookInstalled());
}

void KeyboardTest::actionsAreQueued()
{
    // The counters are declared before the table because its actions hold references to them.
    // Locals are destroyed in reverse order, so the counters outlive the table and its entries.
    int fired = 0;
    int other = 0;
    ShortcutTable holder;
    holder.add({0x55, true, true, false}, [&] { ++fired; }); // Ctrl+Alt+U
    holder.add({0x55, true, true, false}, [&] { ++other; }); // a duplicate is never reached
    QVERIFY(holder.installHook());

    // The return value says at once that the key was taken, while the counter is still 0 on the
    // next check. A caller must not expect the action's effects when this call returns.
    QVERIFY(holder.handleKeyPress(press(0x55, C | A)));
    // Not inside the call: the action waits for the event loop.
    QCOMPARE(fired, 0);
    // QTRY_COMPARE runs the event loop until the values agree or its time is up. A plain
    // comparison would fail, because nothing would deliver the queued action.
    QTRY_COMPARE(fired, 1);
    QCOMPARE(other, 0);

    // True means only that the key goes no further. Print Screen is taken without any entry in the
    // table, so no action belongs to it and the counter must stay at 1.
    QVERIFY(holder.handleKeyPress(press(0x2C, 0)));          // blocked, nothing to run
    QVERIFY(!holder.handleKeyPress(press(0x55, C | A | S))); // passes
    // Anything queued by mistake gets the chance to run here. Without this step, the comparison
    // below would pass even if an action were waiting.
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);
    holder.removeHook();
}

void KeyboardTest::nothingMatchesWithoutHook()
{
    int fired = 0;
    ShortcutTable table;
    table.add({0x56, true, true, false}, [&] { ++fired; }); // Ctrl+Alt+V
    QVERIFY(table.installHook());
    table.removeHook();
    QVERIFY(!table.handleKeyPress(press(0x56, C | A)));
    // Print Screen is blocked by a fixed rule and not by a table entry, yet it passes as well.
    // Without the hook, the table decides on no key at all.
    QVERIFY(!table.handleKeyPress(press(0x2C, 0)));
    QCoreApplication::processEvents();
    QCOMPARE(fired, 0);
    // The table keeps its entries after the hook is gone.
    bool found = false;
    // The flag stays true once a matching entry is seen, so the position in the table does not
    // matter. The missing Shift is checked too, which makes this a test of the complete entry.
    for (const ShortcutKey &key : table.keys())
        found = found || (key.key == 0x56 && key.ctrl && key.alt && !key.shift);
    QVERIFY(found);
}

void KeyboardTest::entriesLeaveWithTheirHolder()
{
    int fired = 0;
    {
        ShortcutTable holder;
        QVERIFY(holder.installHook());
        holder.add({0x57, true, true, false}, [&] { ++fired; }); // Ctrl+Alt+W
        QCOMPARE(holder.keys().size(), size_t(1));
        holder.removeHook();
        // Removal alone keeps the entry, unmatched.
        QCOMPARE(holder.keys().size(), size_t(1));
        // Installing again brings the kept entry back into use without another call to add(). A
        // table can therefore drop its hook for a time and take it up again.
        QVERIFY(holder.installHook());
        QVERIFY(holder.handleKeyPress(press(0x57, C | A)));
        QTRY_COMPARE(fired, 1);
    }
    // The window that owned the table is gone, and so is what its shortcuts pointed into.
    ShortcutTable next;
    QVERIFY(next.installHook());
    // Entries belong to one table and are not handed to the next. If one were, the key press below
    // would run an action whose captured references might no longer be valid.
    QCOMPARE(next.keys().size(), size_t(0));
    QVERIFY(!next.handleKeyPress(press(0x57, C | A)));
    // The events are processed once more so that a late action from the destroyed table would show
    // up as a count of 2.
    QCoreApplication::processEvents();
    QCOMPARE(fired, 1);
}

// The generated main() creates the application object before the tests run. The queued actions
// need it, as they are delivered through its event loop.
QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
