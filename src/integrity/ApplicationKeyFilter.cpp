#include "integrity/ApplicationKeyFilter.h"

ApplicationKeyAction applicationKeyDecision(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (qtKey == Qt::Key_F12)
        return ctrl && alt && shift ? ApplicationKeyAction::EndSession : ApplicationKeyAction::Block;
    if ((qtKey == Qt::Key_I || qtKey == Qt::Key_J) && ctrl && shift)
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
