#include "browser/SecurePage.h"

#include "browser/SecurePopup.h"
#include "core/HostMatch.h"

#include <QWebEngineView>

namespace {

std::function<void(const QUrl &)> &blockedHandler()
{
    static std::function<void(const QUrl &)> handler;
    return handler;
}

} // namespace

void setNavigationBlockedHandler(std::function<void(const QUrl &)> handler)
{
    blockedHandler() = std::move(handler);
}

SecurePage::SecurePage(QWebEngineProfile *profile, const QStringList &allowedHosts, QObject *parent)
    : QWebEnginePage(profile, parent), allowedHosts(allowedHosts.cbegin(), allowedHosts.cend())
{
    connect(this, &SecurePage::navigationBlocked, this, [](const QUrl &url) {
        if (blockedHandler())
            blockedHandler()(url);
    });
    // A few documents commit without a navigation request (about:blank, view-source:, the blank
    // page an unparsable URL turns into). Whatever the page ends up showing must pass the rule
    // too; the page returns to the last admitted document.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (url.isEmpty())
            return;
        if (isUrlAllowed(url)) {
            lastAdmittedUrl = url;
            restorePending = false;
            return;
        }
        if (restorePending)
            return;
        emit navigationBlocked(url);
        triggerAction(QWebEnginePage::Stop);
        if (lastAdmittedUrl.isValid()) {
            restorePending = true;
            setUrl(lastAdmittedUrl);
        }
    });
}

QStringList SecurePage::allowedHostList() const
{
    return QStringList(allowedHosts.cbegin(), allowedHosts.cend());
}

bool SecurePage::isUrlAllowed(const QUrl &url) const
{
    return httpsUrlAllowed(url, allowedHosts);
}

QWebEnginePage *SecurePage::createWindow(WebWindowType)
{
    QWebEngineView *popup = openSecurePopup(profile(), allowedHostList(), QUrl(), QString());
    return popup ? popup->page() : nullptr;
}

bool SecurePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    if (isUrlAllowed(url))
        return true;
    emit navigationBlocked(url);
    return false;
}
