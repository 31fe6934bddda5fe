#pragma once

#include "browser/PageContext.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

class QLabel;
class QWebEngineProfile;

// Every page the program shows: HTTPS to an allowed host or a subdomain of one, nothing else. Its
// security events, "navigation_blocked" among them, go to the session's page context.
class SecurePage : public QWebEnginePage
{
    Q_OBJECT
public:
    SecurePage(QWebEngineProfile *profile, const QStringList &allowedHosts, PageContext *context,
               QObject *parent = nullptr);

    bool isUrlAllowed(const QUrl &url) const;
    QStringList allowedHostList() const;

    // Windows a page may have open at once; a storm of window.open calls stops here.
    static constexpr int maxOpenPopups = 8;
    // Within this span (on the program's steady clock) a second renderer death is not answered
    // with another reload.
    static constexpr qint64 rendererRetryWindowMs = 60000;

    static QString rendererGaveUpText();
    // The notice shown over the view after the renderer died twice in a row; null before that.
    QLabel *rendererNotice() const { return notice; }

    PageContext *context() const { return pageContext; }

signals:
    // After the refusal is on record; a hidden popup shows itself on it.
    void navigationBlocked(const QUrl &url);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    void onRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode);
    void showRendererNotice();
    void refuse(const QUrl &url);
    void report(EventType type, const QString &detail) const;

    QSet<QString> allowedHosts;
    QUrl lastAdmittedUrl;
    // The last URL acceptNavigationRequest refused; its commit, if the engine reports one, is
    // the same refusal and is not reported again.
    QUrl lastRefusedUrl;
    bool restorePending = false;
    qint64 lastRendererDeathMs = -1;
    QLabel *notice = nullptr;
    QPointer<PageContext> pageContext;
};

// The URL in the renderer's own report of a navigation it refused before asking the page
// (view-source:, chrome:, devtools:, file: and the top frame's data: and filesystem: URLs a page
// script or link asks for); an empty URL for any other console message.
QUrl rendererRefusedUrl(const QString &consoleMessage);

// The detail of a "navigation_blocked" line: the URL as text, a data: URL cut short.
QString blockedNavigationDetail(const QUrl &url);
inline constexpr int blockedDataUrlDetailLength = 200;
