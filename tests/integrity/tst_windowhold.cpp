/*
 * Checks two time rules that take plain numbers, with no window involved. Each `_data` slot builds
 * a table, and Qt Test runs the slot of the matching name once per row, so a column's name and
 * type must agree with its QFETCH. The limits come from the windowhold constants, so the rows
 * follow when those change.
 */
#include "integrity/WindowHold.h"

#include <QtTest>

// Which losses of full screen are a compositor or window manager placing a new window, not a way out.
class WindowHoldTest : public QObject
{
    Q_OBJECT
private slots:
    void placementLoss_data();
    void placementLoss();
    void recreationLoss_data();
    void recreationLoss();
};

void WindowHoldTest::placementLoss_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("waylandSession");
    QTest::addColumn<qint64>("msSinceFirstStateChange");
    QTest::addColumn<bool>("placement");

    // The span is half open: one millisecond below the limit still counts as placement, the limit
    // itself does not.
    QTest::newRow("XWayland, at the start") << "xcb" << true << qint64(0) << true;
    QTest::newRow("XWayland, still being placed")
        << "xcb" << true << windowhold::xwaylandPlacementMs - 1 << true;
    QTest::newRow("XWayland, once placed") << "xcb" << true << windowhold::xwaylandPlacementMs << false;
    QTest::newRow("XWayland, minutes in") << "xcb" << true << qint64(600000) << false;
    // Same platform name as the rows above, so only the session flag can turn the answer.
    QTest::newRow("X11 server, at the start") << "xcb" << false << qint64(0) << false;
    QTest::newRow("native Wayland (its own rule)") << "wayland" << true << qint64(0) << false;
    QTest::newRow("Windows") << "windows" << false << qint64(0) << false;
    QTest::newRow("clock before the first change") << "xcb" << true << qint64(-5) << false;
}

void WindowHoldTest::placementLoss()
{
    QFETCH(QString, platform);
    QFETCH(bool, waylandSession);
    QFETCH(qint64, msSinceFirstStateChange);
    QFETCH(bool, placement);
    QCOMPARE(windowhold::placementLoss(platform, waylandSession, msSinceFirstStateChange), placement);
}

void WindowHoldTest::recreationLoss_data()
{
    QTest::addColumn<qint64>("msSinceRecreation");
    QTest::addColumn<bool>("placement");

    // A negative time stands for no recreation at all and must not pass as a very recent one.
    QTest::newRow("no window made again") << qint64(-1) << false;
    QTest::newRow("just made again") << qint64(0) << true;
    QTest::newRow("still on its way") << windowhold::recreationPlacementMs - 1 << true;
    QTest::newRow("past the time it may take") << windowhold::recreationPlacementMs << false;
}

void WindowHoldTest::recreationLoss()
{
    QFETCH(qint64, msSinceRecreation);
    QFETCH(bool, placement);
    QCOMPARE(windowhold::recreationLoss(msSinceRecreation), placement);
}

// A core application is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(WindowHoldTest)
#include "tst_windowhold.moc"
