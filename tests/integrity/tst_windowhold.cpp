#include "integrity/WindowHold.h"

#include <QtTest>

// Which losses of full screen are a compositor placing a new window, not a way out.
class WindowHoldTest : public QObject
{
    Q_OBJECT
private slots:
    void placementLoss_data();
    void placementLoss();
};

void WindowHoldTest::placementLoss_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("waylandSession");
    QTest::addColumn<qint64>("msSinceFirstStateChange");
    QTest::addColumn<bool>("placement");

    QTest::newRow("XWayland, at the start") << "xcb" << true << qint64(0) << true;
    QTest::newRow("XWayland, still being placed")
        << "xcb" << true << windowhold::xwaylandPlacementMs - 1 << true;
    QTest::newRow("XWayland, once placed") << "xcb" << true << windowhold::xwaylandPlacementMs << false;
    QTest::newRow("XWayland, minutes in") << "xcb" << true << qint64(600000) << false;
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

QTEST_GUILESS_MAIN(WindowHoldTest)
#include "tst_windowhold.moc"
