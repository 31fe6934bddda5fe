/*
 * Fills the toolbar with its buttons and decides on a repeating timer whether it shows over the
 * page. Buttons act directly on the view or the focus overlay, or pass a SessionCommand to the
 * callback given at construction. Each timer check compares the pointer's position with the last
 * one; after a second of rest with the toolbar hidden the timer stops, and pointerMoved() starts
 * it again. The keyboardShown flag outranks the pointer: showFromKeyboard() sets it, and Escape or
 * the focus reaching the page clears it.
 */
#include "session/SessionToolbar.h"

#include "browser/ToolbarOverlay.h"
#include "core/AppConfig.h"
#include "pomodoro/FocusOverlay.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Also the longest the toolbar normally lags behind the pointer. The constant below counts in
// these steps: 7 checks of 150 ms are 1050 ms.
constexpr int revealCheckMs = 150;
// About a second without a move.
constexpr int stillChecksBeforePause = 7;

} // namespace

// There is no QObject parent, so the creator has to delete this object. The connections use it as
// their context and end with it.
SessionToolbar::SessionToolbar(const AppConfig &config, QWebEngineView *sessionView, FocusOverlay *focus,
                               std::function<void(SessionCommand)> runCommand)
    : QObject(nullptr), view(sessionView), focusOverlay(focus), run(std::move(runCommand)),
      pointerFromEvents(QGuiApplication::platformName() == QLatin1String("wayland"))
{
    // Comes first: the Escape shortcut below is attached to the toolbar made here.
    buildToolbar(config);
    connect(&toolbarRevealTimer, &QTimer::timeout, this, &SessionToolbar::updateToolbarVisibility);
    toolbarRevealTimer.start(revealCheckMs);
    // Limited to the toolbar and its children, so Escape pressed in the page still goes to the
    // page.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), toolbar, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SessionToolbar::hideToPage);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { onFocusChanged(now); });
}

void SessionToolbar::showFromKeyboard()
{
    // A locked session's toolbar stays disabled, and an open box keeps the keys until it is answered.
    if (!toolbar || !view || !view->isEnabled() || QApplication::activeModalWidget())
        return;
    // Holds the toolbar open against the timer checks, which would hide it again while the pointer
    // is away from the top edge.
    keyboardShown = true;
    if (toolbar->isHidden())
        toolbar->show();
    toolbar->raise();
    // The key may have been taken by a grab while another window was in front.
    toolbar->activateWindow();
    QWidget *first = toolbar->actionRow->itemAt(0)->widget();
    if (first)
        first->setFocus(Qt::ShortcutFocusReason);
}

void SessionToolbar::hideToPage()
{
    // Cleared before the focus moves, so onFocusChanged() finds nothing left to do when the view
    // receives it.
    keyboardShown = false;
    if (toolbar)
        toolbar->hide();
    if (view)
        view->setFocus(Qt::OtherFocusReason);
}

void SessionToolbar::stop()
{
    toolbarRevealTimer.stop();
}

// A null `now` means that no widget of the application has the focus, as when the user switches to
// another program; the toolbar then stays.
void SessionToolbar::onFocusChanged(QWidget *now)
{
    // Tabbing on into the page (or clicking it) is leaving the toolbar; a box or a panel opened
    // from it is not.
    if (!keyboardShown || !view || !now)
        return;
    // The web view passes its keyboard focus to an inner widget, its focus proxy, so comparing
    // with the view alone would miss the page.
    if (now == view || now == view->focusProxy()) {
        keyboardShown = false;
        if (toolbar)
            toolbar->hide();
    }
}

void SessionToolbar::addCommandButton(const QString &text, SessionCommand command)
{
    connect(toolbar->addButton(text), &QPushButton::clicked, this, [this, command] { run(command); });
}

void SessionToolbar::buildToolbar(const AppConfig &config)
{
    toolbar = new ToolbarOverlay(view);
    toolbar->setObjectName(QStringLiteral("sessionToolbar"));
    toolbar->hide();

    connect(toolbar->addButton(QStringLiteral("\u2190 Back")), &QPushButton::clicked, this, [this] {
        if (view)
            view->back();
    });
    connect(toolbar->addButton(QStringLiteral("\u2192 Forward")), &QPushButton::clicked, this, [this] {
        if (view)
            view->forward();
    });
    addCommandButton(QStringLiteral("\u21BB Refresh"), SessionCommand::Reload);
    // Captured by value, since the click can come after the configuration reference is gone.
    const QUrl home = config.startUrl;
    connect(toolbar->addButton(QStringLiteral("\u2302 Home")), &QPushButton::clicked, this, [this, home] {
        if (view)
            view->load(home);
    });
    toolbar->addSeparator();
    addCommandButton(QStringLiteral("\U0001F4AC ChatGPT"), SessionCommand::ChatGpt);
    addCommandButton(QStringLiteral("\U0001F50D Find problem"), SessionCommand::ProblemPalette);
    addCommandButton(QStringLiteral("\u266B Playlist"), SessionCommand::Playlist);
    addCommandButton(QStringLiteral("\u25A4 Tile"), SessionCommand::Tile);
    // The optional buttons are settled once, while the toolbar is built; a configuration changed
    // later does not add or remove any.
    if (config.enableReadAloud)
        addCommandButton(QStringLiteral("\U0001F50A Read aloud"), SessionCommand::ReadAloud);
    if (updateChecksOn(config))
        addCommandButton(QStringLiteral("\u21BB Check for updates"), SessionCommand::CheckForUpdates);
    if (!config.trackerApiToken.isEmpty())
        addCommandButton(QStringLiteral("\u24D8 Info"), SessionCommand::ToggleInfo);
    if (focusOverlay) {
        toolbar->addSeparator();
        QPushButton *pause = toolbar->addButton(QStringLiteral("\u23EF Pause"));
        connect(pause, &QPushButton::clicked, this, [this, pause] {
            if (!focusOverlay)
                return;
            focusOverlay->togglePause();
            // The label is read back from the overlay after the toggle and names what the next
            // click does: "Resume" while paused, "Pause" while running.
            ToolbarOverlay::setButtonText(pause, focusOverlay->isPaused() ? QStringLiteral("\u25B6 Resume")
                                                                          : QStringLiteral("\u23EF Pause"));
        });
        connect(toolbar->addButton(QStringLiteral("\u23ED Skip")), &QPushButton::clicked, this, [this] {
            if (focusOverlay)
                focusOverlay->skipPhase();
        });
    }
    toolbar->addStretch();
    addCommandButton(QStringLiteral("\u23FB End session"), SessionCommand::EndSession);

    for (const auto &entry : ToolbarOverlay::trackerViews()) {
        // Each button's lambda keeps its own copy of the id, as it runs long after the loop has
        // ended.
        const QString viewId = entry.first;
        connect(toolbar->addViewButton(entry.second), &QPushButton::clicked, this, [this, viewId] {
            // The page's own JavaScript world, where the script can reach what the page's scripts
            // have defined.
            constexpr quint32 mainWorld = 0;
            if (view && view->page())
                view->page()->runJavaScript(ToolbarOverlay::switchViewScript(viewId), mainWorld);
        });
    }
}

void SessionToolbar::pointerMoved(std::optional<QPoint> global, bool overSession)
{
    // Only matters where the position comes from events. A move over another window of the program
    // clears it, and an event without a position leaves the last known one standing.
    if (pointerFromEvents && global)
        pointerOverSession = overSession ? global : std::nullopt;
    stillChecks = 0;
    // Started only when idle: restarting it on each move would keep pushing the timeout back, and
    // a pointer in steady motion would never be checked.
    if (!toolbarRevealTimer.isActive())
        toolbarRevealTimer.start(revealCheckMs);
}

void SessionToolbar::pointerLeft()
{
    if (pointerFromEvents)
        pointerOverSession.reset();
}

void SessionToolbar::updateToolbarVisibility()
{
    if (!toolbar || !view)
        return;
    // The pointer is not over the session and nothing holds the toolbar open, so there is nothing
    // to check until pointerMoved() starts the timer again.
    if (pointerFromEvents && !pointerOverSession && !keyboardShown) {
        toolbarRevealTimer.stop();
        if (toolbar->isVisible())
            toolbar->hide();
        return;
    }
    // With event positions the value can be missing here only while keyboardShown is set; the last
    // position then stands in, and the flag decides the outcome anyway.
    const QPoint global = pointerFromEvents ? pointerOverSession.value_or(lastPointer) : QCursor::pos();
    // Asking the display server where the pointer is, several times a second, was most of what an
    // idle session cost; a pointer that stays put (and a hidden toolbar) needs no asking until the
    // next move, which the window sees.
    stillChecks = global == lastPointer ? stillChecks + 1 : 0;
    lastPointer = global;
    // A visible toolbar keeps the timer going however long the pointer rests. Once hidden, the
    // first check at a new position counts 0 and the seventh unchanged one after it stops the
    // timer.
    if (stillChecks >= stillChecksBeforePause && toolbar->isHidden())
        toolbarRevealTimer.stop();
    // Into the view's coordinates, to match the width passed to revealWanted().
    const QPoint pointer = view->mapFromGlobal(global);
    const bool wanted =
        keyboardShown ||
        ToolbarOverlay::revealWanted(pointer, view->width(), toolbar->isVisible(), toolbar->geometry());
    if (wanted) {
        // Raised only on the change from hidden to shown, not at each check.
        if (toolbar->isHidden()) {
            toolbar->show();
            toolbar->raise();
        }
    } else if (toolbar->isVisible()) {
        toolbar->hide();
    }
}
