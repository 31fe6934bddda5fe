#pragma once

#include <QAuthenticator>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QWebEnginePage;
class QWidget;
class SecurityEventLog;

// A sign-in answer remembered for the rest of the session.
struct CachedCredential
{
    QString user;
    QString password;
};

// Answers the page's sign-in challenges: from the session's credential cache, or by asking the
// candidate. The dialog is modal on `dialogParent`.
class SignInHandler : public QObject
{
    Q_OBJECT
public:
    SignInHandler(QWebEnginePage *page, QWidget *dialogParent, SecurityEventLog &log);

    void onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator);

    const QHash<QString, CachedCredential> &credentials() const { return credentialCache; }

private:
    void forgetHandedOutCredential();
    void handOut(const QString &host, const QUrl &requestUrl);

    QWebEnginePage *page;
    QWidget *dialogParent;
    SecurityEventLog &securityLog;
    QHash<QString, CachedCredential> credentialCache;
    // The last challenge answered from credentialCache (or just typed): when the same URL is
    // challenged again before its page has loaded, the server refused that answer.
    QString credentialHandedOutHost;
    QUrl credentialHandedOutUrl;
};
