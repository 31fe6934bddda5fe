#pragma once

#include <QHash>
#include <QObject>

#include <memory>

class QWindow;
class ShortcutsInhibitManager;
class SurfaceInhibitor;

// Asks the Wayland compositor not to act on its own shortcuts while a window of this program has
// the keyboard (zwp_keyboard_shortcuts_inhibit_manager_v1), on every top-level surface the program
// shows: the session window, its boxes and popups. The keys then reach the program, whose key
// filter serves the shortcut table and swallows the blocked ones.
class WaylandShortcutInhibitor : public QObject
{
public:
    WaylandShortcutInhibitor();
    ~WaylandShortcutInhibitor() override;

    // Whether the compositor has granted the inhibition on a window of the program, waiting a
    // moment for its answer. False when it offers none or refused.
    bool held();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void inhibit(QWindow *window);
    bool granted() const;

    std::unique_ptr<ShortcutsInhibitManager> manager;
    QHash<QWindow *, SurfaceInhibitor *> inhibitors;
};
