/*
 * Passes page events to the session's sink, if one is set, and tracks page-opened popups through
 * weak pointers, so a view destroyed elsewhere turns null instead of dangling.
 */
#include "browser/PageContext.h"

#include "browser/SecurePage.h"

#include <QUrl>
#include <QWebEngineView>

PageContext::PageContext(EventSink eventSink, QObject *parent) : QObject(parent), sink(std::move(eventSink))
{
}

void PageContext::report(EventType type, const QString &detail) const
{
    if (sink)
        sink(type, detail);
}

void PageContext::reportBlockedNavigation(const QUrl &url) const
{
    report(EventType::NavigationBlocked, blockedNavigationDetail(url));
}

void PageContext::addPageOpenedPopup(QWebEngineView *popup)
{
    pageOpened.append(popup);
}

int PageContext::pageOpenedPopupCount() const
{
    pageOpened.removeAll(QPointer<QWebEngineView>());
    return int(pageOpened.size());
}

void PageContext::closePageOpenedPopups()
{
    // Iterates a copy, as closing a view can run code that changes the list.
    const QList<QPointer<QWebEngineView>> popups = pageOpened;
    for (const QPointer<QWebEngineView> &popup : popups) {
        if (popup)
            popup->close();
    }
}
