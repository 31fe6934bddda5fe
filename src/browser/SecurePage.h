#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

// Every page the program shows: HTTPS to an allowed host or a subdomain of one, nothing else.
class SecurePage : public QWebEnginePage
{
    Q_OBJECT
public:
    SecurePage(QWebEngineProfile *profile, const QStringList &allowedHosts, QObject *parent = nullptr);

    bool isUrlAllowed(const QUrl &url) const;
    QStringList allowedHostList() const;

signals:
    void navigationBlocked(const QUrl &url);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QSet<QString> allowedHosts;
    QUrl lastAdmittedUrl;
    bool restorePending = false;
};

// One process-wide sink for the refusals of every page, the popups' included.
void setNavigationBlockedHandler(std::function<void(const QUrl &)> handler);
