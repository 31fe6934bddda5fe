#pragma once

#include <QObject>
#include <QPointer>

class PageContext;
class QMainWindow;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;
struct AppConfig;

// The companion windows (ChatGPT, the focus playlist) and the tiled layout of the session window
// beside ChatGPT. The companions share the session's profile and stay until the candidate closes them.
class CompanionLauncher : public QObject
{
    Q_OBJECT
public:
    CompanionLauncher(const AppConfig &config, PageContext &pages, QMainWindow *window, QWebEnginePage *page,
                      QWebEngineProfile *profile);

    // Copies a prompt about the open page to the clipboard and opens (or brings back) ChatGPT.
    void openChatGpt();
    void openPlaylist();
    // Side by side with ChatGPT, or back to full screen when already tiled.
    void tileWithChatGpt();

    bool isTiled() const { return tiled; }
    // While the window is being moved into the tiled layout: its state changes are not an escape.
    bool isTiling() const { return tilingInProgress; }

    // Test hooks
    QWidget *chatGptWindow() const { return chatGptPopup; }
    QWidget *playlistWindow() const { return playlistPopup; }

private:
    const AppConfig &config;
    PageContext &pages;
    QMainWindow *window;
    QPointer<QWebEnginePage> page;
    QWebEngineProfile *profile;
    bool tiled = false;
    bool tilingInProgress = false;
    QPointer<QWidget> chatGptPopup;
    QPointer<QWidget> playlistPopup;
};
