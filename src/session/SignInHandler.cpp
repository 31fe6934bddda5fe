#include "session/SignInHandler.h"

#include "browser/SignInDialog.h"
#include "core/SecurityEventLog.h"

#include <QAuthenticator>
#include <QWebEnginePage>
#include <QWidget>

SignInHandler::SignInHandler(QWebEnginePage *sessionPage, QWidget *boxParent, SecurityEventLog &log)
    : QObject(nullptr), page(sessionPage), dialogParent(boxParent), securityLog(log)
{
    // A page that loads has accepted whatever was handed out; only a repeat before that is a refusal.
    connect(page, &QWebEnginePage::loadFinished, this, &SignInHandler::forgetHandedOutCredential);
}

void SignInHandler::forgetHandedOutCredential()
{
    credentialHandedOutHost.clear();
    credentialHandedOutUrl.clear();
}

void SignInHandler::handOut(const QString &host, const QUrl &requestUrl)
{
    credentialHandedOutHost = host;
    credentialHandedOutUrl = requestUrl;
}

void SignInHandler::onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator)
{
    if (!authenticator)
        return;

    const QString host = requestUrl.host(QUrl::FullyDecoded);
    const bool refusedAgain = !credentialHandedOutUrl.isEmpty() && host == credentialHandedOutHost &&
                              requestUrl == credentialHandedOutUrl;
    forgetHandedOutCredential();

    if (refusedAgain) {
        // Handing the same answer out again would loop; ask the candidate instead.
        credentialCache.remove(host);
    } else if (const auto cached = credentialCache.constFind(host); cached != credentialCache.constEnd()) {
        authenticator->setUser(cached->user);
        authenticator->setPassword(cached->password);
        handOut(host, requestUrl);
        return;
    }

    QString user;
    QString password;
    if (!showSignInDialog(dialogParent, authenticator->realm(), &user, &password)) {
        // The engine answers an untouched authenticator with empty credentials and the server
        // asks again; only a null one cancels the request.
        *authenticator = QAuthenticator();
        securityLog.logEvent(EventType::AuthenticationCancelled, host);
        return;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
    credentialCache.insert(host, CachedCredential{user, password});
    handOut(host, requestUrl);
    securityLog.logEvent(EventType::AuthenticationProvided, host);
}
