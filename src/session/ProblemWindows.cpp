#include "session/ProblemWindows.h"

#include "browser/SecurePopup.h"
#include "core/AppConfig.h"
#include "problems/InfoOverlay.h"
#include "problems/LeetCodePalette.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

constexpr int problemPollIntervalMs = 4000;

} // namespace

ProblemWindows::ProblemWindows(const AppConfig &sessionConfig, PageContext &sessionPages,
                               QWidget *sessionWindow, QWebEnginePage *sessionPage,
                               QWebEngineProfile *sessionProfile, InfoOverlay *overlay)
    : QObject(nullptr), config(sessionConfig), pages(sessionPages), window(sessionWindow), page(sessionPage),
      profile(sessionProfile), infoOverlay(overlay)
{
    connect(&problemPollTimer, &QTimer::timeout, this, &ProblemWindows::pollCurrentProblem);
}

void ProblemWindows::start()
{
    if (!config.trackerApiToken.isEmpty())
        problemPollTimer.start(problemPollIntervalMs);
}

void ProblemWindows::stop()
{
    problemPollTimer.stop();
}

void ProblemWindows::openLeetCodePalette()
{
    auto *palette = new LeetCodePalette(window, config.leetCodeBaseUrl);
    // The callback captures this object, so it must outlive a palette that is still open.
    palette->onProblemChosen = [this](const QString &slug) {
        openProblem(slug);
    };
    palette->setAttribute(Qt::WA_DeleteOnClose);
    palette->loadProblems();
    palette->show();
    palette->raise();
    palette->activateWindow();
}

void ProblemWindows::openProblem(const QString &slug)
{
    QUrl url = config.leetCodeBaseUrl;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // Set as a decoded path, so a slug can only ever name a path: never a query, fragment or host.
    url.setPath(basePath + QStringLiteral("/problems/%1/").arg(slug), QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());

    if (problemPopup) {
        problemPopup->load(url);
        problemPopup->show();
        problemPopup->raise();
        problemPopup->activateWindow();
        return;
    }
    problemPopup =
        openSecurePopup(pages, profile, config.allowedHosts, url, QStringLiteral("leetcodeDirect"));
}

void ProblemWindows::pollCurrentProblem()
{
    if (!page || !infoOverlay)
        return;
    // The callback holds only this weak pointer and not the object itself, so a late answer does
    // not depend on this object still existing.
    const QPointer<InfoOverlay> overlay = infoOverlay;
    page->runJavaScript(QStringLiteral("window.__trackerNav && window.__trackerNav.getCurrentProblem && "
                                       "window.__trackerNav.getCurrentProblem();"),
                        QWebEngineScript::MainWorld, [overlay](const QVariant &result) {
                            if (overlay)
                                overlay->setCurrentProblem(result.toString());
                        });
}
