#include "integrity/platform/X11KeyGrabber.h"

#include "integrity/platform/KeyCombinations.h"
#include "integrity/platform/X11KeyMapping.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr xcb_keysym_t altLeft = 0xffe9, altRight = 0xffea, metaLeft = 0xffe7, metaRight = 0xffe8;
constexpr xcb_keysym_t superLeft = 0xffeb, superRight = 0xffec, numLock = 0xff7f;

template <typename Reply> struct ReplyPtr
{
    Reply *reply;
    explicit ReplyPtr(Reply *owned) : reply(owned) {}
    ~ReplyPtr() { std::free(reply); }
    ReplyPtr(const ReplyPtr &) = delete;
    ReplyPtr &operator=(const ReplyPtr &) = delete;
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

X11KeyGrabber::X11KeyGrabber(xcb_connection_t *xcbConnection, platform::KeyPressHandler keyPressHandler)
    : connection(xcbConnection), onKeyPress(std::move(keyPressHandler))
{
    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens))
        roots.push_back(screens.data->root);
    readKeyboard();
}

X11KeyGrabber::~X11KeyGrabber()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_has_error(connection))
        return;
    settle();
    for (const auto &[keycode, modifiers] : grabs) {
        for (xcb_window_t root : roots)
            xcb_ungrab_key(connection, keycode, root, modifiers);
    }
    xcb_flush(connection);
}

void X11KeyGrabber::readKeyboard()
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    ReplyPtr<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    if (!mapping)
        return;
    keysymsPerKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.reply);
    keysyms.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping.reply));

    // Which of Mod1..Mod5 carries Alt, the Windows (Super) keys and Num Lock on this server.
    ReplyPtr<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!modifiers)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers.reply);
    const int perModifier = modifiers->keycodes_per_modifier;
    bool altFound = false, superFound = false, numLockFound = false;
    for (int modifier = 3; modifier < 8; ++modifier) {
        const uint16_t mask = static_cast<uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0 || code < minKeycode || keysymsPerKeycode == 0)
                continue;
            for (int column = 0; column < keysymsPerKeycode; ++column) {
                const size_t index = static_cast<size_t>(code - minKeycode) * keysymsPerKeycode + column;
                if (index >= keysyms.size())
                    break;
                const xcb_keysym_t symbol = keysyms[index];
                if (!altFound &&
                    (symbol == altLeft || symbol == altRight || symbol == metaLeft || symbol == metaRight)) {
                    altMask = mask;
                    altFound = true;
                } else if (!superFound && (symbol == superLeft || symbol == superRight)) {
                    superMask = mask;
                    superFound = true;
                } else if (!numLockFound && symbol == numLock) {
                    numLockMask = mask;
                    numLockFound = true;
                }
            }
        }
    }
}

std::vector<xcb_keycode_t> X11KeyGrabber::keycodesFor(int virtualKey) const
{
    std::vector<xcb_keycode_t> codes;
    const xcb_keysym_t target = platform::keysymForVirtualKey(virtualKey);
    if (target == 0 || keysymsPerKeycode == 0)
        return codes;
    const size_t keycodeCount = keysyms.size() / keysymsPerKeycode;
    // Only the first group's plain and shifted columns name what a key is.
    const int columns = keysymsPerKeycode < 2 ? keysymsPerKeycode : 2;
    for (size_t i = 0; i < keycodeCount; ++i) {
        for (int column = 0; column < columns; ++column) {
            if (keysyms[i * keysymsPerKeycode + column] == target) {
                codes.push_back(static_cast<xcb_keycode_t>(minKeycode + i));
                break;
            }
        }
    }
    return codes;
}

int X11KeyGrabber::virtualKeyFor(xcb_keycode_t keycode) const
{
    if (keycode < minKeycode || keysymsPerKeycode == 0)
        return 0;
    const size_t base = static_cast<size_t>(keycode - minKeycode) * keysymsPerKeycode;
    const int columns = keysymsPerKeycode < 2 ? keysymsPerKeycode : 2;
    for (int column = 0; column < columns && base + column < keysyms.size(); ++column) {
        if (const int virtualKey = platform::virtualKeyForKeysym(keysyms[base + column]))
            return virtualKey;
    }
    return 0;
}

void X11KeyGrabber::grab(int virtualKey, uint16_t required, uint16_t optional)
{
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLockMask,
                              static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLockMask)};
    std::vector<std::pair<xcb_keycode_t, uint16_t>> combinations;
    for (xcb_keycode_t keycode : keycodesFor(virtualKey)) {
        // Every subset of the optional bits: walk the submasks of `optional`.
        uint16_t subset = optional;
        for (;;) {
            for (uint16_t lock : locks)
                combinations.emplace_back(keycode, static_cast<uint16_t>(required | subset | lock));
            if (subset == 0)
                break;
            subset = static_cast<uint16_t>((subset - 1) & optional);
        }
    }
    issue(combinations, required, combinationName(virtualKey, required));
}

std::string X11KeyGrabber::combinationName(int virtualKey, uint16_t modifiers) const
{
    return platform::combinationName(platform::KeyCombination{
        virtualKey, (modifiers & superMask) != 0, (modifiers & XCB_MOD_MASK_CONTROL) != 0,
        (modifiers & altMask) != 0, (modifiers & XCB_MOD_MASK_SHIFT) != 0});
}

void X11KeyGrabber::issue(const std::vector<std::pair<xcb_keycode_t, uint16_t>> &combinations, uint16_t base,
                          const std::string &name)
{
    // A combination asked for again needs the answer to the first request.
    for (const auto &combination : combinations) {
        if (pendingCombinations.count(combination)) {
            settle();
            break;
        }
    }
    for (const auto &combination : combinations) {
        if (grabs.count(combination) || pendingCombinations.count(combination))
            continue;
        // The base combination is the one the candidate presses and the one a window manager binds.
        const std::string &baseName = combination.second == base ? name : std::string();
        for (xcb_window_t root : roots) {
            pending.push_back(
                {combination,
                 xcb_grab_key_checked(connection, 0, root, combination.second, combination.first,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                 baseName});
        }
        pendingCombinations.insert(combination);
    }
}

void X11KeyGrabber::settle()
{
    // The first check waits for the server; the others are answered by then.
    for (const PendingGrab &request : pending) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, request.cookie)) {
            // BadAccess: another client (often the window manager) holds this combination.
            std::free(error);
            if (!request.name.empty() &&
                std::find(unavailableCombinations.begin(), unavailableCombinations.end(), request.name) ==
                    unavailableCombinations.end())
                unavailableCombinations.push_back(request.name);
            continue;
        }
        grabs.insert(request.combination);
    }
    pending.clear();
    pendingCombinations.clear();
}

const std::vector<std::string> &X11KeyGrabber::unavailable()
{
    settle();
    return unavailableCombinations;
}

void X11KeyGrabber::grabShortcut(const ShortcutKey &shortcut)
{
    uint16_t required = 0;
    if (shortcut.ctrl)
        required |= XCB_MOD_MASK_CONTROL;
    if (shortcut.alt)
        required |= altMask;
    if (shortcut.shift)
        required |= XCB_MOD_MASK_SHIFT;
    // The Windows keys play no part in matching a shortcut.
    grab(shortcut.key, required, superMask);
}

void X11KeyGrabber::grabSystemKeys()
{
    const uint16_t all =
        static_cast<uint16_t>(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask | superMask);
    for (const platform::KeyCombination &combination : platform::systemKeyCombinations()) {
        uint16_t required = 0;
        if (combination.super)
            required |= superMask;
        if (combination.ctrl)
            required |= XCB_MOD_MASK_CONTROL;
        if (combination.alt)
            required |= altMask;
        if (combination.shift)
            required |= XCB_MOD_MASK_SHIFT;
        // Held with anything else too. One combination at a time rather than AnyModifier for the
        // bare keys: a window manager that binds the plain key would make an AnyModifier grab fail
        // as a whole.
        grab(combination.key, required, static_cast<uint16_t>(all & ~required));
    }
}

bool X11KeyGrabber::isRoot(xcb_window_t window) const
{
    for (xcb_window_t root : roots) {
        if (root == window)
            return true;
    }
    return false;
}

bool X11KeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS: {
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (!isRoot(press->event))
            return false;
        KeyState state;
        state.key = virtualKeyFor(press->detail);
        state.ctrl = (press->state & XCB_MOD_MASK_CONTROL) != 0;
        state.alt = (press->state & altMask) != 0;
        state.shift = (press->state & XCB_MOD_MASK_SHIFT) != 0;
        state.win = (press->state & superMask) != 0;
        if (onKeyPress)
            onKeyPress(state);
        // Whatever reached the root through a grab is ours alone.
        return true;
    }
    case XCB_KEY_RELEASE:
        return isRoot(reinterpret_cast<const xcb_key_release_event_t *>(event)->event);
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        // A keyboard grab starting or ending is not a change of focus; without this every shortcut
        // held a little longer would count as the candidate leaving the window.
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        return focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB;
    }
    default:
        return false;
    }
}
