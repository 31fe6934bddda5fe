#pragma once

#include "core/EventType.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QUrl;
class QWebEngineView;
class QWidget;

// What every page of one session shares: where its security events go, the windows its pages
// opened, and the check each popup passes before it is first shown. The session creates it and
// hands it to each page and popup, which hold it weakly: a window that outlives it reports nothing.
class PageContext : public QObject
{
    Q_OBJECT
public:
    using EventSink = std::function<void(EventType, const QString &)>;
    explicit PageContext(EventSink sink, QObject *parent = nullptr);

    // Writes a security event of a page to the session's sink.
    void report(EventType type, const QString &detail) const;
    // A refused navigation, as its "navigation_blocked" line; the same for every page.
    void reportBlockedNavigation(const QUrl &url) const;

    // Runs for every popup once its native window exists; a false answer closes it unseen.
    void setPopupCheck(std::function<bool(QWidget *)> check) { popupCheck = std::move(check); }
    bool checksPopups() const { return bool(popupCheck); }
    bool admitsPopup(QWidget *popup) const { return !popupCheck || popupCheck(popup); }

    // The windows pages opened with window.open; the named windows the program opens are not here.
    void addPageOpenedPopup(QWebEngineView *popup);
    int pageOpenedPopupCount() const;
    void closePageOpenedPopups();

private:
    EventSink sink;
    std::function<bool(QWidget *)> popupCheck;
    mutable QList<QPointer<QWebEngineView>> pageOpened;
};
