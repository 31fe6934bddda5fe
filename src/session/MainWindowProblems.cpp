/*
 * Opens problem pages from a palette and keeps the info panel informed about the current problem.
 * A choice in the palette comes back through a callback that builds the address and reuses one
 * popup window. The poll asks the page by script and passes the answer on when it arrives.
 */
#include "session/MainWindow.h"

#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "problems/InfoOverlay.h"
#include "problems/LeetCodePalette.h"

#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineView>

// Problem palette and the info panel's problem poll live here.

void MainWindow::openLeetCodePalette()
{
    auto *palette = new LeetCodePalette(this, config.leetCodeBaseUrl);
    palette->onProblemChosen = [this](const QString &slug) {
        openProblem(slug);
    };
    // The palette deletes itself when closed, so no pointer to it is kept and each call builds a
    // new one.
    palette->setAttribute(Qt::WA_DeleteOnClose);
    palette->loadProblems();
    palette->show();
    palette->raise();
    palette->activateWindow();
}

void MainWindow::openProblem(const QString &slug)
{
    // A base path of /x/ and the slug two-sum give /x/problems/two-sum/; trailing slashes are cut
    // first so that none is doubled.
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
    problemPopup = openSecurePopup(profile, config.allowedHosts, url, QStringLiteral("leetcodeDirect"));
}

void MainWindow::pollCurrentProblem()
{
    if (!page || !infoOverlay)
        return;
    // The script's answer arrives later, when the panel may be gone; the weak pointer then reads
    // as null and the answer is dropped.
    const QPointer<InfoOverlay> overlay = infoOverlay;
    page->runJavaScript(QStringLiteral("window.__trackerNav && window.__trackerNav.getCurrentProblem && "
                                       "window.__trackerNav.getCurrentProblem();"),
                        QWebEngineScript::MainWorld, [overlay](const QVariant &result) {
                            if (overlay)
                                overlay->setCurrentProblem(result.toString());
                        });
}
