/*
 * Gives the running session its side tools. The tray menu and the toolbar feed the same handlers,
 * which open companion windows, tile the screen and ask for the session to end. Exam poll replies
 * set a lock flag, and an end request is turned down while that flag is up. Pomodoro phase changes
 * add to counters that the closing report later sends as JSON. Network replies are handled
 * asynchronously, so their outcome shows up in the log or the flag rather than at the call.
 * Sign-in answers are cached by host, with a record of the last one handed out so that a refusal
 * can be recognised.
 */
#include "session/MainWindow.h"
#include "session/SessionBox.h"

#include "browser/SecurePage.h"
#include "browser/SecurePopup.h"
#include "browser/SignInDialog.h"
#include "browser/ToolbarOverlay.h"
#include "core/TrackerRequest.h"
#include "focus/CompanionWindows.h"
#include "focus/ExamStatus.h"
#include "focus/FocusOverlay.h"
#include "focus/FocusSessionReport.h"
#include "focus/FocusTray.h"
#include "problems/InfoOverlay.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWebEngineView>

#include <iterator>

// Focus tools, tray, toolbar, exam lockdown, companion windows and sign-in live here.

void MainWindow::requestEndSession()
{
    // During an exam the request ends with a message: closeAllowed is not touched, so the code
    // that pulls the window back stays active.
    if (examLocked) {
        showSessionBox(this, QMessageBox::Warning, examstatus::refusalTitle(), examstatus::refusalText());
        return;
    }
    // The flag has to be up before close(), which delivers its close event before returning; the
    // desktop callback also reads it to decide whether to take the screen back.
    closeAllowed = true;
    close();
}

void MainWindow::bringWindowForward()
{
    show();
    raise();
    activateWindow();
}

void MainWindow::showTrayMessage(const QString &title, const QString &text)
{
    // Callers need not check for a tray icon: without one the message is dropped. The last
    // argument is the display time in milliseconds.
    if (trayIcon)
        trayIcon->showMessage(title, text, QSystemTrayIcon::Information, 5000);
}

// --- companion windows ---

void MainWindow::openChatGpt()
{
    const QString prompt =
        companion::chatGptPrompt(page ? page->title() : QString(), page ? page->url().toString() : QString());
    // The prompt is copied on every call, before the early return below. A popup that is already
    // open is only brought forward and not loaded again, so the clipboard is how the current
    // page's title and address reach it.
    QGuiApplication::clipboard()->setText(prompt, QClipboard::Clipboard);

    if (chatGptPopup) {
        chatGptPopup->show();
        chatGptPopup->raise();
        chatGptPopup->activateWindow();
        return;
    }
    chatGptPopup =
        openSecurePopup(profile, config.allowedHosts,
                        companion::chatGptStartUrl(config.chatGptBaseUrl, prompt), QStringLiteral("chatgpt"));
}

void MainWindow::openPlaylist()
{
    // A second call reuses the open window as it stands, so the playlist is not loaded afresh.
    if (playlistPopup) {
        playlistPopup->show();
        playlistPopup->raise();
        playlistPopup->activateWindow();
        return;
    }
    playlistPopup =
        openSecurePopup(profile, config.allowedHosts, config.focusPlaylistUrl, QStringLiteral("playlist"));
}

void MainWindow::tileWithChatGpt()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available geometry leaves out the space reserved for panels and taskbars, so neither
    // tile is laid out beneath them.
    const companion::TileLayout layout = companion::tileLayout(screen->availableGeometry());

    // The method is a toggle: a second call only returns the main window to full screen and leaves
    // the ChatGPT window open where it is.
    if (tiled) {
        tiled = false;
        showFullScreen();
        return;
    }

    // Both flags go up before the window leaves full screen, so whatever reacts during
    // showNormal() or setGeometry() already sees the tiled state. The desktop callback, for
    // instance, hands !tiled to takeScreenBack().
    tiled = true;
    tilingInProgress = true;
    showNormal();
    setGeometry(layout.main);
    tilingInProgress = false;

    openChatGpt();
    if (chatGptPopup)
        chatGptPopup->setGeometry(layout.companion);
}

// --- focus session report ---

void MainWindow::postFocusSession()
{
    // sessionStartedAt is set only once startSecureSession() has passed its checks, so a session
    // that failed to start sends no report.
    if (config.focusSessionToken.isEmpty() || !sessionStartedAt.isValid())
        return;

    FocusSessionReport report;
    report.startedAt = sessionStartedAt;
    report.endedAt = QDateTime::currentDateTimeUtc();
    report.pomodoroWorkIntervals = pomodoroWorkIntervals;
    report.pomodoroBreakIntervals = pomodoroBreakIntervals;
    report.focusLostCount = focusLostCount;
    report.urlAtStart = urlAtStart;
    // The flag keeps a missing page apart from a page whose address is empty.
    if (page) {
        report.hasUrlAtEnd = true;
        report.urlAtEnd = page->url().toString();
    }

    QNetworkRequest request = tracker::makeRequest(config.focusSessionEndpoint, config.focusSessionToken);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = tracker::post(tracker::sharedManager(), request, report.body());
    focusSessionReply = reply;
    // The lambda holds its own reply pointer instead of reading focusSessionReply, so a later post
    // that overwrites the member cannot mix up the results. With this window as context, the
    // connection ends when the window is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() != QNetworkReply::NoError)
            securityLog.logEvent(EventType::FocusSessionPostFailed, tracker::errorText(reply));
        else
            securityLog.logEvent(EventType::FocusSessionPosted);
        // A reply must not be deleted directly inside its own finished signal, so deletion waits
        // for the event loop.
        reply->deleteLater();
    });
}

// --- exam lockdown ---

void MainWindow::pollExamStatus()
{
    // Without a token no request goes out and examLocked keeps its value.
    if (config.examStatusToken.isEmpty())
        return;
    QNetworkReply *reply = tracker::get(tracker::sharedManager(),
                                        tracker::makeRequest(config.examStatusUrl, config.examStatusToken));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleExamStatusReply(reply); });
}

void MainWindow::handleExamStatusReply(QNetworkReply *reply)
{
    // Scheduled first so that each early return below is covered; the reply stays usable until
    // control is back in the event loop.
    reply->deleteLater();

    // Errors and unreadable answers say nothing about the exam: the lock keeps its state.
    if (reply->error() != QNetworkReply::NoError)
        return;
    const std::optional<bool> running = examstatus::runningFromBody(reply->readAll());
    // Only a change goes further. Starting unlocked, the answers true, true, false log and notify
    // for the first and the third, while the second stops here.
    if (!running || *running == examLocked)
        return;

    examLocked = *running;
    securityLog.logEvent(examstatus::eventType(examLocked));
    showTrayMessage(focustray::notificationTitle(), examstatus::trayText(examLocked));
}

// --- tray ---

void MainWindow::createTrayIcon()
{
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);

    trayIcon = new QSystemTrayIcon(icon, this);
    trayIcon->setToolTip(focustray::toolTip());

    // Texts and actions are paired by index, so a new entry has to go into both at the same
    // position. An empty text becomes a separator, and the {} entries at indexes 5 and 7 hold the
    // places for those.
    const QStringList texts = focustray::menuTexts();
    const std::function<void()> actions[] = {
        [this] { bringWindowForward(); },  [this] { openChatGpt(); },
        [this] { openLeetCodePalette(); }, [this] { openPlaylist(); },
        [this] { tileWithChatGpt(); },     {},
        [this] { checkForUpdatesNow(); },  {},
        [this] { requestEndSession(); },
    };
    // The menu has no parent (a tray menu is a top-level popup); it goes with the icon.
    auto *menu = new QMenu();
    // The assertion disappears from release builds, so the loop also checks both lengths and never
    // reads past the shorter list.
    Q_ASSERT(size_t(texts.size()) == std::size(actions));
    for (qsizetype i = 0; i < texts.size() && size_t(i) < std::size(actions); ++i) {
        // Skipping here also keeps the empty function paired with a separator from being
        // connected.
        if (texts.at(i).isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(texts.at(i));
        connect(action, &QAction::triggered, this, actions[i]);
    }
    connect(trayIcon, &QObject::destroyed, menu, [menu] { delete menu; });
    trayIcon->setContextMenu(menu);

    // Other activation reasons, such as the request for the context menu, do not raise the window.
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            bringWindowForward();
    });
    trayIcon->show();
}

void MainWindow::onPomodoroPhaseChanged(bool onBreak)
{
    // The argument names the phase that begins, so the counter for the one just finished goes up.
    // Changes of true, false, true give two work intervals and one break; an interval still
    // running when the session ends is not counted.
    if (onBreak)
        ++pomodoroWorkIntervals;
    else
        ++pomodoroBreakIntervals;
    showTrayMessage(focustray::notificationTitle(), focustray::phaseMessage(onBreak));
    securityLog.logEvent(EventType::PomodoroPhaseChanged, focustray::phaseDetail(onBreak));
}

// --- toolbar ---

void MainWindow::buildToolbar()
{
    toolbar = new ToolbarOverlay(view);
    // Starts hidden; updateToolbarVisibility() brings it up when the pointer calls for it.
    toolbar->hide();

    connect(toolbar->addButton(QStringLiteral("\u2190 Back")), &QPushButton::clicked, this, [this] {
        if (view)
            view->back();
    });
    connect(toolbar->addButton(QStringLiteral("\u2192 Forward")), &QPushButton::clicked, this, [this] {
        if (view)
            view->forward();
    });
    connect(toolbar->addButton(QStringLiteral("\u21BB Refresh")), &QPushButton::clicked, this, [this] {
        if (view)
            view->reload();
    });
    connect(toolbar->addButton(QStringLiteral("\u2302 Home")), &QPushButton::clicked, this, [this] {
        if (view)
            view->load(config.startUrl);
    });
    toolbar->addSeparator();
    connect(toolbar->addButton(QStringLiteral("\U0001F4AC ChatGPT")), &QPushButton::clicked, this,
            [this] { openChatGpt(); });
    connect(toolbar->addButton(QStringLiteral("\U0001F50D Find problem")), &QPushButton::clicked, this,
            [this] { openLeetCodePalette(); });
    connect(toolbar->addButton(QStringLiteral("\u266B Playlist")), &QPushButton::clicked, this,
            [this] { openPlaylist(); });
    connect(toolbar->addButton(QStringLiteral("\u25A4 Tile")), &QPushButton::clicked, this,
            [this] { tileWithChatGpt(); });
    // Optional buttons are decided once, while the toolbar is built, so later changes to the
    // configuration do not add or remove them.
    if (config.checkForUpdates) {
        connect(toolbar->addButton(QStringLiteral("\u21BB Check for updates")), &QPushButton::clicked, this,
                [this] { checkForUpdatesNow(); });
    }
    if (!config.trackerApiToken.isEmpty()) {
        // The button depends on the token alone, so the panel's existence is checked at each
        // click.
        connect(toolbar->addButton(QStringLiteral("\u24D8 Info")), &QPushButton::clicked, this, [this] {
            if (infoOverlay)
                infoOverlay->toggle();
        });
    }
    // The focus overlay must exist before buildToolbar() runs, otherwise Pause and Skip are left
    // out for the whole session.
    if (focusOverlay) {
        toolbar->addSeparator();
        QPushButton *pause = toolbar->addButton(QStringLiteral("\u23EF Pause"));
        connect(pause, &QPushButton::clicked, this, [this, pause] {
            if (!focusOverlay)
                return;
            focusOverlay->togglePause();
            // The label is read back from the overlay after the toggle, so it follows the real
            // state instead of counting clicks.
            pause->setText(focusOverlay->isPaused() ? QStringLiteral("\u25B6 Resume")
                                                    : QStringLiteral("\u23EF Pause"));
        });
        connect(toolbar->addButton(QStringLiteral("\u23ED Skip")), &QPushButton::clicked, this, [this] {
            if (focusOverlay)
                focusOverlay->skipPhase();
        });
    }
    toolbar->addStretch();
    connect(toolbar->addButton(QStringLiteral("\u23FB End session")), &QPushButton::clicked, this,
            [this] { requestEndSession(); });

    for (const auto &entry : ToolbarOverlay::trackerViews()) {
        // Copied because the click handler runs long after the loop variable is gone.
        const QString viewId = entry.first;
        connect(toolbar->addViewButton(entry.second), &QPushButton::clicked, this, [this, viewId] {
            // World 0 is the page's own JavaScript world; a script run in an isolated world could
            // not reach functions the page defines.
            constexpr quint32 mainWorld = 0;
            if (page)
                page->runJavaScript(ToolbarOverlay::switchViewScript(viewId), mainWorld);
        });
    }
}

void MainWindow::updateToolbarVisibility()
{
    if (!toolbar || !view)
        return;
    // The global cursor position is converted to the view's coordinates so that it can be compared
    // with the view's width.
    const QPoint pointer = view->mapFromGlobal(QCursor::pos());
    const bool wanted =
        ToolbarOverlay::revealWanted(pointer, view->width(), toolbar->isVisible(), toolbar->geometry());
    if (wanted) {
        // Showing and raising happen only on the change from hidden to shown, so repeated calls do
        // not restack a toolbar that is already up.
        if (toolbar->isHidden()) {
            toolbar->show();
            toolbar->raise();
        }
    } else if (toolbar->isVisible()) {
        toolbar->hide();
    }
}

// --- sign-in ---

void MainWindow::forgetHandedOutCredential()
{
    // An empty URL is the mark for no answer outstanding, so both fields are cleared together.
    credentialHandedOutHost.clear();
    credentialHandedOutUrl.clear();
}

// Answers a server's sign-in challenge from the cache, or else from the dialog. The unique
// connection keeps repeated challenges from stacking up handlers on the page.
void MainWindow::onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator)
{
    if (!authenticator)
        return;
    // A page that loads has accepted whatever was handed out; only a repeat before that is a refusal.
    connect(page, &QWebEnginePage::loadFinished, this, &MainWindow::forgetHandedOutCredential,
            Qt::UniqueConnection);

    const QString host = requestUrl.host(QUrl::FullyDecoded);
    // If an answer for /a is followed by another challenge for /a before loading finishes, that
    // counts as a refusal. A challenge for /b on the same host does not, and gets the cached
    // answer.
    const bool refusedAgain = !credentialHandedOutUrl.isEmpty() && host == credentialHandedOutHost &&
                              requestUrl == credentialHandedOutUrl;
    // Must follow the comparison above, which needs the old record. Clearing here also means that
    // a cancelled dialog leaves nothing behind.
    forgetHandedOutCredential();

    if (refusedAgain) {
        // Handing the same answer out again would loop; ask the candidate instead.
        credentialCache.remove(host);
    } else if (const auto cached = credentialCache.constFind(host); cached != credentialCache.constEnd()) {
        authenticator->setUser(cached->user);
        authenticator->setPassword(cached->password);
        // Recorded for cached answers as well, so one that has gone stale is dropped on the next
        // challenge for this URL and the dialog opens.
        credentialHandedOutHost = host;
        credentialHandedOutUrl = requestUrl;
        return;
    }

    QString user;
    QString password;
    if (!showSignInDialog(this, authenticator->realm(), &user, &password)) {
        // The engine answers an untouched authenticator with empty credentials and the server
        // asks again; only a null one cancels the request.
        *authenticator = QAuthenticator();
        securityLog.logEvent(EventType::AuthenticationCancelled, host);
        return;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
    // Cached before the server has judged it; a wrong entry is removed when the same URL asks
    // again.
    credentialCache.insert(host, CachedCredential{user, password});
    credentialHandedOutHost = host;
    credentialHandedOutUrl = requestUrl;
    // Only the host goes into the log, not the user name or password.
    securityLog.logEvent(EventType::AuthenticationProvided, host);
}
