#pragma once

#include "integrity/KeyDecision.h"

#include <QString>
#include <Qt>

// What the application-wide key filter does with a key press, before the page sees it.
enum class ApplicationKeyAction
{
    PassOn,
    EndSession, // the session's end-session key
    Block,      // the developer-tools keys: recorded as "keyboard_shortcut_blocked"
};

// `endSessionKey` is the session table's key that ends the session; the Windows keys play no part
// in matching it, as in the table's own rule.
ApplicationKeyAction applicationKeyDecision(int qtKey, Qt::KeyboardModifiers modifiers,
                                            const ShortcutKey &endSessionKey);

// A Qt key press as the keyboard rule sees it: Windows virtual-key code and modifiers (Meta is the
// Windows key). Keys without a code map to 0, which matches nothing.
KeyState keyStateFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The name a log line gives a key press: the modifiers held, in the order Ctrl, Alt, Shift, Super,
// then the key ("Ctrl+Shift+I", "Alt+Tab", "Ctrl+Alt+Delete"). Never the text the key types, which
// is empty or a control character for most combinations worth recording.
QString keyPressName(int qtKey, Qt::KeyboardModifiers modifiers);
