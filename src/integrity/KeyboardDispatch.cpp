#include "integrity/KeyboardHook.h"

#include <QCoreApplication>
#include <QTimer>

// The action runs on the GUI thread once the backend that saw the key has returned.
void queueShortcutAction(std::function<void()> action)
{
    if (!action || !QCoreApplication::instance())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
}
