/*
 * Opens the two companion windows on request and arranges the session window beside one of them.
 * Each companion is held by a pointer that clears itself when the window is destroyed, so a
 * repeated request brings a living window back and a new one is opened only when none is left.
 * Tiling goes through the same opening path and then places both windows.
 */
#include "session/CompanionLauncher.h"

#include "browser/SecurePopup.h"
#include "companions/CompanionWindows.h"
#include "core/AppConfig.h"

#include <QWebEngineView>

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWebEnginePage>

namespace {

void bringBack(QWidget *popup)
{
    popup->show();
    popup->raise();
    popup->activateWindow();
}

} // namespace

CompanionLauncher::CompanionLauncher(const AppConfig &sessionConfig, PageContext &sessionPages,
                                     QMainWindow *sessionWindow, QWebEnginePage *sessionPage,
                                     QWebEngineProfile *sessionProfile)
    : QObject(nullptr), config(sessionConfig), pages(sessionPages), window(sessionWindow), page(sessionPage),
      profile(sessionProfile)
{
}

void CompanionLauncher::openChatGpt()
{
    const QString prompt =
        companion::chatGptPrompt(page ? page->title() : QString(), page ? page->url().toString() : QString());
    QGuiApplication::clipboard()->setText(prompt, QClipboard::Clipboard);

    // A living window keeps the page it is on: the new prompt reaches it only through the
    // clipboard, filled above in either case.
    if (chatGptPopup) {
        bringBack(chatGptPopup);
        return;
    }
    chatGptPopup =
        openSecurePopup(pages, profile, config.allowedHosts,
                        companion::chatGptStartUrl(config.chatGptBaseUrl, prompt), QStringLiteral("chatgpt"));
}

void CompanionLauncher::openPlaylist()
{
    if (playlistPopup) {
        bringBack(playlistPopup);
        return;
    }
    playlistPopup = openSecurePopup(pages, profile, config.allowedHosts, config.focusPlaylistUrl,
                                    QStringLiteral("playlist"));
}

void CompanionLauncher::tileWithChatGpt()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const companion::TileLayout layout = companion::tileLayout(screen->availableGeometry());

    if (tiled) {
        tiled = false;
        window->showFullScreen();
        return;
    }

    // Both flags are set before showNormal(), since a handler of the state change may run inside
    // that call and ask for them.
    tiled = true;
    tilingInProgress = true;
    window->showNormal();
    window->setGeometry(layout.main);
    tilingInProgress = false;

    openChatGpt();
    if (chatGptPopup)
        chatGptPopup->setGeometry(layout.companion);
}
