#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class InfoOverlay;
class PageContext;
class QWebEnginePage;
class QWebEngineProfile;
#include <QWebEngineView>
class QWidget;
struct AppConfig;

// The problem palette, the reused "leetcodeDirect" window it opens problems in, and the info
// panel's poll of the problem open in the page.
class ProblemWindows : public QObject
{
    Q_OBJECT
public:
    ProblemWindows(const AppConfig &config, PageContext &pages, QWidget *window, QWebEnginePage *page,
                   QWebEngineProfile *profile, InfoOverlay *infoOverlay);

    // Polls every few seconds while a tracker token is configured.
    void start();
    // The session has ended: no poll runs again.
    void stop();
    void openLeetCodePalette();
    // Opens a problem page chosen in the palette.
    void openProblem(const QString &slug);
    // Asks the page which problem is open.
    void pollCurrentProblem();

    QWebEngineView *problemWindow() const { return problemPopup; }

    // Test hooks
    const QTimer &pollTimer() const { return problemPollTimer; }

private:
    const AppConfig &config;
    PageContext &pages;
    QWidget *window;
    QPointer<QWebEnginePage> page;
    QWebEngineProfile *profile;
    QPointer<InfoOverlay> infoOverlay;
    QPointer<QWebEngineView> problemPopup;
    QTimer problemPollTimer;
};
