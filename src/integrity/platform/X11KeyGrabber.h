#pragma once

#include "integrity/platform/KeyCodes.h"
#include "integrity/platform/SystemKeyboardHook.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// Passive key grabs on every root window for the shortcut table and the blockable system
// combinations, so they reach this program whichever window has the focus. Grabbed presses go to
// the handler it was made with; combinations another client already holds stay with it.
class X11KeyGrabber : public QAbstractNativeEventFilter
{
public:
    X11KeyGrabber(xcb_connection_t *xcbConnection, platform::KeyPressHandler keyPressHandler);
    ~X11KeyGrabber() override;

    X11KeyGrabber(const X11KeyGrabber &) = delete;
    X11KeyGrabber &operator=(const X11KeyGrabber &) = delete;

    void grabShortcut(const ShortcutKey &shortcut);
    void grabSystemKeys();

    // The combinations asked for that another client holds, as "Ctrl+Alt+Left", in asking order.
    // The grabs go out without waiting; this waits once for the server's answers to all of them.
    const std::vector<std::string> &unavailable();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void readKeyboard();
    std::vector<xcb_keycode_t> keycodesFor(int virtualKey) const;
    int virtualKeyFor(xcb_keycode_t keycode) const;
    // Grabs the key with `required` and every subset of `optional`, each also with Caps and Num Lock.
    void grab(int virtualKey, uint16_t required, uint16_t optional);
    // Sends the grabs; `name` counts as unavailable once the server refuses `base` (the combination
    // without optional modifiers or locks) for any keycode. A key this keyboard does not have
    // cannot be pressed and counts as taken.
    void issue(const std::vector<std::pair<xcb_keycode_t, uint16_t>> &combinations, uint16_t base,
               const std::string &name);
    // Reads the server's answers to the grabs sent so far.
    void settle();
    std::string combinationName(int virtualKey, uint16_t modifiers) const;
    bool isRoot(xcb_window_t window) const;

    xcb_connection_t *connection;
    platform::KeyPressHandler onKeyPress;
    std::vector<xcb_window_t> roots;
    xcb_keycode_t minKeycode = 0;
    uint8_t keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;
    uint16_t altMask = XCB_MOD_MASK_1;
    uint16_t superMask = XCB_MOD_MASK_4;
    uint16_t numLockMask = XCB_MOD_MASK_2;
    std::set<std::pair<xcb_keycode_t, uint16_t>> grabs;
    struct PendingGrab
    {
        std::pair<xcb_keycode_t, uint16_t> combination;
        xcb_void_cookie_t cookie;
        // Set for a base combination: what becomes unavailable when it is refused.
        std::string name;
    };
    std::vector<PendingGrab> pending;
    std::set<std::pair<xcb_keycode_t, uint16_t>> pendingCombinations;
    std::vector<std::string> unavailableCombinations;
};
