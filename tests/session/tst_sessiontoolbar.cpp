/*
 * Checks the toolbar laid over the page view: the buttons a config gives it, how the pointer and
 * the keyboard bring it out and send it away, and what its buttons do. Cases about navigation
 * start a session on the demo server, while the others work on a window without one. The cases
 * about showing it move the real cursor, so they need a window that is exposed and laid out, which
 * showWithToolbar() provides. Results are read from the widgets, from the session's record and
 * log, and from the requests the server received.
 */
#include "browser/SecurePage.h"
#include "browser/ToolbarOverlay.h"
#include "DemoServer.h"
#include "pomodoro/FocusOverlay.h"
#include "session/MainWindow.h"
#include "session/SessionEnd.h"
#include "session/SessionToolbar.h"
#include "SessionFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <QWebEngineView>

namespace {

// Turns the row into a list of strings in layout order, so that a whole row can be compared at
// once. An item of an unexpected kind becomes "?" and fails the comparison instead of disappearing
// from it. A spacer has no widget, and the casts pass that null through.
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

} // namespace

// The session toolbar: its buttons, when it shows, and what each does.
class SessionToolbarTest : public testsupport::SessionFixture
{
    Q_OBJECT
private slots:
    void toolbarElements_data();
    void toolbarElements();
    void toolbarRevealRule();
    void toolbarChecksRestWithThePointer();
    void toolbarFromKeyboard_data();
    void toolbarFromKeyboard();
    void toolbarPauseAndSkip();
    void toolbarSwitchesTrackerView();
    void toolbarHomeLoadsStartUrl();
};

void SessionToolbarTest::toolbarElements_data()
{
    QTest::addColumn<bool>("updates");
    QTest::addColumn<QString>("apiToken");
    QTest::addColumn<bool>("pomodoro");
    QTest::addColumn<QStringList>("expected");

    // The head and the tail are the same in each row; the optional groups go between them in the
    // order updates, info, focus.
    const QStringList head = {
        QStringLiteral("← Back"),         QStringLiteral("→ Forward"),  QStringLiteral("↻ Refresh"),
        QStringLiteral("⌂ Home"),         QStringLiteral("|"),          QStringLiteral("💬 ChatGPT"),
        QStringLiteral("🔍 Find problem"), QStringLiteral("♫ Playlist"), QStringLiteral("▤ Tile")};
    const QStringList tail = {QStringLiteral("<stretch>"), QStringLiteral("⏻ End session")};
    const QStringList update = {QStringLiteral("↻ Check for updates")};
    const QStringList info = {QStringLiteral("ⓘ Info")};
    // The focus group brings its own separator, so with the group off there is no stray line
    // before the stretch.
    const QStringList focus = {QStringLiteral("|"), QStringLiteral("⏯ Pause"), QStringLiteral("⏭ Skip")};

    QTest::newRow("all off") << false << QString() << false << head + tail;
    QTest::newRow("all on") << true << "api" << true << head + update + info + focus + tail;
    QTest::newRow("updates only") << true << QString() << false << head + update + tail;
    // The API token alone decides about the Info button.
    QTest::newRow("info only") << false << "api" << false << head + info + tail;
    QTest::newRow("focus only") << false << QString() << true << head + focus + tail;
}

void SessionToolbarTest::toolbarElements()
{
    QFETCH(bool, updates);
    QFETCH(QString, apiToken);
    QFETCH(bool, pomodoro);
    QJsonObject c = baseConfig();
    c.insert(QStringLiteral("checkForUpdates"), updates);
    c.insert(QStringLiteral("trackerApiToken"), apiToken);
    c.insert(QStringLiteral("enablePomodoro"), pomodoro);
    MainWindow window(configFrom(c), QStringLiteral("cand"));

    // The window is not shown in this case: the buttons are there from its construction, and the
    // toolbar starts hidden.
    ToolbarOverlay *toolbar = window.toolbar().overlay();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->parentWidget(), testsupport::sessionView(window));
    QVERIFY(toolbar->isHidden());
    // QTEST fetches the column named "expected" itself, so there is no QFETCH for it above.
    QTEST(actionRowElements(toolbar), "expected");

    QStringList views;
    // The row's last item is left out. The items before it have to be buttons, since the result of
    // the cast is used unchecked.
    for (int i = 0; i < toolbar->viewRow->count() - 1; ++i)
        views.append(qobject_cast<QPushButton *>(toolbar->viewRow->itemAt(i)->widget())->text());
    QStringList labels;
    for (const auto &view : ToolbarOverlay::trackerViews())
        labels.append(view.second);
    QCOMPARE(views, labels);
    // Comparing the two lists alone would also pass if both were empty or had lost the same view.
    QCOMPARE(views.size(), 18);
}

namespace {

// Shown at 900 × 600 (no session), with the toolbar laid out over the view.
bool showWithToolbar(MainWindow &window)
{
    window.resize(900, 600);
    window.show();
    // Positions in the view are turned into screen positions later, which needs a window that is
    // really on the screen.
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // The width changes by one pixel because setting the same size again would send no resize
    // event.
    window.resize(901, 600); // lays the toolbar out over the view
    return QTest::qWaitFor(
        [&] { return window.toolbar().overlay()->width() == testsupport::sessionView(window)->width(); });
}

} // namespace

// A hidden toolbar appears only for the view's top rows, down to y = 6. Once shown it stays while
// the pointer is over it, down to y = 87. The same height can thus give either answer: y = 60
// keeps a visible toolbar, but would not bring out a hidden one.
void SessionToolbarTest::toolbarRevealRule()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    QVERIFY(showWithToolbar(window));
    QWebEngineView *view = testsupport::sessionView(window);
    ToolbarOverlay *toolbar = window.toolbar().overlay();

    // Runs the check directly after moving the cursor, so the exact borders can be tested without
    // waiting for the timer.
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
    // Back at the height of the first step: after hiding, the narrow rule applies again, not the
    // wider one for a visible toolbar.
    pointAt(40, 7);
    QVERIFY(toolbar->isHidden());
    // The columns run from 0 to width - 1, so this point lies just outside the view although its
    // row is the topmost.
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
void SessionToolbarTest::toolbarChecksRestWithThePointer()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    QVERIFY(showWithToolbar(window));
    QWebEngineView *view = testsupport::sessionView(window);
    ToolbarOverlay *toolbar = window.toolbar().overlay();
    const QTimer &checks = window.toolbar().revealTimer();

    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    // The limit of 3 seconds leaves ample room for the one second of rest. The half second after
    // it shows that the checks stay off.
    QTRY_VERIFY_WITH_TIMEOUT(!checks.isActive(), 3000);
    QTest::qWait(500);
    QVERIFY(!checks.isActive());

    QCursor::setPos(view->mapToGlobal(QPoint(100, 2)));
    // The move is delivered by hand, so waking the checks does not depend on the platform
    // reporting setPos() as a mouse event.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 2), QPointF(view->mapToGlobal(QPoint(100, 2))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    // The event itself has to restart the timer; showing the toolbar is left to the checks that
    // follow, hence the retry below.
    QVERIFY(checks.isActive());
    QTRY_VERIFY(toolbar->isVisible());
    // While it shows, the toolbar is checked on, so that it goes when the pointer leaves.
    QTest::qWait(1500);
    // The wait was longer than the second after which checks stop for a resting pointer, so it is
    // the visible toolbar that keeps them going.
    QVERIFY(checks.isActive());
    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    QTRY_VERIFY(toolbar->isHidden());
}

// Each row fills one of the two columns: "hold" is what keeps the toolbar from appearing, "leave"
// is how a toolbar that did appear is given up.
void SessionToolbarTest::toolbarFromKeyboard_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QString>("leave");
    QTest::newRow("Escape") << QString() << QStringLiteral("escape");
    QTest::newRow("the focus back on the page") << QString() << QStringLiteral("page");
    QTest::newRow("a locked session") << QStringLiteral("locked") << QString();
    QTest::newRow("a box open") << QStringLiteral("box") << QString();
}

// F6's command: the toolbar with the focus on its first button, kept whatever the pointer does
// until Escape or the page takes the focus; nothing while the session is locked or a box is open.
void SessionToolbarTest::toolbarFromKeyboard()
{
    QFETCH(QString, hold);
    QFETCH(QString, leave);
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    QVERIFY(showWithToolbar(window));
    // A button can only get the keyboard focus checked below while its window is the active one.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWebEngineView *view = testsupport::sessionView(window);
    ToolbarOverlay *toolbar = window.toolbar().overlay();
    // The pointer is placed well away from the top edge, so a toolbar that appears can only come
    // from the command.
    QCursor::setPos(view->mapToGlobal(QPoint(100, 300)));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Box"), QStringLiteral("open"), QMessageBox::Ok,
                    &window);
    // A disabled view is what a locked session looks like to the toolbar here.
    if (hold == QStringLiteral("locked"))
        view->setEnabled(false);
    if (hold == QStringLiteral("box")) {
        // open() returns at once, unlike exec(), so the test can go on while the box is up.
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
    QPushButton *back = testsupport::buttonWithText(toolbar, QStringLiteral("\u2190 Back"));
    // The focus may arrive a little later than the toolbar, so the comparison is retried.
    QTRY_COMPARE(QApplication::focusWidget(), back);
    // The pointer is nowhere near the top edge: the toolbar stays.
    window.toolbar().updateToolbarVisibility();
    // Besides the direct check above, the toolbar's own timer gets a chance to hide it wrongly.
    QTest::qWait(400);
    QVERIFY(toolbar->isVisible());

    if (leave == QStringLiteral("escape"))
        QTest::keyClick(back, Qt::Key_Escape);
    else
        view->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(toolbar->isHidden());
    QVERIFY(!window.toolbar().shownFromKeyboard());
    // The focus must not stay on a button that can no longer be seen, where it would swallow the
    // user's keys.
    QVERIFY(!toolbar->isAncestorOf(QApplication::focusWidget()));
    // Hidden for good: the pointer rule is back in charge.
    QTest::qWait(400);
    QVERIFY(toolbar->isHidden());
}

void SessionToolbarTest::toolbarPauseAndSkip()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    FocusOverlay *overlay = testsupport::sessionFocusOverlay(window);
    // Looked up once by its first label. Pausing changes the text of this same button, so a new
    // search for "Pause" would fail while it reads "Resume".
    QPushButton *pause = testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("⏯ Pause"));
    QVERIFY(overlay && pause);
    pause->click();
    QVERIFY(overlay->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("▶ Resume"));
    pause->click();
    QVERIFY(!overlay->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("⏯ Pause"));

    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("⏭ Skip"))->click();
    // Skipping the work phase counts it as done: one work interval is recorded, and the phase
    // logged is the one entered, not the one left.
    QVERIFY(overlay->isOnBreak());
    QCOMPARE(window.sessionEnd().record().pomodoroWorkIntervals, 1);
    QCOMPARE(testsupport::eventOf(QStringLiteral("pomodoro_phase_changed"))
                 .value(QStringLiteral("detail"))
                 .toString(),
             QStringLiteral("break"));
}

void SessionToolbarTest::toolbarSwitchesTrackerView()
{
    MainWindow window(configFrom(baseConfig()), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    // The first beacon shows that the page's own script is running, so a click now finds something
    // to act on.
    QVERIFY(testsupport::waitFor([&] { return !requestsFor(QStringLiteral("/beacon")).isEmpty(); }, 20000));

    auto viewBeacons = [&](const QString &id) {
        int n = 0;
        const QList<QJsonObject> beacons = requestsFor(QStringLiteral("/beacon"));
        for (const QJsonObject &beacon : beacons) {
            // The whole query has to match, so beacons for other events or views are not counted.
            if (beacon.value(QStringLiteral("query")).toString() == QStringLiteral("event=view&view=") + id)
                ++n;
        }
        return n;
    };
    // The label and the identifier sent differ: "Interview Analytics" gives "analytics", and
    // "Playbook" gives "dsaplaybook".
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("Interview Analytics"))->click();
    QVERIFY(testsupport::waitFor([&] { return viewBeacons(QStringLiteral("analytics")) == 1; }, 10000));
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("Playbook"))->click();
    QVERIFY(testsupport::waitFor([&] { return viewBeacons(QStringLiteral("dsaplaybook")) == 1; }, 10000));

    // On a page without the tracker's object the script does nothing and breaks nothing.
    openPage(window, QStringLiteral("/links"));
    QVERIFY(testsupport::waitForLoad(window, QStringLiteral("/links")));
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("Today"))->click();
    // This second script is queued behind the button's. When its callback comes, the button's
    // script has had its turn, so the count of 0 is not just read too early, and the page still
    // runs scripts.
    bool ran = false;
    testsupport::sessionPage(window)->runJavaScript(QStringLiteral("1"), quint32(0),
                                                    [&](const QVariant &) { ran = true; });
    QVERIFY(testsupport::waitFor([&] { return ran; }, 10000));
    QCOMPARE(viewBeacons(QStringLiteral("dashboard")), 0);

    testsupport::requestSessionEnd(window);
}

void SessionToolbarTest::toolbarHomeLoadsStartUrl()
{
    QJsonObject c = baseConfig();
    // The query makes the start address differ from the server's root, so loading just the root
    // would not pass for going home.
    c.insert(QStringLiteral("startUrl"), server->baseUrl().toString() + QStringLiteral("/?view=notes"));
    MainWindow window(configFrom(c), QStringLiteral("cand"));
    QVERIFY(testsupport::startAndLoad(window));
    openPage(window, QStringLiteral("/links"));
    QVERIFY(testsupport::waitForLoad(window, QStringLiteral("/links")));
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("⌂ Home"))->click();
    QVERIFY(testsupport::waitFor(
        [&] {
            return testsupport::sessionView(window)->url() ==
                   QUrl(c.value(QStringLiteral("startUrl")).toString());
        },
        20000));
    // Going back leads to the page left by Home, which shows that Home adds an entry to the
    // history rather than replacing the current one.
    testsupport::buttonWithText(window.toolbar().overlay(), QStringLiteral("← Back"))->click();
    QVERIFY(testsupport::waitForLoad(window, QStringLiteral("/links")));
    testsupport::requestSessionEnd(window);
}

VELTRANA_WEBENGINE_TEST_MAIN(SessionToolbarTest)

#include "tst_sessiontoolbar.moc"
