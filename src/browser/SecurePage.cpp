#include "browser/SecurePage.h"

#include "browser/SecurePopup.h"
#include "core/Clock.h"
#include "core/HostMatch.h"

#include <QEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

namespace {

QString terminationStatusName(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("normal");
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("abnormal");
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("killed");
    }
    return QString::number(int(status));
}

// Keeps a widget covering the one it watches.
class CoverFollower : public QObject
{
public:
    CoverFollower(QWidget *coverWidget, QWidget *covered) : QObject(coverWidget), cover(coverWidget)
    {
        covered->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            cover->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QWidget *cover;
};

} // namespace

QUrl rendererRefusedUrl(const QString &consoleMessage)
{
    // Chromium's wording (content/renderer and blink's frame loader), stable for years.
    static const QLatin1String prefixes[] = {
        QLatin1String("Not allowed to load local resource: "),
        QLatin1String("Not allowed to navigate top frame to data URL: "),
        QLatin1String("Not allowed to navigate top frame to filesystem URL: "),
    };
    for (const QLatin1String &prefix : prefixes) {
        if (consoleMessage.startsWith(prefix))
            return QUrl(consoleMessage.mid(prefix.size()));
    }
    return QUrl();
}

QString blockedNavigationDetail(const QUrl &url)
{
    const QString text = url.toString();
    // A data: URL carries a whole document; its start says what it was. (The renderer's own report
    // holds only the first kilobyte, so the length is not told.)
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0 ||
        text.size() <= blockedDataUrlDetailLength)
        return text;
    return text.left(blockedDataUrlDetailLength) + QStringLiteral("...");
}

QString SecurePage::rendererGaveUpText()
{
    return QStringLiteral("This page stopped working twice within a minute and was not loaded again.\n"
                          "Tell the session supervisor.");
}

SecurePage::SecurePage(QWebEngineProfile *profile, const QStringList &hosts, PageContext *context,
                       QObject *parent)
    : QWebEnginePage(profile, parent), allowedHosts(hosts.cbegin(), hosts.cend()), pageContext(context)
{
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
        if (url != lastRefusedUrl)
            refuse(url);
        lastRefusedUrl.clear();
        triggerAction(QWebEnginePage::Stop);
        if (lastAdmittedUrl.isValid()) {
            restorePending = true;
            setUrl(lastAdmittedUrl);
        }
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this, &SecurePage::onRenderProcessTerminated);
    // A reload that works again (the candidate's F5, say) takes the notice away.
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok && notice)
            notice->hide();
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
    if (!pageContext || pageContext->pageOpenedPopupCount() >= maxOpenPopups) {
        report(EventType::PopupBlocked, url().toString());
        return nullptr;
    }
    // Qt WebEngine 6.4 dereferences null web preferences once it paints a window in which no
    // document was ever committed (an opener writing into the blank window it opened): such a
    // window stays hidden until it holds an admitted document or has been refused one.
    QWebEngineView *popup =
        openSecurePopup(*pageContext, profile(), allowedHostList(), QUrl(), QString(), false);
    if (!popup)
        return nullptr;
    auto *popupPage = static_cast<SecurePage *>(popup->page());
    connect(popupPage, &QWebEnginePage::urlChanged, popup, [popup, popupPage](const QUrl &committed) {
        if (popup->isHidden() && popupPage->isUrlAllowed(committed))
            popup->show();
    });
    connect(popupPage, &SecurePage::navigationBlocked, popup, [popup] {
        if (popup->isHidden())
            popup->show();
    });
    pageContext->addPageOpenedPopup(popup);
    return popupPage;
}

bool SecurePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    if (isUrlAllowed(url))
        return true;
    lastRefusedUrl = url;
    refuse(url);
    return false;
}

void SecurePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                          int lineNumber, const QString &sourceID)
{
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    // The renderer refuses these itself and never asks acceptNavigationRequest; its console line
    // is the only word of it. A page's own script could write the same line, but it can make
    // refusals happen at will anyway.
    if (level != ErrorMessageLevel)
        return;
    const QUrl refused = rendererRefusedUrl(message);
    if (refused.isEmpty() || isUrlAllowed(refused))
        return;
    lastRefusedUrl = refused;
    refuse(refused);
}

QStringList SecurePage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    // A file dialog would let the candidate browse the machine.
    report(EventType::FileChooserBlocked, url().toString());
    return {};
}

void SecurePage::onRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode)
{
    report(EventType::RenderProcessTerminated,
           QStringLiteral("status=%1 exitCode=%2").arg(terminationStatusName(status)).arg(exitCode));
    const qint64 at = Clock::current().steadyMs();
    const bool diedRecently = lastRendererDeathMs >= 0 && at - lastRendererDeathMs < rendererRetryWindowMs;
    lastRendererDeathMs = at;
    if (diedRecently) {
        showRendererNotice();
        return;
    }
    if (notice)
        notice->hide();
    if (lastAdmittedUrl.isValid()) {
        const QUrl target = lastAdmittedUrl;
        // Not from inside the engine's own notification.
        QTimer::singleShot(0, this, [this, target] { setUrl(target); });
    }
}

void SecurePage::refuse(const QUrl &url)
{
    if (pageContext)
        pageContext->reportBlockedNavigation(url);
    emit navigationBlocked(url);
}

void SecurePage::report(EventType type, const QString &detail) const
{
    if (pageContext)
        pageContext->report(type, detail);
}

void SecurePage::showRendererNotice()
{
    QWebEngineView *view = QWebEngineView::forPage(this);
    if (!view)
        return;
    if (!notice) {
        notice = new QLabel(rendererGaveUpText(), view);
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        notice->setAutoFillBackground(true);
        notice->setStyleSheet(
            QStringLiteral("QLabel { background: #f4f4f4; color: #202020; font-size: 20px; }"));
        new CoverFollower(notice, view);
    }
    notice->setGeometry(view->rect());
    notice->show();
    notice->raise();
}
