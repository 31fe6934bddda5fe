/*
 * Moves the event sink into a page context parented here.
 */
#include "session/SessionContext.h"

SessionContext::SessionContext(PageContext::EventSink pageEvents, QObject *parent)
    : QObject(parent), pageContext(new PageContext(std::move(pageEvents), this))
{
}
