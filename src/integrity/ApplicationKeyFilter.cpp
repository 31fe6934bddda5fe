#include "integrity/ApplicationKeyFilter.h"

#include <QKeySequence>

#include <initializer_list>

ApplicationKeyAction applicationKeyDecision(int qtKey, Qt::KeyboardModifiers modifiers,
                                            const ShortcutKey &endSessionKey)
{
    const KeyState state = keyStateFromQtKey(qtKey, modifiers);
    if (state.key != 0 && state.key == endSessionKey.key && state.ctrl == endSessionKey.ctrl &&
        state.alt == endSessionKey.alt && state.shift == endSessionKey.shift)
        return ApplicationKeyAction::EndSession;
    if (qtKey == Qt::Key_F12)
        return ApplicationKeyAction::Block;
    if ((qtKey == Qt::Key_I || qtKey == Qt::Key_J) && state.ctrl && state.shift)
        return ApplicationKeyAction::Block;
    return ApplicationKeyAction::PassOn;
}

namespace {

int virtualKeyFromQtKey(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes in both tables
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return vk::F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab
        return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Print:
        return vk::Snapshot;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Super_L:
    case Qt::Key_Meta:
        return vk::LeftWin;
    case Qt::Key_Super_R:
        return vk::RightWin;
    default:
        return 0;
    }
}

} // namespace

KeyState keyStateFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    KeyState state;
    state.key = virtualKeyFromQtKey(qtKey);
    state.ctrl = modifiers.testFlag(Qt::ControlModifier);
    state.alt = modifiers.testFlag(Qt::AltModifier);
    state.shift = modifiers.testFlag(Qt::ShiftModifier);
    state.win = modifiers.testFlag(Qt::MetaModifier);
    return state;
}

namespace {

const char *namedKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return "Escape";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Shift+Tab: the Shift is named among the modifiers
        return "Tab";
    case Qt::Key_Backspace:
        return "Backspace";
    case Qt::Key_Return:
        return "Return";
    case Qt::Key_Enter:
        return "Enter";
    case Qt::Key_Insert:
        return "Insert";
    case Qt::Key_Delete:
        return "Delete";
    case Qt::Key_Pause:
        return "Pause";
    case Qt::Key_Print:
        return "Print";
    case Qt::Key_SysReq:
        return "SysReq";
    case Qt::Key_Home:
        return "Home";
    case Qt::Key_End:
        return "End";
    case Qt::Key_Left:
        return "Left";
    case Qt::Key_Up:
        return "Up";
    case Qt::Key_Right:
        return "Right";
    case Qt::Key_Down:
        return "Down";
    case Qt::Key_PageUp:
        return "PageUp";
    case Qt::Key_PageDown:
        return "PageDown";
    case Qt::Key_Space:
        return "Space";
    case Qt::Key_Menu:
        return "Menu";
    case Qt::Key_Control:
        return "Ctrl";
    case Qt::Key_Alt:
        return "Alt";
    case Qt::Key_Shift:
        return "Shift";
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return "Super";
    default:
        return nullptr;
    }
}

QString keyName(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    if (const char *name = namedKey(qtKey))
        return QString::fromLatin1(name);
    // Printable keys carry their character's code (letters as capitals).
    if (qtKey > 0x20 && qtKey < 0x7f)
        return QString(QChar(qtKey));
    const char32_t code = char32_t(qtKey);
    if (qtKey > 0x7f && qtKey <= 0x10ffff && QChar::isPrint(code))
        return QString::fromUcs4(&code, 1);
    const QString portable = QKeySequence(qtKey).toString(QKeySequence::PortableText);
    if (!portable.isEmpty())
        return portable;
    return QStringLiteral("0x%1").arg(qtKey, 0, 16);
}

} // namespace

QString keyPressName(int qtKey, Qt::KeyboardModifiers modifiers)
{
    QString name;
    // A modifier pressed on its own is the key, not a modifier of itself.
    const auto add = [&](Qt::KeyboardModifier modifier, const char *text, std::initializer_list<int> selves) {
        if (!modifiers.testFlag(modifier))
            return;
        for (int self : selves) {
            if (qtKey == self)
                return;
        }
        name += QLatin1String(text);
    };
    add(Qt::ControlModifier, "Ctrl+", {Qt::Key_Control});
    add(Qt::AltModifier, "Alt+", {Qt::Key_Alt});
    add(Qt::ShiftModifier, "Shift+", {Qt::Key_Shift});
    add(Qt::MetaModifier, "Super+", {Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_Super_R});
    return name + keyName(qtKey);
}
