/*
 * Drives a whole MainWindow against a local demo server: toolbar, overlays, tray, exam lock,
 * session report, companion windows and sign-in. One server serves the run, and the fixture is
 * reset before each test. Tests steer the server through its `state` object, act on the window,
 * and then read the result from its widgets, the event log and the requests the server recorded.
 * The window goes on writing to one log file, so a test that looks at new events takes a mark
 * first. Replies live in a shared network manager, so tests call settle() before judging what a
 * request led to.
 */
#include "browser/SecurePage.h"
#include "browser/SignInDialog.h"
#include "browser/ToolbarOverlay.h"
#include "core/ConfigLoader.h"
#include "core/NetworkAccess.h"
#include "core/StoredSettings.h"
#include "core/TlsTrust.h"
#include "core/TrackerRequest.h"
#include "DemoServer.h"
#include "focus/CompanionWindows.h"
#include "focus/FocusOverlay.h"
#include "session/CompanionLauncher.h"
#include "session/EnvironmentGuard.h"
#include "session/ExamLock.h"
#include "session/MainWindow.h"
#include "session/ProblemWindows.h"
#include "session/SessionEnd.h"
#include "session/SessionToolbar.h"
#include "session/SignInHandler.h"
#include "session/UpdateFlow.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QAuthenticator>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QtTest>
#include <QWebEngineView>

namespace {

// Answers each sign-in dialog in turn: (user, password) to confirm, or a null user to cancel.
class SignInAnswerer
{
public:
    // Looks every 20 ms for an active sign-in dialog and answers it from the front of the queue.
    // With the queue empty the answer is a null pair, so surplus dialogs are cancelled, and
    // `prompts` still counts them.
    explicit SignInAnswerer(QList<QPair<QString, QString>> queued) : answers(std::move(queued))
    {
        timer.setInterval(20);
        // The dialog runs its own event loop, in which this timer goes on firing; that is how a
        // blocked test gets its answer. The lambda uses `this`, and the timer is a member, so the
        // connection ends with the object.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<SignInDialog *>(QApplication::activeModalWidget());
            // A dialog that was just answered may still be the active modal widget at the next
            // timeout. `last` keeps it from taking a second answer from the queue.
            if (!dialog || dialog == last)
                return;
            last = dialog;
            prompts.append(dialog->promptLabel->text());
            const QPair<QString, QString> answer =
                this->answers.isEmpty() ? QPair<QString, QString>() : this->answers.takeFirst();
            // Null and empty differ: QString() cancels, while QStringLiteral("") is an empty
            // answer that gets confirmed. signInCache() uses both.
            if (answer.first.isNull()) {
                dialog->reject();
                return;
            }
            dialog->userField->setText(answer.first);
            dialog->passwordField->setText(answer.second);
            dialog->accept();
        });
        timer.start();
    }
    QStringList prompts;

private:
    QList<QPair<QString, QString>> answers;
    QTimer timer;
    // A QPointer, so that it turns null with the dialog; a later dialog at the same address is
    // then not taken for the one already answered.
    QPointer<SignInDialog> last;
};

// Writes the action row as a list of strings that a test can compare in one go. A separator
// becomes "|", and an item of a kind not known here becomes "?", so that it fails the comparison
// and is not passed over.
QStringList actionRowElements(ToolbarOverlay *toolbar)
{
    QStringList elements;
    for (int i = 0; i < toolbar->actionRow->count(); ++i) {
        QLayoutItem *item = toolbar->actionRow->itemAt(i);
        if (auto *button = qobject_cast<QPushButton *>(item->widget()))
            elements.append(button->text());
        else if (qobject_cast<QFrame *>(item->widget()))
            elements.append(QStringLiteral("|"));
        else if (item->spacerItem())
            elements.append(QStringLiteral("<stretch>"));
        else
            elements.append(QStringLiteral("?"));
    }
    return elements;
}

// Searches both rows, since findChildren() descends into the scroller, and needs the exact text
// with its symbol. It gives null when nothing matches; callers click the result directly, so a
// changed label has to be changed in the tests too.
QPushButton *toolbarButton(ToolbarOverlay *toolbar, const QString &text)
{
    const QList<QPushButton *> buttons = toolbar->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The menu texts include their shortcut, with two spaces before it, and are compared whole. A
// label that is not in the menu gives null.
QAction *trayAction(MainWindow &window, const QString &text)
{
    const QList<QAction *> actions = testsupport::sessionTray(window)->contextMenu()->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Replies of the exam poll and the report live in the shared tracker manager until released.
int openRequests()
{
    // A finished reply handed to deleteLater() stays a child of the manager until its deletion
    // runs. Running those deletions first makes the count show the requests still open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(network::manager().findChildren<QNetworkReply *>().size());
}

// The window isn't used: the manager is shared by the process, so the count takes in replies
// started by other windows as well.
int openRequests(MainWindow &)
{
    return openRequests();
}

bool settle()
{
    // Gives false when a reply is still there after 15 seconds. With nothing sent the count is 0
    // at once, so the request must have been started before this is called.
    return testsupport::waitFor([] { return openRequests() == 0; }, 15000);
}

bool settle(MainWindow &)
{
    return settle();
}

// Gives the latest event of that type by searching from the end. With none it gives an empty
// object whose fields read as empty strings, so a test that expects an empty detail must also
// check that the event was written.
QJsonObject eventOf(const QString &type)
{
    const QList<QJsonObject> events = testsupport::readLogEvents();
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->value(QStringLiteral("type")).toString() == type)
            return *it;
    }
    return QJsonObject();
}

// The mark is the number of events so far. With a mark of 3 and five events in the file,
// typesSince() gives the last two.
int logMark()
{
    return int(testsupport::readLogEvents().size());
}

// Event types written after `mark`; the log file stays open in the window, so it is never removed mid-test.
QStringList typesSince(int mark)
{
    return testsupport::logTypes().mid(mark);
}

// Companion windows share the main window's profile: they must go before it does.
struct PopupCloser
{
    // The tests declare the closer after their window, so it is destroyed first and the reference
    // still holds when the destructor runs.
    MainWindow &window;
    ~PopupCloser();
};

// Port 0 lets the system pick a free port. The probe stops listening when it goes out of scope, so
// a connection to the number returned is refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Windows are locals of the tests; what the tests have in common is the fixture with its server. A
// config starts from baseConfig() and is changed key by key before the window is built from it.
class MainWindowFocusTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void toolbarElements_data();
    void toolbarElements();
    void toolbarRevealRule();
    void toolbarChecksRestWithThePointer();
    void toolbarFromKeyboard_data();
    void toolbarFromKeyboard();
    void toolbarPauseAndSkip();
    void toolbarSwitchesTrackerView();
    void toolbarHomeLoadsStartUrl();

    void overlayClocksShareOneFrame();
    void idleFramesRepaintOnlyTheClocks();
    void pageRaisedOverOverlaysIsPutBack();

    void trayIconAndMenu_data();
    void trayIconAndMenu();
    void trayClickBringsWindowForward();
    void endedSessionStaysEnded();
    void trayComesWithTheFirstPage_data();
    void trayComesWithTheFirstPage();
    void phaseSwitchesAreCountedAndLogged();

    void examAnswers_data();
    void examAnswers();
    void examUnreachableKeepsLock();
    void examFirstPollAtStart();
    void examWithoutTokenNeverPolls();
    void endSessionRefusedWhileLocked();

    void reportPosted();
    void reportFailure_data();
    void reportFailure();
    void reportWithoutTokenSendsNothing();

    void chatGptWindow();
    void chatGptPromptSurvivesSpecialCharacters();
    void playlistWindow();
    void tilingTwice();

    void signInCache();
    void signInRefusedAnswerAsksAgain();
    void signInAgainstServer();
    void signInCancelEndsTheExchange();
    void signInStaleAnswerIsDropped();

private:
    AppConfig configFrom(const QJsonObject &object) const
    {
        return testsupport::SessionFixture::configFrom(object);
    }
    QJsonObject config() const { return testsupport::baseConfig(*server); }
    QList<QJsonObject> requestsFor(const QString &path) const
    {
        return testsupport::recordedRequests(*server, path);
    }
    bool waitForLoad(MainWindow &window, const QString &pathPrefix);
    bool startAndLoad(MainWindow &window);
    AppConfig signInConfig(const QString &realm) const;
    AppConfig runningExamConfig() const;
    static bool signedInAt(MainWindow &window, const QString &path, int timeoutMs);
    void openPage(MainWindow &window, const QString &path) const;
    testsupport::SessionFixture fixture;
    // Points to the fixture's server. It is null until initTestCase() has started that server, and
    // config() and requestsFor() dereference it.
    DemoServer *server = nullptr;
};

void MainWindowFocusTest::initTestCase()
{
    fixture.startServer();
    server = &fixture.server();
}

// Runs before each test and before each row of a table, while the server stays the same for the
// whole run.
void MainWindowFocusTest::init()
{
    fixture.reset();
}

PopupCloser::~PopupCloser()
{
    if (QWidget *popup = window.companions().chatGptWindow())
        popup->close();
    if (QWidget *popup = window.companions().playlistWindow())
        popup->close();
    // Closing a companion schedules its deletion; it is carried out here, while the main window
    // and its profile still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool MainWindowFocusTest::waitForLoad(MainWindow &window, const QString &pathPrefix)
{
    QWebEngineView *view = testsupport::sessionView(window);
    return testsupport::waitFor(
        [&] {
            // Path and title are both needed. A view can show the address as title before the
            // document has set its own, so a title equal to the address without scheme and host,
            // such as "/links", doesn't count. The prefix "/" accepts any path.
            return view->url().path().startsWith(pathPrefix) && !view->title().isEmpty() &&
                   view->title() != view->url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        },
        20000);
}

// Starts the session and waits for the tracker's first page.
bool MainWindowFocusTest::startAndLoad(MainWindow &window)
{
    // The wait is skipped when the session did not start, so the failure shows at once and not
    // after 20 seconds.
    return testsupport::startSession(window) && waitForLoad(window, QStringLiteral("/"));
}

// An exam runs on the tracker; the session has the token to ask and polls far apart.
AppConfig MainWindowFocusTest::runningExamConfig() const
{
    QJsonObject c = config();
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    // 600000 ms are ten minutes, longer than these tests wait, so after the poll at the start no
    // timed one interferes. The server's state has to be set before the window starts, or that
    // first poll would find no exam.
    c.insert(QStringLiteral("examPollIntervalMs"), 600000);
    server->state.insert(QStringLiteral("examActive"), true);
    return configFrom(c);
}

// The tracker asks for a login in that realm on its protected pages.
AppConfig MainWindowFocusTest::signInConfig(const QString &realm) const
{
    // Changes the shared server as well as building a config, so it must be called before the
    // first protected page is requested.
    server->state.insert(QStringLiteral("authRealm"), realm);
    return configFrom(config());
}

// Until the view shows the signed-in page at that path.
bool MainWindowFocusTest::signedInAt(MainWindow &window, const QString &path, int timeoutMs)
{
    return testsupport::waitFor(
        [&] {
            // The title alone would not do: a signed-in page opened earlier has the same one, so
            // the path tells whether the new page has arrived.
            return testsupport::sessionView(window)->url().path() == path &&
                   testsupport::sessionView(window)->title() == QStringLiteral("Signed in");
        },
        timeoutMs);
}

// Loads a page of the tracker in the session's view.
void MainWindowFocusTest::openPage(MainWindow &window, const QString &path) const
{
    // `path` starts with "/" and may carry a query and a fragment. load() returns at once, so
    // callers wait for the result themselves.
    testsupport::sessionView(window)->load(QUrl(server->baseUrl().toString() + path));
}

// --- toolbar ---

void MainWindowFocusTest::toolbarElements_data()
{
    QTest::addColumn<bool>("updates");
    QTest::addColumn<QString>("apiToken");
    QTest::addColumn<bool>("pomodoro");
    QTest::addColumn<QStringList>("expected");

    // The expected row is put together in the toolbar's fixed order: this head, then the optional
    // groups, then the tail. An enabled update check adds its button, a tracker API token adds
    // Info, and the focus timer adds a separator with Pause and Skip.
    const QStringList head = {
        QStringLiteral("← Back"),         QStringLiteral("→ Forward"),  QStringLiteral("↻ Refresh"),
        QStringLiteral("⌂ Home"),         QStringLiteral("|"),          QStringLiteral("💬 ChatGPT"),
        QStringLiteral("🔍 Find problem"), QStringLiteral("♫ Playlist"), QStringLiteral("▤ Tile")};
    const QStringList tail = {QStringLiteral("<stretch>"), QStringLiteral("⏻ End session")};
    const QStringList update = {QStringLiteral("↻ Check for updates")};
    const QStringList info = {QStringLiteral("ⓘ Info")};
    const QStringList focus = {QStringLiteral("|"), QStringLiteral("⏯ Pause"), QStringLiteral("⏭ Skip")};

    QTest::newRow("all off") << false << QString() << false << head + tail;
    QTest::newRow("all on") << true << "api" << true << head + update + info + focus + tail;
    QTest::newRow("updates only") << true << QString() << false << head + update + tail;
    QTest::newRow("info only") << false << "api" << false << head + info + tail;
    QTest::newRow("focus only") << false << QString() << true << head + focus + tail;
}

void MainWindowFocusTest::toolbarElements()
{
    QFETCH(bool, updates);
    QFETCH(QString, apiToken);
    QFETCH(bool, pomodoro);
    QJsonObject c = config();
    c.insert(QStringLiteral("checkForUpdates"), updates);
    c.insert(QStringLiteral("trackerApiToken"), apiToken);
    c.insert(QStringLiteral("enablePomodoro"), pomodoro);
    MainWindow window(configFrom(c), QStringLiteral("cand"));

    ToolbarOverlay *toolbar = window.toolbar().overlay();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->parentWidget(), testsupport::sessionView(window));
    QVERIFY(toolbar->isHidden());
    QTEST(actionRowElements(toolbar), "expected");

    QStringList views;
    // Stops one short of the end because the last item is the spacer, which has no widget to cast.
    for (int i = 0; i < toolbar->viewRow->count() - 1; ++i)
        views.append(qobject_cast<QPushButton *>(toolbar->viewRow->itemAt(i)->widget())->text());
    QStringList labels;
    for (const auto &view : ToolbarOverlay::trackerViews())
        labels.append(view.second);
    QCOMPARE(views, labels);
    // The comparison above would still hold if an entry vanished from both lists; the fixed number
    // would not.
    QCOMPARE(views.size(), 18);
}

namespace {

// Shown at 900 × 600 (no session), with the toolbar laid out over the view.
bool showWithToolbar(MainWindow &window)
{
    window.resize(900, 600);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.resize(901, 600); // lays the toolbar out over the view
    return QTest::qWaitFor(
        [&] { return window.toolbar().overlay()->width() == testsupport::sessionView(window)->width(); });
}

} // namespace

// The rule has two zones. A hidden toolbar comes out in the top rows of the view up to 6, so 7
// does nothing and 6 shows it. Once shown it stays over its own 88 rows, 0 to 87, and goes at 88;
// back at 7 it stays hidden, because the wider zone no longer applies.
void MainWindowFocusTest::toolbarRevealRule()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    QVERIFY(showWithToolbar(window));
    QWebEngineView *view = testsupport::sessionView(window);
    ToolbarOverlay *toolbar = window.toolbar().overlay();

    // Calls the check directly after moving the pointer, so the steps don't have to wait for the
    // timer.
    auto pointAt = [&](int x, int y) {
        QCursor::setPos(view->mapToGlobal(QPoint(x, y)));
        window.toolbar().updateToolbarVisibility();
    };
    pointAt(40, 7);
    QVERIFY(toolbar->isHidden());
    pointAt(40, 6);
    QVERIFY(toolbar->isVisible());
    pointAt(view->width() - 5, 60); // along the toolbar, below the edge rows
    QVERIFY(toolbar->isVisible());
    pointAt(40, 87);
    QVERIFY(toolbar->isVisible());
    pointAt(40, 88);
    QVERIFY(toolbar->isHidden());
    pointAt(40, 7);
    QVERIFY(toolbar->isHidden());
    // The first column to the right of the view: row 0 alone isn't enough, the pointer has to be
    // inside the width too.
    pointAt(view->width(), 0);
    QVERIFY(toolbar->isHidden());

    // The timer does the same on its own.
    QCursor::setPos(view->mapToGlobal(QPoint(100, 2)));
    QTRY_VERIFY(toolbar->isVisible());
    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    QTRY_VERIFY(toolbar->isHidden());
}

// Asking where the pointer is costs a round trip to the display server: a pointer at rest is asked
// about for about a second and then not until it moves again.
void MainWindowFocusTest::toolbarChecksRestWithThePointer()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    QVERIFY(showWithToolbar(window));
    QWebEngineView *view = testsupport::sessionView(window);
    ToolbarOverlay *toolbar = window.toolbar().overlay();
    const QTimer &checks = window.toolbar().revealTimer();

    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    // At rest the checks stop after about a second; three are allowed. The half second that
    // follows shows that they don't start again by themselves.
    QTRY_VERIFY_WITH_TIMEOUT(!checks.isActive(), 3000);
    QTest::qWait(500);
    QVERIFY(!checks.isActive());

    QCursor::setPos(view->mapToGlobal(QPoint(100, 2)));
    // Sent straight to the view, so the restart of the checks doesn't hang on when the display
    // server reports the move made by setPos().
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 2), QPointF(view->mapToGlobal(QPoint(100, 2))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QVERIFY(checks.isActive());
    QTRY_VERIFY(toolbar->isVisible());
    // While it shows, the toolbar is checked on, so that it goes when the pointer leaves.
    QTest::qWait(1500);
    // 1500 ms without a move would have ended the checks had the toolbar been hidden.
    QVERIFY(checks.isActive());
    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    QTRY_VERIFY(toolbar->isHidden());
}

void MainWindowFocusTest::toolbarFromKeyboard_data()
{
    // Each row fills one column. `hold` names what keeps the toolbar from coming out, `leave` how
    // it is sent away once it is out.
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QString>("leave");
    QTest::newRow("Escape") << QString() << QStringLiteral("escape");
    QTest::newRow("the focus back on the page") << QString() << QStringLiteral("page");
    QTest::newRow("a locked session") << QStringLiteral("locked") << QString();
    QTest::newRow("a box open") << QStringLiteral("box") << QString();
}

// F6's command: the toolbar with the focus on its first button, kept whatever the pointer does
// until Escape or the page takes the focus; nothing while the session is locked or a box is open.
void MainWindowFocusTest::toolbarFromKeyboard()
{
    QFETCH(QString, hold);
    QFETCH(QString, leave);
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    QVERIFY(showWithToolbar(window));
    // The focus checks below need an active window: without one QApplication::focusWidget() is
    // null.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWebEngineView *view = testsupport::sessionView(window);
    ToolbarOverlay *toolbar = window.toolbar().overlay();
    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Box"), QStringLiteral("open"), QMessageBox::Ok,
                    &window);
    // The locked session is made by disabling the view, without an exam running on the server.
    if (hold == QStringLiteral("locked"))
        view->setEnabled(false);
    if (hold == QStringLiteral("box")) {
        // open() returns while the box stays modal; exec() would block the test here.
        box.open();
        QTRY_VERIFY(QApplication::activeModalWidget() == &box);
    }

    window.toolbar().showFromKeyboard();
    if (!hold.isEmpty()) {
        QVERIFY(toolbar->isHidden());
        QVERIFY(!window.toolbar().shownFromKeyboard());
        return;
    }
    QVERIFY(toolbar->isVisible());
    QPushButton *back = toolbarButton(toolbar, QStringLiteral("\u2190 Back"));
    QTRY_COMPARE(QApplication::focusWidget(), back);
    // The pointer is nowhere near the top edge: the toolbar stays.
    window.toolbar().updateToolbarVisibility();
    QTest::qWait(400);
    QVERIFY(toolbar->isVisible());

    // Escape goes to the button that holds the focus, as a real key press would. The other way
    // gives the focus to the page with the reason a click would give.
    if (leave == QStringLiteral("escape"))
        QTest::keyClick(back, Qt::Key_Escape);
    else
        view->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(toolbar->isHidden());
    QVERIFY(!window.toolbar().shownFromKeyboard());
    // A focus left in the hidden toolbar would swallow the candidate's next keys, so it must have
    // moved out.
    QVERIFY(!toolbar->isAncestorOf(QApplication::focusWidget()));
    // Hidden for good: the pointer rule is back in charge.
    QTest::qWait(400);
    QVERIFY(toolbar->isHidden());
}

void MainWindowFocusTest::toolbarPauseAndSkip()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    FocusOverlay *overlay = testsupport::sessionFocusOverlay(window);
    // Looked up once and kept: after the first click its text is "▶ Resume", and a search for the
    // old label would find nothing.
    QPushButton *pause = toolbarButton(window.toolbar().overlay(), QStringLiteral("⏯ Pause"));
    QVERIFY(overlay && pause);
    pause->click();
    QVERIFY(overlay->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("▶ Resume"));
    pause->click();
    QVERIFY(!overlay->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("⏯ Pause"));

    toolbarButton(window.toolbar().overlay(), QStringLiteral("⏭ Skip"))->click();
    QVERIFY(overlay->isOnBreak());
    // Skipping focus time counts it as a work interval, and the log names the phase that begins,
    // not the one that ended.
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 1);
    QCOMPARE(eventOf(QStringLiteral("pomodoro_phase_changed")).value(QStringLiteral("detail")).toString(),
             QStringLiteral("break"));
}

void MainWindowFocusTest::toolbarSwitchesTrackerView()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    // The first beacon shows that the tracker's own script is running, so the clicks below find
    // the object they call.
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/beacon")).isEmpty(); }, 20000));

    auto viewBeacons = [&](const QString &id) {
        int n = 0;
        const QList<QJsonObject> beacons = requestsFor(QStringLiteral("/beacon"));
        for (const QJsonObject &beacon : beacons) {
            // Compares the whole query, so a view whose id merely contains the wanted one isn't
            // counted. The ids differ from the labels: "Interview Analytics" is sent as analytics
            // and "Playbook" as dsaplaybook.
            if (beacon.value(QStringLiteral("query")).toString() == QStringLiteral("event=view&view=") + id)
                ++n;
        }
        return n;
    };
    toolbarButton(window.toolbar().overlay(), QStringLiteral("Interview Analytics"))->click();
    QVERIFY(testsupport::waitFor([&] { return viewBeacons(QStringLiteral("analytics")) == 1; }, 10000));
    toolbarButton(window.toolbar().overlay(), QStringLiteral("Playbook"))->click();
    QVERIFY(testsupport::waitFor([&] { return viewBeacons(QStringLiteral("dsaplaybook")) == 1; }, 10000));

    // On a page without the tracker's object the script does nothing and breaks nothing.
    openPage(window, QStringLiteral("/links"));
    QVERIFY(waitForLoad(window, QStringLiteral("/links")));
    toolbarButton(window.toolbar().overlay(), QStringLiteral("Today"))->click();
    bool ran = false;
    // The script queued after the click reports back, which shows that the page still runs
    // scripts; the count of beacons is read after that. The 0 is the page's main script world.
    testsupport::sessionPage(window)->runJavaScript(QStringLiteral("1"), quint32(0),
                                                    [&](const QVariant &) { ran = true; });
    QVERIFY(testsupport::waitFor([&] { return ran; }, 10000));
    QCOMPARE(viewBeacons(QStringLiteral("dashboard")), 0);

    testsupport::requestSessionEnd(window);
}

void MainWindowFocusTest::toolbarHomeLoadsStartUrl()
{
    QJsonObject c = config();
    // A start address with a query, so that Home can't pass by merely opening the site's root; the
    // comparison below takes the whole address.
    c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/?view=notes"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    openPage(window, QStringLiteral("/links"));
    QVERIFY(waitForLoad(window, QStringLiteral("/links")));
    toolbarButton(window.toolbar().overlay(), QStringLiteral("⌂ Home"))->click();
    QVERIFY(testsupport::waitFor(
        [&] {
            return testsupport::sessionView(window)->url() ==
                   QUrl(c.value(QStringLiteral("startUrl")).toString());
        },
        20000));
    // Home is an ordinary step in the history, so Back leads to the page that was open before it.
    toolbarButton(window.toolbar().overlay(), QStringLiteral("← Back"))->click();
    QVERIFY(waitForLoad(window, QStringLiteral("/links")));
    testsupport::requestSessionEnd(window);
}

// --- tray ---

// The watermark's clock and the focus badge both advance once a second. Each repaint recomposites
// the window, so the two must land in the same frame rather than in two.
void MainWindowFocusTest::overlayClocksShareOneFrame()
{
    QJsonObject object = config();
    object.insert(QStringLiteral("enableWatermark"), true);
    object.insert(QStringLiteral("enablePomodoro"), true);
    MainWindow window(configFrom(object), QStringLiteral("cand"));
    // The focus overlay ticks from the window's construction on; the session starts later (the
    // program spends a few hundred milliseconds on the checks and going full screen in between).
    QTest::qWait(400);
    QVERIFY(startAndLoad(window));
    // Lets the first paints of the page and the window pass before frames are counted.
    QTest::qWait(1500);

    // Counts the window's UpdateRequest events, which Qt sends when it is about to bring pending
    // repaints to the screen; that makes one per frame. The filter returns false so that the
    // window still handles them.
    struct FrameCounter : QObject
    {
        int frames = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::UpdateRequest)
                ++frames;
            return false;
        }
    } counter;
    int refreshes = 0;
    const QMetaObject::Connection counting =
        connect(&window.watermarkRefreshTimer(), &QTimer::timeout, this, [&] { ++refreshes; });
    window.installEventFilter(&counter);
    // Holds about four refreshes, of which three are required. In step they make about four
    // frames, within the limit of 4 + 1; out of step they would make about eight.
    QTest::qWait(4200);
    // Both counters end together, so that frames and refreshes cover the same stretch of time.
    window.removeEventFilter(&counter);
    disconnect(counting);

    QVERIFY2(refreshes >= 3, qPrintable(QString::number(refreshes)));
    // Apart the two one-second clocks would make about two frames per watermark refresh.
    QVERIFY2(counter.frames <= refreshes + 1,
             qPrintable(
                 QStringLiteral("%1 frames for %2 watermark refreshes").arg(counter.frames).arg(refreshes)));

    testsupport::requestSessionEnd(window);
}

namespace {

// The widget the engine renders the page into: the view's child that is none of the overlays.
QWidget *renderWidgetOf(QWebEngineView *view)
{
    // The overlays are known by object name. Another overlay on the view needs its name in this
    // set, or it could be returned as the page. Windows are left out because a child with its own
    // window isn't part of the view's picture.
    const QSet<QString> overlays{QStringLiteral("watermark"), QStringLiteral("focusOverlay"),
                                 QStringLiteral("sessionToolbar"), QStringLiteral("infoOverlay")};
    for (QObject *child : view->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !overlays.contains(widget->objectName()) && !widget->isWindow())
            return widget;
    }
    return nullptr;
}

// What a widget is asked to paint, and how often its stacking changes.
struct PaintLog : QObject
{
    QList<QRegion> paints;
    int zOrderChanges = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // region() is what the widget was asked to repaint, which can be less than its whole
        // rectangle. The copy outlives the event, which is gone after delivery.
        if (event->type() == QEvent::Paint)
            paints.append(static_cast<QPaintEvent *>(event)->region());
        else if (event->type() == QEvent::ZOrderChange)
            ++zOrderChanges;
        return false;
    }
};

qint64 areaOf(const QRegion &region)
{
    // The rectangles of a QRegion don't overlap, so their areas add up: 10 × 10 and 5 × 2 give
    // 110. The cast comes before the product so that it is worked out in 64 bits.
    qint64 area = 0;
    for (const QRect &part : region)
        area += qint64(part.width()) * part.height();
    return area;
}

} // namespace

// With a still page, each second only the watermark's new digits and the focus badge are painted
// again: the page under them is recomposited there and nowhere else.
void MainWindowFocusTest::idleFramesRepaintOnlyTheClocks()
{
    QJsonObject object = config();
    object.insert(QStringLiteral("enableWatermark"), true);
    object.insert(QStringLiteral("enablePomodoro"), true);
    MainWindow window(configFrom(object), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    // Leaves the paints of the start out of the logs, as those may cover the whole window.
    QTest::qWait(1500);
    QWebEngineView *view = testsupport::sessionView(window);
    QWidget *page = renderWidgetOf(view);
    QVERIFY(page);
    QWidget *watermark = testsupport::sessionWatermark(window);
    QWidget *badge = testsupport::sessionFocusOverlay(window);
    PaintLog pageLog, watermarkLog, badgeLog;
    page->installEventFilter(&pageLog);
    watermark->installEventFilter(&watermarkLog);
    badge->installEventFilter(&badgeLog);
    int refreshes = 0;
    const QMetaObject::Connection counting =
        connect(&window.watermarkRefreshTimer(), &QTimer::timeout, this, [&] { ++refreshes; });
    QTest::qWait(4200);
    disconnect(counting);
    page->removeEventFilter(&pageLog);
    watermark->removeEventFilter(&watermarkLog);
    badge->removeEventFilter(&badgeLog);

    QVERIFY2(refreshes >= 3, qPrintable(QString::number(refreshes)));
    // The two overlays must have painted, or the limit below would hold for empty logs. The page's
    // log may be empty.
    QVERIFY(!watermarkLog.paints.isEmpty());
    QVERIFY(!badgeLog.paints.isEmpty());
    const qint64 windowArea = qint64(view->width()) * view->height();
    for (const QList<QRegion> *paints : {&pageLog.paints, &watermarkLog.paints, &badgeLog.paints}) {
        for (const QRegion &region : *paints) {
            // The limit is on one paint event, not on the sum: in a view of 1000 × 800 pixels one
            // may cover up to 120000 of 800000.
            const double share = double(areaOf(region)) / double(windowArea);
            QVERIFY2(share <= 0.15, qPrintable(QStringLiteral("a frame repainted %1 of the window, %2 rects")
                                                   .arg(share)
                                                   .arg(region.rectCount())));
        }
    }
    // Raising an overlay repaints all of it; in order already, none is raised.
    QCOMPARE(watermarkLog.zOrderChanges, 0);
    QCOMPARE(badgeLog.zOrderChanges, 0);

    testsupport::requestSessionEnd(window);
}

// Whatever puts the page's render widget above the overlays, the next watermark refresh puts the
// overlays back on top, in their order.
void MainWindowFocusTest::pageRaisedOverOverlaysIsPutBack()
{
    QJsonObject object = config();
    object.insert(QStringLiteral("enableWatermark"), true);
    object.insert(QStringLiteral("enablePomodoro"), true);
    MainWindow window(configFrom(object), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    QWebEngineView *view = testsupport::sessionView(window);
    QWidget *page = renderWidgetOf(view);
    QVERIFY(page);
    // Qt keeps sibling widgets in children() from the bottom to the top, and raise() moves one to
    // the end, so the list of names is the stacking order. A widget without a name is written as
    // "page".
    const auto stacking = [view] {
        QStringList names;
        for (QObject *child : view->children()) {
            if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
                names.append(child->objectName().isEmpty() ? QStringLiteral("page") : child->objectName());
        }
        return names;
    };
    const QStringList inOrder = stacking();
    QCOMPARE(inOrder.mid(inOrder.size() - 4),
             (QStringList{QStringLiteral("watermark"), QStringLiteral("focusOverlay"),
                          QStringLiteral("sessionToolbar"), QStringLiteral("infoOverlay")}));
    page->raise();
    QCOMPARE(stacking().constLast(), QStringLiteral("page"));
    // 2500 ms leave room for two refreshes of the watermark, one a second, to put things right.
    QVERIFY2(testsupport::waitFor([&] { return stacking() == inOrder; }, 2500),
             qPrintable(stacking().join(QLatin1Char(' '))));

    testsupport::requestSessionEnd(window);
}

void MainWindowFocusTest::trayIconAndMenu_data()
{
    QTest::addColumn<bool>("pomodoro");
    QTest::newRow("focus timer on") << true;
    QTest::newRow("focus timer off") << false;
}

void MainWindowFocusTest::trayIconAndMenu()
{
    QFETCH(bool, pomodoro);
    QJsonObject c = config();
    c.insert(QStringLiteral("enablePomodoro"), pomodoro);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QSystemTrayIcon *tray = testsupport::sessionTray(window);
    QVERIFY(tray);
    QCOMPARE(tray->parent(), &window);
    QCOMPARE(tray->toolTip(), QStringLiteral("Veltrana - focus session"));
    QVERIFY(tray->isVisible());
    QCOMPARE(testsupport::sessionFocusOverlay(window) != nullptr, pomodoro);

    // No application icon here: the style's computer icon stands in.
    QVERIFY(QGuiApplication::windowIcon().isNull());
    // Icons have no comparison of their own, so both are drawn at 32 pixels and the pictures
    // compared.
    const QImage expected = window.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32).toImage();
    QCOMPARE(tray->icon().pixmap(32).toImage(), expected);

    QMenu *menu = tray->contextMenu();
    QVERIFY(menu);
    // setContextMenu() takes no ownership and the menu has no parent, so nothing in Qt would
    // delete it along with the icon. The end of the test checks that it goes all the same.
    QVERIFY(!menu->parent());
    QStringList texts;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions)
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    const QStringList expectedTexts = {QStringLiteral("Show window"),
                                       QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"),
                                       QStringLiteral("Find LeetCode problem...  (Ctrl+Alt+K)"),
                                       QStringLiteral("Focus playlist  (Ctrl+Alt+M)"),
                                       QStringLiteral("Tile with ChatGPT  (Ctrl+Alt+T)"),
                                       QStringLiteral("---"),
                                       QStringLiteral("Check for updates..."),
                                       QStringLiteral("---"),
                                       QStringLiteral("End session  (Ctrl+Alt+Shift+F12)")};
    QCOMPARE(texts, expectedTexts);
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 0);
    QCOMPARE(window.sessionEnd().record().pomodoroBreakIntervals, 0);

    // The menu goes with its icon.
    QPointer<QMenu> guard(menu);
    // Deleting the icon takes it out of the window's children, so the window won't delete it
    // again. The QPointer turns null when the menu is destroyed.
    delete tray;
    QVERIFY(guard.isNull());
}

// The icon's registration with the desktop blocks the thread the engine runs its navigation on,
// so it waits until the first page has finished; a message, or a page that never finishes,
// brings it all the same.
void MainWindowFocusTest::trayComesWithTheFirstPage_data()
{
    // "loads" finishes normally, "refused" finishes as a failure and "held" doesn't finish. The
    // second column brings a message before the page is done.
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<bool>("messageFirst");
    QTest::newRow("once the page has loaded") << QStringLiteral("loads") << false;
    QTest::newRow("a message before that") << QStringLiteral("loads") << true;
    QTest::newRow("a page the filter refuses") << QStringLiteral("refused") << false;
    QTest::newRow("a page that never answers") << QStringLiteral("held") << false;
}

void MainWindowFocusTest::trayComesWithTheFirstPage()
{
    QFETCH(QString, firstPage);
    QFETCH(bool, messageFirst);
    QJsonObject c = config();
    if (firstPage == QLatin1String("refused")) {
        // A remembered page on the allowed host, over plain HTTP: chosen, then refused.
        QUrl plain = server->baseUrl();
        plain.setScheme(QStringLiteral("http"));
        c.insert(QStringLiteral("rememberLastUrl"), true);
        storedsettings::setLastUrl(plain.toString() + QStringLiteral("/"));
    } else if (firstPage == QLatin1String("held")) {
        // The server holds back the answer for this path, so loadFinished isn't emitted and the
        // icon has to come without it, within the 10 seconds allowed below.
        server->state.insert(QStringLiteral("fault:/held"), QStringLiteral("stall"));
        c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/held"));
    }
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    // The icon as the desktop has it: built with the window, shown with the first page.
    auto trayIcon = [&window]() -> QSystemTrayIcon * {
        auto *icon = window.findChild<QSystemTrayIcon *>(QString(), Qt::FindDirectChildrenOnly);
        return icon && icon->isVisible() ? icon : nullptr;
    };
    QSignalSpy finished(testsupport::sessionPage(window), &QWebEnginePage::loadFinished);
    QVERIFY(testsupport::startSession(window));
    QVERIFY(!trayIcon());
    // Connected after the window's own handler, so this sees what that handler left.
    bool trayWhenFinished = false;
    QObject::connect(testsupport::sessionPage(window), &QWebEnginePage::loadFinished, &window,
                     [&] { trayWhenFinished = trayIcon() != nullptr; });

    if (messageFirst) {
        // Emitting the signal by hand stands for a phase change that has a message to show. The
        // icon must be there as soon as the call returns, while the page is still loading.
        emit testsupport::sessionFocusOverlay(window)->phaseChanged(true);
        QVERIFY(trayIcon());
        QVERIFY(finished.isEmpty());
    }
    if (firstPage == QLatin1String("held")) {
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon(), 10000);
        QVERIFY(finished.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The signal's argument is the success flag: true for the page that loads, false for the
        // refused one, and either brings the icon.
        QCOMPARE(finished.first().first().toBool(), firstPage == QLatin1String("loads"));
        // Not while the finished page may still send its last requests, but soon after.
        QCOMPARE(trayWhenFinished, messageFirst);
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon(), 2500);
    }
    QVERIFY(trayIcon()->isVisible());
}

void MainWindowFocusTest::trayClickBringsWindowForward()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    QSystemTrayIcon *tray = testsupport::sessionTray(window);
    // The signals are emitted by hand, so no real click on a desktop tray is needed. A context or
    // middle click leaves the window hidden; a single or double click and the menu's first entry
    // show it, and without a running session it isn't full screen.
    emit tray->activated(QSystemTrayIcon::Context);
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!window.isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    window.hide();
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    window.hide();
    trayAction(window, QStringLiteral("Show window"))->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isFullScreen());
}

// After the end, with a companion still open: the tray, the shortcuts' commands and the toolbar
// bring nothing back, nothing of the session runs, and a second end logs and posts nothing.
void MainWindowFocusTest::endedSessionStaysEnded()
{
    // The three tokens switch on the report, the exam poll and the Info button, so that the end of
    // the session has something to stop.
    QJsonObject c = config();
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("report-tok"));
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    c.insert(QStringLiteral("trackerApiToken"), QStringLiteral("api-tok"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    PopupCloser closer{window};
    QVERIFY(startAndLoad(window));
    QSystemTrayIcon *tray = testsupport::sessionTray(window);
    QVERIFY(tray);
    trayAction(window, QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"))->trigger();
    QPointer<QWidget> companion = window.companions().chatGptWindow();
    QVERIFY(companion);
    QVERIFY(window.environmentGuard().isScanning());
    QVERIFY(window.examLock().pollTimer().isActive());

    QVERIFY(testsupport::endSession(window));
    QVERIFY(!window.isVisible());
    // The report posted at the end has to be finished before the mark is taken, or its log entry
    // would count as something that happened after the end.
    QVERIFY(settle(window));
    const int mark = logMark();
    const qsizetype posts = requestsFor(QStringLiteral("/actions/focus-sessions")).size();
    QCOMPARE(posts, 1);

    // Would answer and record a dialog; its empty list of titles shows that none was opened.
    testsupport::ModalAnswerer answerer;
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    // Triggers the whole menu, End session included, so a second end is asked for here and once
    // more from the toolbar.
    const QList<QAction *> actions = tray->contextMenu()->actions();
    for (QAction *action : actions)
        action->trigger();
    toolbarButton(window.toolbar().overlay(), QStringLiteral("⏻ End session"))->click();
    window.show();
    window.showFullScreen();
    window.environmentGuard().runSecurityChecks();
    QTest::qWait(300);
    QVERIFY(!window.isVisible());
    QVERIFY(!tray->isVisible());
    QVERIFY(answerer.titles.isEmpty());
    QVERIFY(companion && companion->isVisible());

    // These parts of the session run on timers or scans of their own, and one left running would
    // show here even if it had not fired yet.
    QVERIFY(!window.environmentGuard().isScanning());
    QVERIFY(!window.examLock().pollTimer().isActive());
    QVERIFY(!window.watermarkRefreshTimer().isActive());
    QVERIFY(!testsupport::sessionFocusOverlay(window)->tickTimer->isActive());
    QVERIFY(!window.toolbar().revealTimer().isActive());
    QVERIFY(!window.problemWindows().pollTimer().isActive());
    QVERIFY(!window.updateFlow().timer().isActive());

    QVERIFY(settle(window));
    QCOMPARE(typesSince(mark), QStringList());
    QCOMPARE(requestsFor(QStringLiteral("/actions/focus-sessions")).size(), posts);
}

void MainWindowFocusTest::phaseSwitchesAreCountedAndLogged()
{
    QJsonObject c = config();
    c.insert(QStringLiteral("pomodoroWorkMinutes"), 1);
    c.insert(QStringLiteral("pomodoroBreakMinutes"), 1);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    FocusOverlay *overlay = testsupport::sessionFocusOverlay(window);
    // Real ticks would shift the count: with one-minute phases the 61st call is the one that
    // switches. The third switch comes from skipPhase(), which counts like one that ran out.
    overlay->tickTimer->stop();
    for (int i = 0; i < 61; ++i)
        overlay->tick();
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 1);
    for (int i = 0; i < 61; ++i)
        overlay->tick();
    QCOMPARE(window.sessionEnd().record().pomodoroBreakIntervals, 1);
    overlay->skipPhase();
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 2);
    QCOMPARE(testsupport::logDetails(QStringLiteral("pomodoro_phase_changed")),
             (QStringList{QStringLiteral("break"), QStringLiteral("work"), QStringLiteral("break")}));
}

// --- exam lockdown ---

void MainWindowFocusTest::examAnswers_data()
{
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("lockedAfter");
    QTest::addColumn<QString>("event");
    // How the event's detail starts (empty: it is empty).
    QTest::addColumn<QString>("detail");

    // Locking takes a valid object with `active` as the boolean true and `status` exactly
    // "active"; other capitals, a missing field or the string "true" don't lock. A lock is
    // released by a valid object that doesn't say so, even {}. An error status or a body that
    // isn't an object leaves the lock as it was.
    const QString running = QStringLiteral("{\"active\":true,\"status\":\"active\"}");
    QTest::newRow("unlocked, running") << false << running << 200 << true << "exam_lockdown_engaged"
                                       << "";
    QTest::newRow("unlocked, status case")
        << false << "{\"active\":true,\"status\":\"Active\"}" << 200 << false << ""
        << "";
    QTest::newRow("unlocked, status only") << false << "{\"status\":\"active\"}" << 200 << false << ""
                                           << "";
    QTest::newRow("unlocked, string true")
        << false << "{\"active\":\"true\",\"status\":\"active\"}" << 200 << false << ""
        << "";
    QTest::newRow("unlocked, idle") << false << "{\"active\":false,\"status\":\"idle\"}" << 200 << false << ""
                                    << "";
    QTest::newRow("unlocked, http error") << false << running << 500 << false << "exam_status_unavailable"
                                          << "HTTP 500";
    QTest::newRow("locked, empty object") << true << "{}" << 200 << false << "exam_lockdown_released"
                                          << "";
    QTest::newRow("locked, idle") << true << "{\"active\":false,\"status\":\"idle\"}" << 200 << false
                                  << "exam_lockdown_released"
                                  << "";
    // For a body the parser rejects, the row gives just the start of the detail, as the rest is
    // the parser's own wording.
    QTest::newRow("locked, null") << true << "null" << 200 << true << "exam_status_unavailable"
                                  << "bad JSON: ";
    QTest::newRow("locked, html page")
        << true << "<html><body>Bad gateway</body></html>" << 200 << true << "exam_status_unavailable"
        << "bad JSON: ";
    QTest::newRow("locked, array") << true << "[]" << 200 << true << "exam_status_unavailable"
                                   << "bad JSON: not an object";
    QTest::newRow("locked, http error") << true << "{}" << 503 << true << "exam_status_unavailable"
                                        << "HTTP 503";
    QTest::newRow("locked, still running") << true << running << 200 << true << ""
                                           << "";
}

void MainWindowFocusTest::examAnswers()
{
    QFETCH(bool, lockedBefore);
    QFETCH(QString, body);
    QFETCH(int, httpStatus);
    QJsonObject c = config();
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));

    // The lock is reached through a real poll. The server's state is then emptied, so that
    // examActive doesn't mix with the body the row sets.
    if (lockedBefore) {
        server->state.insert(QStringLiteral("examActive"), true);
        window.examLock().poll();
        QVERIFY(settle(window));
        QVERIFY(window.examLock().isLocked());
        server->state = QJsonObject();
    }
    // Both counts start here: the poll that engaged the lock left an event and a request that
    // don't belong to the row's own answer.
    const int mark = logMark();
    server->recorded = QJsonArray();

    server->state.insert(QStringLiteral("examBody"), body);
    server->state.insert(QStringLiteral("examHttpStatus"), httpStatus);
    window.examLock().poll();
    QVERIFY(settle(window));
    QTEST(window.examLock().isLocked(), "lockedAfter");
    QFETCH(QString, event);
    QCOMPARE(typesSince(mark), event.isEmpty() ? QStringList() : QStringList{event});
    QFETCH(QString, detail);
    if (!event.isEmpty()) {
        const QString written = eventOf(event).value(QStringLiteral("detail")).toString();
        // startsWith("") holds for any text, so a row without a detail has to ask for an empty one
        // outright.
        QVERIFY2(detail.isEmpty() ? written.isEmpty() : written.startsWith(detail), qPrintable(written));
    }

    const QList<QJsonObject> polls = requestsFor(QStringLiteral("/actions/exam-status"));
    QCOMPARE(polls.size(), 1);
    QCOMPARE(polls.first().value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(polls.first().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer exam-tok"));
}

void MainWindowFocusTest::examUnreachableKeepsLock()
{
    QJsonObject c = config();
    c.insert(QStringLiteral("examStatusToken"), QStringLiteral("exam-tok"));
    // The lock alone, with a configuration the test can point elsewhere between polls.
    AppConfig lockConfig = configFrom(c);
    SecurityEventLog log(QStringLiteral("cand"));
    // The lock reads the config it was given at each poll, so a changed address holds from the
    // next one on, and the config has to outlive the lock.
    ExamLock lock(lockConfig, log);
    server->state.insert(QStringLiteral("examActive"), true);
    lock.poll();
    QVERIFY(settle());
    QVERIFY(lock.isLocked());

    // A port on which nobody listens: the poll ends in a network error, which says nothing about
    // the exam, so the lock stays.
    lockConfig.examStatusUrl =
        QUrl(QStringLiteral("https://localhost:%1/actions/exam-status").arg(closedPort()));
    lock.poll();
    QVERIFY(settle());
    QVERIFY(lock.isLocked());

    // Plain HTTP to another host never gets the token, and changes nothing either.
    lockConfig.examStatusUrl = QUrl(QStringLiteral("http://tracker.example.invalid/actions/exam-status"));
    lock.poll();
    QVERIFY(settle());
    QVERIFY(lock.isLocked());
    // The two failures are one outage: said once, with the first one's reason.
    QCOMPARE(testsupport::logTypes(), (QStringList{QStringLiteral("exam_lockdown_engaged"),
                                                   QStringLiteral("exam_status_unavailable")}));
    QCOMPARE(testsupport::logDetails(QStringLiteral("exam_status_unavailable")),
             QStringList{QStringLiteral("network error: Connection refused")});
}

void MainWindowFocusTest::examFirstPollAtStart()
{
    MainWindow window(runningExamConfig(), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(window.examLock().pollTimer().isActive());
    // With 600000 ms between polls the lock can't come from the timer; more than 500000 ms must
    // still be left on it when the lock is seen.
    QCOMPARE(window.examLock().pollTimer().interval(), 600000);
    // Locked long before the first interval could have passed.
    QVERIFY(testsupport::waitFor([&] { return window.examLock().isLocked(); }, 20000));
    QVERIFY(window.examLock().pollTimer().remainingTime() > 500000);

    // The exam is over as far as the server says. setInterval() on a running timer restarts it, so
    // the next poll comes after 2 seconds and not after ten minutes.
    server->state = QJsonObject();
    testsupport::ModalAnswerer answerer;
    window.examLock().pollTimer().setInterval(2000);
    QVERIFY(testsupport::waitFor([&] { return !window.examLock().isLocked(); }, 20000));
    window.sessionEnd().requestEndSession();
}

void MainWindowFocusTest::examWithoutTokenNeverPolls()
{
    QJsonObject c = config();
    c.insert(QStringLiteral("enableExamLockdown"), true);
    server->state.insert(QStringLiteral("examActive"), true);
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    // Called directly, as the timer would: without a token poll() sends nothing. The lockdown
    // switch is on and an exam is running on the server, so the missing token is the one thing
    // that keeps the window unlocked.
    window.examLock().poll();
    QCOMPARE(openRequests(window), 0);
    QVERIFY(testsupport::startSession(window));
    QVERIFY(!window.examLock().pollTimer().isActive());
    QCOMPARE(openRequests(window), 0);
    // Has to exist before the end is requested, since the closing message is a modal dialog that
    // waits for an answer.
    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(!window.isVisible());
    QVERIFY(requestsFor(QStringLiteral("/actions/exam-status")).isEmpty());
}

void MainWindowFocusTest::endSessionRefusedWhileLocked()
{
    MainWindow window(runningExamConfig(), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    QVERIFY(testsupport::waitFor([&] { return window.examLock().isLocked(); }, 20000));
    const int mark = logMark();

    testsupport::ModalAnswerer answerer;
    // The same request by three ways: toolbar, tray and shortcut. Each must open its box and write
    // its own refusal, so three titles and three events are expected.
    toolbarButton(window.toolbar().overlay(), QStringLiteral("⏻ End session"))->click();
    trayAction(window, QStringLiteral("End session  (Ctrl+Alt+Shift+F12)"))->trigger();
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(testsupport::waitFor([&] { return answerer.titles.size() == 3; }, 10000));
    QCOMPARE(answerer.titles,
             (QStringList{QStringLiteral("Exam in progress"), QStringLiteral("Exam in progress"),
                          QStringLiteral("Exam in progress")}));
    QCOMPARE(answerer.texts.first(),
             QStringLiteral(
                 "You can't exit while a timed exam is running on the tracker. This unlocks automatically "
                 "the moment the exam ends or is submitted."));
    QVERIFY(window.isVisible());
    QCOMPARE(typesSince(mark), QStringList(3, QStringLiteral("session_end_refused")));

    // Releasing needs a poll that finds the exam over. The shortcut refused above then ends the
    // session, and the log shows the release before the end.
    server->state.insert(QStringLiteral("examActive"), false);
    window.examLock().poll();
    QVERIFY(settle(window));
    QVERIFY(!window.examLock().isLocked());
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(testsupport::waitFor([&] { return !window.isVisible(); }, 10000));
    QCOMPARE(answerer.titles.last(), QStringLiteral("Session ended"));
    QCOMPARE(typesSince(mark),
             (QStringList{QStringLiteral("session_end_refused"), QStringLiteral("session_end_refused"),
                          QStringLiteral("session_end_refused"), QStringLiteral("exam_lockdown_released"),
                          QStringLiteral("secure_session_ended")}));
}

// --- focus session report ---

void MainWindowFocusTest::reportPosted()
{
    QJsonObject c = config();
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("focus-tok"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    // Three skips lead to break, to work and to break again: two work intervals and one break
    // interval, as the report must say.
    testsupport::sessionFocusOverlay(window)->skipPhase();
    testsupport::sessionFocusOverlay(window)->skipPhase();
    testsupport::sessionFocusOverlay(window)->skipPhase();
    // Set by hand, so the test knows the number without taking the focus away from a real window.
    window.sessionEnd().record().focusLostCount = 4;
    // Another page at the end makes urlAtEnd differ from urlAtStart, so swapped fields would be
    // noticed.
    openPage(window, QStringLiteral("/links"));
    QVERIFY(waitForLoad(window, QStringLiteral("/links")));

    testsupport::ModalAnswerer answerer;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    window.sessionEnd().requestEndSession();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(!window.isVisible());
    // The report's answer can arrive after the window has closed, so it is awaited through the
    // log. Its entry must follow the one for the end of the session.
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("focus_session_posted")); }, 15000));
    const QStringList types = testsupport::logTypes();
    QVERIFY(types.indexOf(QStringLiteral("secure_session_ended")) <
            types.indexOf(QStringLiteral("focus_session_posted")));
    QCOMPARE(eventOf(QStringLiteral("focus_session_posted")).value(QStringLiteral("detail")).toString(),
             QString());

    const QList<QJsonObject> posts = requestsFor(QStringLiteral("/actions/focus-sessions"));
    QCOMPARE(posts.size(), 1);
    const QJsonObject &post = posts.first();
    QCOMPARE(post.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(post.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer focus-tok"));
    QCOMPARE(post.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/json"));

    const QByteArray raw = post.value(QStringLiteral("body")).toString().toUtf8();
    // Compact JSON has no blanks or line breaks between its parts, and the values sent here
    // contain none.
    QVERIFY2(!raw.contains(' ') && !raw.contains('\n'), raw.constData());
    const QJsonObject body = QJsonDocument::fromJson(raw).object();
    // keys() comes sorted by name, so the list doesn't depend on the order of writing, and a
    // surplus field fails as well as a missing one.
    QCOMPARE(body.keys(),
             (QStringList{QStringLiteral("durationSeconds"), QStringLiteral("endedAt"),
                          QStringLiteral("focusLostCount"), QStringLiteral("pomodoroBreakIntervals"),
                          QStringLiteral("pomodoroWorkIntervals"), QStringLiteral("startedAt"),
                          QStringLiteral("urlAtEnd"), QStringLiteral("urlAtStart")}));
    // The default of -1 tells a missing or non-numeric field from a real 0.
    QCOMPARE(body.value(QStringLiteral("pomodoroWorkIntervals")).toInt(-1), 2);
    QCOMPARE(body.value(QStringLiteral("pomodoroBreakIntervals")).toInt(-1), 1);
    QCOMPARE(body.value(QStringLiteral("focusLostCount")).toInt(-1), 4);
    QCOMPARE(body.value(QStringLiteral("startedAt")).toString(),
             window.sessionEnd().record().sessionStartedAt.toString(Qt::ISODateWithMs));
    QVERIFY(body.value(QStringLiteral("startedAt")).toString().endsWith(QLatin1Char('Z')));
    const QDateTime ended =
        QDateTime::fromString(body.value(QStringLiteral("endedAt")).toString(), Qt::ISODateWithMs);
    QVERIFY(ended >= before.addMSecs(-1) && ended <= after);
    QVERIFY(body.value(QStringLiteral("durationSeconds")).isDouble());
    // Recomputed from the reported end, so that rounding can't differ: secsTo() counts whole
    // seconds, and 12.9 seconds give 12.
    QCOMPARE(body.value(QStringLiteral("durationSeconds")).toInteger(-1),
             window.sessionEnd().record().sessionStartedAt.secsTo(ended));
    QCOMPARE(body.value(QStringLiteral("urlAtStart")).toString(), window.sessionEnd().record().urlAtStart);
    QCOMPARE(body.value(QStringLiteral("urlAtEnd")).toString(),
             server->baseUrl().toString() + QStringLiteral("/links"));
}

void MainWindowFocusTest::reportFailure_data()
{
    // An empty endpoint keeps the demo server's, "-" stands for an empty address, and anything
    // else replaces it. The status matters for the row that reaches the server.
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detailPart");
    QTest::newRow("http error") << QString() << 500 << "Internal Server Error";
    QTest::newRow("refused")
        << QStringLiteral("https://localhost:%1/actions/focus-sessions").arg(closedPort()) << 200
        << "Connection refused";
    QTest::newRow("plain http remote")
        << "http://tracker.example.invalid/actions/focus-sessions" << 200 << "insecure connection";
    // No fixed wording for this one: an empty part is contained in any text, and the check for a
    // non-empty detail does the work.
    QTest::newRow("empty endpoint") << "-" << 200 << "";
}

void MainWindowFocusTest::reportFailure()
{
    QFETCH(QString, endpoint);
    QFETCH(int, status);
    QFETCH(QString, detailPart);
    QJsonObject c = config();
    c.insert(QStringLiteral("focusSessionToken"), QStringLiteral("focus-tok"));
    c.insert(QStringLiteral("enablePomodoro"), false);
    server->state.insert(QStringLiteral("focusSessionHttpStatus"), status);
    // Set past the loader's checks, which would refuse these endpoints with a token.
    AppConfig windowConfig = configFrom(c);
    if (endpoint == QLatin1String("-"))
        windowConfig.focusSessionEndpoint = QUrl();
    else if (!endpoint.isEmpty())
        windowConfig.focusSessionEndpoint = QUrl(endpoint);
    MainWindow window(std::move(windowConfig), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(testsupport::waitFor(
        [] { return testsupport::logTypes().contains(QStringLiteral("focus_session_post_failed")); }, 15000));
    QVERIFY(!testsupport::logTypes().contains(QStringLiteral("focus_session_posted")));
    const QString detail =
        eventOf(QStringLiteral("focus_session_post_failed")).value(QStringLiteral("detail")).toString();
    QVERIFY(!detail.isEmpty());
    QVERIFY2(detail.contains(detailPart, Qt::CaseInsensitive), qPrintable(detail));
    QVERIFY(!detail.contains(QStringLiteral("focus-tok")));
    // Just the row with an error status gets through to the server and leaves a body to read. With
    // the focus timer off both counts are still sent, as 0; a missing one would read -1.
    if (status != 200) {
        const QJsonObject body =
            QJsonDocument::fromJson(requestsFor(QStringLiteral("/actions/focus-sessions"))
                                        .first()
                                        .value(QStringLiteral("body"))
                                        .toString()
                                        .toUtf8())
                .object();
        QCOMPARE(body.value(QStringLiteral("pomodoroWorkIntervals")).toInt(-1), 0);
        QCOMPARE(body.value(QStringLiteral("pomodoroBreakIntervals")).toInt(-1), 0);
    }
}

void MainWindowFocusTest::reportWithoutTokenSendsNothing()
{
    {
        // Never started: no report even with a token.
        AppConfig withToken = configFrom(config());
        withToken.focusSessionToken = QStringLiteral("tok");
        MainWindow unstarted(std::move(withToken), QStringLiteral("cand"));
        unstarted.sessionEnd().postFocusSession();
        QCOMPARE(openRequests(unstarted), 0);
    }
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    QVERIFY(testsupport::startSession(window));
    testsupport::ModalAnswerer answerer;
    window.sessionEnd().requestEndSession();
    QVERIFY(!window.isVisible());
    // Without a token nothing is sent, and that isn't a failure: neither of the two report events
    // is logged.
    QCOMPARE(openRequests(window), 0);
    QVERIFY(requestsFor(QStringLiteral("/actions/focus-sessions")).isEmpty());
    const QStringList types = testsupport::logTypes();
    QVERIFY(!types.contains(QStringLiteral("focus_session_posted")));
    QVERIFY(!types.contains(QStringLiteral("focus_session_post_failed")));
}

// --- companion windows ---

void MainWindowFocusTest::chatGptWindow()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    PopupCloser closer{window};
    QVERIFY(startAndLoad(window));
    // The prompt names the page by its title, which arrives after the load has started.
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::sessionPage(window)->title() == QLatin1String("Tracker"); }, 20000));

    toolbarButton(window.toolbar().overlay(), QStringLiteral("💬 ChatGPT"))->click();
    // Both parts go into one arg() call, which fills the places in a single pass; with two calls a
    // "%2" in the page's title would be replaced as well.
    const QString prompt = QStringLiteral("I'm working on: %1 (%2)")
                               .arg(testsupport::sessionPage(window)->title(),
                                    testsupport::sessionPage(window)->url().toString());
    QCOMPARE(QGuiApplication::clipboard()->text(), prompt);
    QPointer<QWidget> popup = window.companions().chatGptWindow();
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QVERIFY(popup->isWindow());
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/chatgpt/")).isEmpty(); }, 20000));
    // The server records the query decoded, so it can be compared with the prompt as it was
    // copied.
    QCOMPARE(requestsFor(QStringLiteral("/chatgpt/")).first().value(QStringLiteral("query")).toString(),
             QStringLiteral("q=") + prompt);
    auto *popupView = qobject_cast<QWebEngineView *>(popup.data());
    QVERIFY(popupView);
    QVERIFY(
        testsupport::waitFor([&] { return popupView->title() == QStringLiteral("ChatGPT (demo)"); }, 20000));
    QString shown;
    // runJavaScript() answers later through the callback, so `shown` stays empty until the event
    // loop has run; the wait makes that happen while the local is alive.
    popupView->page()->runJavaScript(QStringLiteral("document.getElementById('prompt').textContent"),
                                     quint32(0), [&](const QVariant &v) { shown = v.toString(); });
    QVERIFY(testsupport::waitFor([&] { return !shown.isEmpty(); }, 10000));
    QCOMPARE(shown, prompt);

    // Again while open: only the clipboard changes and the window comes forward.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    trayAction(window, QStringLiteral("Open ChatGPT  (Ctrl+Alt+G)"))->trigger();
    QCOMPARE(window.companions().chatGptWindow(), popup.data());
    QCOMPARE(QGuiApplication::clipboard()->text(), prompt);
    QCOMPARE(popupView->url().path(), QStringLiteral("/chatgpt/"));

    // Closed: the next command opens a fresh window.
    popup->close();
    // Carries out the deletion that closing has scheduled. companions() must have let go of the
    // window too, or the next command would find it there and open no new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
    QVERIFY(!window.companions().chatGptWindow());
    window.companions().openChatGpt();
    QVERIFY(window.companions().chatGptWindow());

    testsupport::requestSessionEnd(window);
}

void MainWindowFocusTest::chatGptPromptSurvivesSpecialCharacters()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    PopupCloser closer{window};
    QVERIFY(startAndLoad(window));
    openPage(window, QStringLiteral("/?view=notes&x=a%20b#frag"));
    QVERIFY(
        testsupport::waitFor([&] { return testsupport::sessionView(window)->url().hasFragment(); }, 20000));
    bool done = false;
    // Unencoded, these characters would change the query: & starts another parameter, # the
    // fragment, % an escape, and + can be read as a blank. The dash and the ü stand for text
    // outside ASCII; the doubled backslashes leave their escapes for the script to decode.
    testsupport::sessionPage(window)->runJavaScript(
        QStringLiteral("document.title = 'Two Sum & #1 \\u2013 \\u00fcber + 100%'; 1"), quint32(0),
        [&](const QVariant &) { done = true; });
    QVERIFY(testsupport::waitFor(
        [&] { return done && testsupport::sessionPage(window)->title().startsWith(QStringLiteral("Two")); },
        10000));
    // Earlier tests of this process opened the companion too; only this request counts.
    const qsizetype earlier = requestsFor(QStringLiteral("/chatgpt/")).size();
    window.companions().openChatGpt();
    const QString prompt = QGuiApplication::clipboard()->text();
    QVERIFY(prompt.contains(QStringLiteral("Two Sum & #1 – über + 100% (")));
    QVERIFY(prompt.contains(QStringLiteral("#frag)")));
    QVERIFY(testsupport::waitFor([&] { return requestsFor(QStringLiteral("/chatgpt/")).size() > earlier; },
                                 20000));
    // `earlier` is the count before the command and so the index of the first new request.
    QCOMPARE(requestsFor(QStringLiteral("/chatgpt/")).at(earlier).value(QStringLiteral("query")).toString(),
             QStringLiteral("q=") + prompt);
    testsupport::requestSessionEnd(window);
}

void MainWindowFocusTest::playlistWindow()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    PopupCloser closer{window};
    // Works without a started session. The window stays on top of the others, and a second command
    // gives the same one.
    toolbarButton(window.toolbar().overlay(), QStringLiteral("♫ Playlist"))->click();
    QPointer<QWidget> popup = window.companions().playlistWindow();
    QVERIFY(popup);
    QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/playlist/focus")).isEmpty(); },
                                 20000));
    trayAction(window, QStringLiteral("Focus playlist  (Ctrl+Alt+M)"))->trigger();
    QCOMPARE(window.companions().playlistWindow(), popup.data());
    // Moved before it is closed, because closing stores the geometry in the settings under the key
    // checked below.
    popup->move(40, 50);
    popup->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window.companions().playlistWindow());
    QVERIFY(QSettings().contains(QStringLiteral("popupGeometry/playlist")));
    window.companions().openPlaylist();
    QVERIFY(window.companions().playlistWindow());
    QVERIFY(window.companions().playlistWindow() != popup.data());
}

void MainWindowFocusTest::tilingTwice()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    PopupCloser closer{window};
    QVERIFY(startAndLoad(window));
    QVERIFY(window.isFullScreen());
    // The expected places come from the program's own function on the same screen area, so the
    // test doesn't hang on the size of the display.
    const companion::TileLayout layout =
        companion::tileLayout(QGuiApplication::primaryScreen()->availableGeometry());

    toolbarButton(window.toolbar().overlay(), QStringLiteral("▤ Tile"))->click();
    QVERIFY(window.companions().isTiled());
    QVERIFY(!window.companions().isTiling());
    QVERIFY(!window.isFullScreen());
    QCOMPARE(window.geometry(), layout.main);
    QWidget *popup = window.companions().chatGptWindow();
    QVERIFY(popup);
    QCOMPARE(popup->geometry(), layout.companion);
    QTest::qWait(100); // let any deferred full-screen handling run
    QVERIFY(!window.isFullScreen());
    const QRect placed = popup->geometry();

    trayAction(window, QStringLiteral("Tile with ChatGPT  (Ctrl+Alt+T)"))->trigger();
    QVERIFY(!window.companions().isTiled());
    QVERIFY(window.isFullScreen());
    QCOMPARE(window.companions().chatGptWindow(), popup);
    QCOMPARE(popup->geometry(), placed); // returning to full screen leaves ChatGPT where it is
    QTest::qWait(100);
    // Leaving full screen for the tiles is the program's own step and must not be logged as a
    // blocked attempt.
    QVERIFY(!testsupport::logTypes().contains(QStringLiteral("fullscreen_exit_blocked")));

    testsupport::requestSessionEnd(window);
}

// --- sign-in ---

void MainWindowFocusTest::signInCache()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    // The four answers serve, in order, one.example, the cancelled and the repeated question of
    // two.example, and three.example. The handler is called directly, so no page of these hosts is
    // loaded.
    SignInAnswerer answerer({{QStringLiteral("alice"), QStringLiteral("pw1")},
                             {QString(), QString()},
                             {QStringLiteral("bob"), QStringLiteral("pw2")},
                             {QStringLiteral(""), QStringLiteral("")}});
    const QUrl first(QStringLiteral("https://one.example/a"));

    QAuthenticator a1;
    window.signIn().onAuthenticationRequired(first, &a1);
    QCOMPARE(a1.user(), QStringLiteral("alice"));
    QCOMPARE(a1.password(), QStringLiteral("pw1"));
    QCOMPARE(answerer.prompts, QStringList{QStringLiteral("This site requires a login:")});

    // Another page of that host: answered silently, nothing logged.
    QAuthenticator a2;
    // Same host, other port and path: the stored answer is found by host name alone.
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://one.example:8443/b?x")), &a2);
    QCOMPARE(a2.user(), QStringLiteral("alice"));
    QCOMPARE(a2.password(), QStringLiteral("pw1"));
    QCOMPARE(answerer.prompts.size(), 1);

    // Another host asks for itself; cancelling stores nothing and asks again next time.
    QAuthenticator a3;
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://two.example/")), &a3);
    QVERIFY(a3.user().isEmpty());
    QVERIFY(!window.signIn().credentials().contains(QStringLiteral("two.example")));
    QAuthenticator a4;
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://two.example/")), &a4);
    QCOMPARE(a4.user(), QStringLiteral("bob"));
    QCOMPARE(answerer.prompts.size(), 3);

    // Empty answers are answers too.
    QAuthenticator a5;
    window.signIn().onAuthenticationRequired(QUrl(QStringLiteral("https://three.example/")), &a5);
    // contains() is what counts: value() would give an empty user for a host that isn't stored as
    // well.
    QVERIFY(window.signIn().credentials().contains(QStringLiteral("three.example")));
    QVERIFY(window.signIn().credentials().value(QStringLiteral("three.example")).user.isEmpty());

    QCOMPARE(window.signIn().credentials().value(QStringLiteral("one.example")).user,
             QStringLiteral("alice"));
    QStringList events;
    const QList<QJsonObject> lines = testsupport::readLogEvents();
    for (const QJsonObject &line : lines)
        events.append(line.value(QStringLiteral("type")).toString() + QLatin1Char(' ') +
                      line.value(QStringLiteral("detail")).toString());
    // Four events for five challenges, as the silent answer writes none. The detail is the host;
    // user and password don't appear.
    QCOMPARE(events, (QStringList{QStringLiteral("authentication_provided one.example"),
                                  QStringLiteral("authentication_cancelled two.example"),
                                  QStringLiteral("authentication_provided two.example"),
                                  QStringLiteral("authentication_provided three.example")}));
}

void MainWindowFocusTest::signInRefusedAnswerAsksAgain()
{
    MainWindow window(configFrom(config()), QStringLiteral("cand"));
    // Three challenges, two answers: the typed one for /a, the stored one for /b, and a typed one
    // again when /b comes back.
    SignInAnswerer answerer(
        {{QStringLiteral("alice"), QStringLiteral("old")}, {QStringLiteral("alice"), QStringLiteral("new")}});
    const QUrl a(QStringLiteral("https://one.example/a"));
    const QUrl b(QStringLiteral("https://one.example/b"));
    QAuthenticator first;
    window.signIn().onAuthenticationRequired(a, &first);
    QCOMPARE(answerer.prompts.size(), 1);
    // Another URL of the host gets the stored answer ...
    QAuthenticator second;
    window.signIn().onAuthenticationRequired(b, &second);
    QCOMPARE(second.password(), QStringLiteral("old"));
    // ... and when that same URL is challenged right away again, the answer was refused: ask.
    QAuthenticator third;
    window.signIn().onAuthenticationRequired(b, &third);
    QCOMPARE(answerer.prompts.size(), 2);
    QCOMPARE(third.password(), QStringLiteral("new"));
    // The new answer replaces the stored one, so later pages of the host don't get the refused
    // password again.
    QCOMPARE(window.signIn().credentials().value(QStringLiteral("one.example")).password,
             QStringLiteral("new"));
}

void MainWindowFocusTest::signInAgainstServer()
{
    MainWindow window(signInConfig(QStringLiteral("Demo tracker")), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    const int mark = logMark();

    {
        // The block ends the first answerer together with its timer. Two alive at once would both
        // go after the next dialog.
        SignInAnswerer answerer({{QString(), QString()}});
        openPage(window, QStringLiteral("/protected/one"));
        QVERIFY(testsupport::waitFor([&] { return answerer.prompts.size() == 1; }, 20000));
        QCOMPARE(answerer.prompts.first(), QStringLiteral("Demo tracker requires a login:"));
        QVERIFY(testsupport::waitFor(
            [] { return testsupport::logTypes().contains(QStringLiteral("authentication_cancelled")); },
            10000));
    }
    {
        SignInAnswerer answerer({{QStringLiteral("alice"), QStringLiteral("secret")}});
        openPage(window, QStringLiteral("/protected/two"));
        QVERIFY(testsupport::waitFor(
            [&] { return testsupport::sessionView(window)->title() == QStringLiteral("Signed in"); }, 20000));
        QCOMPARE(answerer.prompts.size(), 1);
        openPage(window, QStringLiteral("/protected/three"));
        QVERIFY(signedInAt(window, QStringLiteral("/protected/three"), 20000));
        QCOMPARE(answerer.prompts.size(), 1);
    }
    QStringList events;
    const QList<QJsonObject> lines = testsupport::readLogEvents();
    for (const QJsonObject &line : lines)
        events.append(line.value(QStringLiteral("type")).toString() + QLatin1Char(' ') +
                      line.value(QStringLiteral("detail")).toString());
    events = events.mid(mark);
    QCOMPARE(events, (QStringList{QStringLiteral("authentication_cancelled localhost"),
                                  QStringLiteral("authentication_provided localhost")}));
    // Reads the whole file as text, so the password would be found in any field. The file is
    // closed when the lambda returns.
    const QString log = QString::fromUtf8([] {
        QFile file(SecurityEventLog::defaultPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    QVERIFY(!log.contains(QStringLiteral("secret")));

    testsupport::requestSessionEnd(window);
}

void MainWindowFocusTest::signInCancelEndsTheExchange()
{
    MainWindow window(signInConfig(QStringLiteral("Demo tracker")), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));
    const int mark = logMark();

    // Cancels the first dialog and every later one too, counting them all.
    SignInAnswerer answerer({{QString(), QString()}});
    const QString path = QStringLiteral("/protected/cancelled");
    openPage(window, path);
    QVERIFY(testsupport::waitFor([&] { return answerer.prompts.size() == 1; }, 20000));
    // Long enough for the engine to have come back many times over.
    QTest::qWait(3000);
    QCOMPARE(answerer.prompts.size(), 1);

    // The page was asked for without credentials: a cancel must not turn into an empty login sent
    // to the server.
    const QList<QJsonObject> requests = testsupport::recordedRequests(*server, path);
    QVERIFY(!requests.isEmpty());
    for (const QJsonObject &request : requests)
        QCOMPARE(request.value(QStringLiteral("authorization")).toString(), QString());

    const QStringList events = testsupport::logTypes();
    // Cancelling is logged once and not once per round. The answerer would have cancelled and
    // counted further dialogs, so one prompt really means one question.
    QCOMPARE(int(events.mid(mark).count(QStringLiteral("authentication_cancelled"))), 1);
    QVERIFY(!events.mid(mark).contains(QStringLiteral("authentication_provided")));

    testsupport::requestSessionEnd(window);
}

void MainWindowFocusTest::signInStaleAnswerIsDropped()
{
    MainWindow window(signInConfig(QStringLiteral("Stale realm")), QStringLiteral("cand"));
    QVERIFY(startAndLoad(window));

    // A wrong password typed first: the server refuses, the same page asks again, the
    // candidate corrects it.
    SignInAnswerer answerer({{QStringLiteral("alice"), QStringLiteral("wrong")},
                             {QStringLiteral("alice"), QStringLiteral("secret")},
                             {QStringLiteral("alice"), QStringLiteral("changed")}});
    openPage(window, QStringLiteral("/protected/a"));
    QVERIFY(testsupport::waitFor(
        [&] { return testsupport::sessionView(window)->title() == QStringLiteral("Signed in"); }, 30000));
    // Two questions: "wrong" is refused by the server, then "secret" lets the page in and is what
    // gets stored.
    QCOMPARE(answerer.prompts.size(), 2);

    // The server's password changes: the stored answer is refused, dropped, and the candidate asked.
    server->state.insert(QStringLiteral("authPassword"), QStringLiteral("changed"));
    openPage(window, QStringLiteral("/protected/b"));
    QVERIFY(signedInAt(window, QStringLiteral("/protected/b"), 30000));
    // The third question brings "changed", the last of the queue, and the store must hold it in
    // place of the refused one.
    QCOMPARE(answerer.prompts.size(), 3);
    QCOMPARE(window.signIn().credentials().value(QStringLiteral("localhost")).password,
             QStringLiteral("changed"));

    testsupport::requestSessionEnd(window);
}

VELTRANA_WEBENGINE_TEST_MAIN(MainWindowFocusTest)

#include "tst_mainwindowfocus.moc"
