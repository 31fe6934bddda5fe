/*
 * Builds the session's view, profile and page, and ties them to the PageContext that receives
 * their reports. The profile comes first because the page is constructed on it, and the request
 * interceptor and the download handler hang on the profile, so they act for other pages opened on
 * it too. The two functions at the end answer from the configuration alone whether the last page
 * is remembered and under which scope.
 */
#include "session/SessionPage.h"

#include "browser/RequestAttestation.h"
#include "browser/SecurePage.h"
#include "core/AppConfig.h"
#include "core/StoredSettings.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The popups and companion windows open on this same profile, so they keep to its mode.
QWebEngineProfile *createSessionProfile(const AppConfig &config, const QString &candidateId, QObject *parent)
{
    // The name decides the kind of profile. An empty one gives a profile that holds cookies and
    // cache in memory and loses them with the process; any other gives a profile on disk, where a
    // later session with the same name finds its cookies again.
    const QString storageName = storedsettings::profileStorageName(config.profileMode, candidateId);
    if (storageName.isEmpty()) {
        auto *profile = new QWebEngineProfile(parent);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        return profile;
    }
    auto *profile = new QWebEngineProfile(storageName, parent);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    return profile;
}

} // namespace

SessionPage buildSessionPage(QWidget *window, const AppConfig &config, const QString &candidateId,
                             PageContext &pages)
{
    SessionPage built;
    built.view = new QWebEngineView(window);
    built.view->setObjectName(QStringLiteral("sessionView"));
    built.profile = createSessionProfile(config, candidateId, built.view);
    // A page's profile is fixed at construction, so the profile must exist by now and cannot be
    // exchanged later.
    built.page = new SecurePage(built.profile, config.allowedHosts, &pages, built.view);
    built.view->setPage(built.page);
    built.view->setContextMenuPolicy(Qt::NoContextMenu);

    // These settings belong to this page, not to the profile: another page on the same profile
    // does not take them over from here.
    QWebEngineSettings *settings = built.page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // This lets scripts write to the clipboard; reading it through a paste also needs
    // JavascriptCanPaste, set below.
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    // An isolated clipboard is read only by the candidate's own paste, never by a script.
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste,
                           config.clipboardPolicy == ClipboardPolicy::System);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    built.profile->setSpellCheckEnabled(false);

    // Always: the host rule covers every request of every page, attested or not.
    built.profile->setUrlRequestInterceptor(new RequestAttestation(
        config.allowedHosts, config.resourceHosts,
        config.sendIntegrityHeaders ? config.configSha256 : QString(),
        [context = QPointer<PageContext>(&pages)](EventType type, const QString &detail) {
            // The interceptor lives as long as the profile, which can outlast the context, so the
            // guarded pointer is tested at each report.
            if (context)
                context->report(type, detail);
        },
        built.profile));
    // Nothing is saved to the machine; the attempt is on record.
    QObject::connect(built.profile, &QWebEngineProfile::downloadRequested, built.profile,
                     [context = QPointer<PageContext>(&pages)](QWebEngineDownloadRequest *request) {
                         if (context)
                             context->report(EventType::DownloadBlocked, request->url().toString());
                         // Outside the test above, so the download is refused even when no context
                         // is left to report it to.
                         request->cancel();
                     });
    return built;
}

bool remembersLastUrl(const AppConfig &config)
{
    // The profile mode outranks the setting: with rememberLastUrl on and OffTheRecord the answer
    // is still false.
    return config.rememberLastUrl && config.profileMode != ProfileMode::OffTheRecord;
}

QString lastUrlScope(const AppConfig &config, const QString &candidateId)
{
    // Both other modes give an empty scope, OffTheRecord included, so an empty scope does not say
    // that nothing is kept; ask remembersLastUrl() for that.
    return config.profileMode == ProfileMode::PerCandidate
               ? storedsettings::profileStorageName(config.profileMode, candidateId)
               : QString();
}
