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
    return popup->page();
}

bool SecurePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    if (isUrlAllowed(url))
        return true;
    emit navigationBlocked(url);
    return false;
}
