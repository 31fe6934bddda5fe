#include "session/SessionPage.h"

#include "browser/RequestAttestation.h"
#include "browser/SecurePage.h"
#include "core/AppConfig.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

SessionPage buildSessionPage(QWidget *window, const AppConfig &config)
{
    SessionPage built;
    built.view = new QWebEngineView(window);
    built.view->setObjectName(QStringLiteral("sessionView"));
    built.profile = new QWebEngineProfile(QStringLiteral("Veltrana"), built.view);
    built.page = new SecurePage(built.profile, config.allowedHosts, built.view);
    built.view->setPage(built.page);
    built.view->setContextMenuPolicy(Qt::NoContextMenu);

    QWebEngineSettings *settings = built.page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    // An isolated clipboard is read only by the candidate's own paste, never by a script.
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste,
                           config.clipboardPolicy == ClipboardPolicy::System);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    built.profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    built.profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    built.profile->setSpellCheckEnabled(false);

    if (config.sendIntegrityHeaders)
        built.profile->setUrlRequestInterceptor(
            new RequestAttestation(config.allowedHosts, config.configSha256, built.profile));
    return built;
}
