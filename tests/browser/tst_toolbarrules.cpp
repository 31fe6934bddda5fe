/*
 * Checks three static functions of the toolbar that depend on their arguments alone. The reveal
 * rule runs once for each row of a table, while the view list and the page script are compared
 * whole with literal text. The slots share no state and create no widget, so they can run in any
 * order.
 */
#include "browser/ToolbarOverlay.h"

#include <QtTest>

// The toolbar's decisions that need no shown window: when the top edge reveals it, and its views.
class ToolbarRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void revealRule_data();
    void revealRule();
    void trackerViews();
    void switchViewScript();
};

void ToolbarRulesTest::revealRule_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("wanted");
    // In a view 1000 wide with a toolbar 88 high, rows 0 to 6 reveal a hidden toolbar. A visible
    // one is kept by its own rectangle, whose last row is 87, so 7 is wanted only while visible
    // and 88 not at all.
    QTest::newRow("y 6 hidden") << QPoint(300, 6) << false << true;
    QTest::newRow("y 0 left edge") << QPoint(0, 0) << false << true;
    QTest::newRow("y 7 hidden") << QPoint(300, 7) << false << false;
    QTest::newRow("y 7 visible") << QPoint(300, 7) << true << true;
    QTest::newRow("bottom row visible") << QPoint(300, 87) << true << true;
    QTest::newRow("below visible") << QPoint(300, 88) << true << false;
    // Width 1000 covers columns 0 to 999, so x 1000 is already outside.
    QTest::newRow("right edge in") << QPoint(999, 3) << false << true;
    QTest::newRow("right edge out") << QPoint(1000, 3) << false << false;
    QTest::newRow("left of view") << QPoint(-1, 3) << false << false;
    QTest::newRow("above view") << QPoint(300, -1) << false << false;
    QTest::newRow("middle hidden") << QPoint(300, 50) << false << false;
}

void ToolbarRulesTest::revealRule()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, visible);
    QTEST(ToolbarOverlay::revealWanted(pointer, 1000, visible, QRect(0, 0, 1000, 88)), "wanted");
}

void ToolbarRulesTest::trackerViews()
{
    const QStringList expected = {
        QStringLiteral("dashboard=Today"),
        QStringLiteral("tracker=Tracker"),
        QStringLiteral("practice=Practice"),
        QStringLiteral("exam=Exam"),
        QStringLiteral("profile=Profile"),
        QStringLiteral("analytics=Interview Analytics"),
        QStringLiteral("revision=Revision"),
        QStringLiteral("mostasked=Most Asked"),
        QStringLiteral("studyplan=Study Plan"),
        QStringLiteral("dsaplaybook=Playbook"),
        QStringLiteral("notes=Notes"),
        QStringLiteral("interview=Interview"),
        QStringLiteral("systemdesign=System Design"),
        QStringLiteral("learn=Learn"),
        QStringLiteral("puzzles=Puzzles"),
        QStringLiteral("spotify=Spotify"),
        QStringLiteral("codeforces=Codeforces"),
        QStringLiteral("map=Map"),
    };
    QStringList actual;
    // Joining key and title puts a change of name, title or order into one comparison.
    for (const auto &view : ToolbarOverlay::trackerViews())
        actual.append(view.first + QLatin1Char('=') + view.second);
    QCOMPARE(actual, expected);
    // Equal addresses show that both calls return a reference to the same list, not a fresh copy.
    QCOMPARE(&ToolbarOverlay::trackerViews(), &ToolbarOverlay::trackerViews());
}

void ToolbarRulesTest::switchViewScript()
{
    // The && guard makes the script do nothing on a page that lacks __trackerNav.
    QCOMPARE(ToolbarOverlay::switchViewScript(QStringLiteral("analytics")),
             QStringLiteral("window.__trackerNav && window.__trackerNav.switchView('analytics');"));
}

QTEST_GUILESS_MAIN(ToolbarRulesTest)
#include "tst_toolbarrules.moc"
