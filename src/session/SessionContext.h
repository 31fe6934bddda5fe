#pragma once

#include "browser/PageContext.h"
#include "integrity/KeyboardHook.h"

#include <QObject>

// What the window creates and hands down in place of process-wide state: the page context (the
// sink of every page's security events, the windows pages opened, the check each popup passes)
// and the shortcut table with the system hook that serves it. The window's Qt child.
class SessionContext : public QObject
{
    Q_OBJECT
public:
    SessionContext(PageContext::EventSink pageEvents, QObject *parent);

    PageContext &pages() { return *pageContext; }
    ShortcutTable &shortcuts() { return shortcutTable; }

private:
    PageContext *pageContext;
    ShortcutTable shortcutTable;
};
