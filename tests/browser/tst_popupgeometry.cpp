// Where a popup window may lie: inside the available area of the screen it lands on.
#include "browser/PopupGeometry.h"

#include <QtTest>

class PopupGeometryTest : public QObject
{
    Q_OBJECT
private slots:
    void clamp_data();
    void clamp();
    void screenChoice_data();
    void screenChoice();
};

// The rectangles are x, y, width, height and the margins left, top, right, bottom. A window that
// fits is moved and keeps its size; it shrinks only when it is larger than the area.
void PopupGeometryTest::clamp_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("expected");
    const QRect fullHd(0, 0, 1920, 1080);
    QTest::newRow("inside stays") << QRect(100, 100, 700, 500) << fullHd << QMargins()
                                  << QRect(100, 100, 700, 500);
    // 295 + 800 passes the lower edge at 1080, so y becomes 1080 - 800 = 280.
    QTest::newRow("below the bottom edge")
        << QRect(400, 295, 1100, 800) << fullHd << QMargins() << QRect(400, 280, 1100, 800);
    // The frame has to fit too: its bottom margin of 1 takes y from 280 to 279.
    QTest::newRow("title bar counts")
        << QRect(400, 295, 1100, 800) << fullHd << QMargins(1, 24, 1, 1) << QRect(400, 279, 1100, 800);
    QTest::newRow("right of the screen")
        << QRect(1500, 100, 700, 500) << fullHd << QMargins() << QRect(1220, 100, 700, 500);
    QTest::newRow("left and above") << QRect(-400, -300, 700, 500) << fullHd << QMargins()
                                    << QRect(0, 0, 700, 500);
    QTest::newRow("larger than the area")
        << QRect(-50, 20, 2500, 1400) << fullHd << QMargins() << QRect(0, 0, 1920, 1080);
    // The frame takes 2 + 2 from the width and 20 + 2 from the height, which leaves 1916 by 1058
    // starting at (2, 20).
    QTest::newRow("larger with a frame")
        << QRect(0, 0, 2500, 1400) << fullHd << QMargins(2, 20, 2, 2) << QRect(2, 20, 1916, 1058);
    QTest::newRow("task bar at the bottom")
        << QRect(100, 300, 700, 800) << QRect(0, 0, 1920, 1040) << QMargins() << QRect(100, 240, 700, 800);
    // The area need not start at 0: its right edge is 1920 + 1920 = 3840, so x is 3840 - 700 =
    // 3140.
    QTest::newRow("second screen to the right") << QRect(3500, 900, 700, 500) << QRect(1920, 0, 1920, 1080)
                                                << QMargins() << QRect(3140, 580, 700, 500);
    QTest::newRow("default size on a small screen")
        << QRect(-10, -10, 1100, 800) << QRect(0, 0, 1024, 600) << QMargins() << QRect(0, 0, 1024, 600);
    QTest::newRow("no area leaves it")
        << QRect(5000, 5000, 10, 10) << QRect() << QMargins() << QRect(5000, 5000, 10, 10);
    // 20 - 15 - 15 is negative, so there is no room for any window and the geometry comes back
    // unchanged.
    QTest::newRow("frame wider than the area leaves it")
        << QRect(5, 5, 10, 10) << QRect(0, 0, 20, 20) << QMargins(15, 15, 15, 15) << QRect(5, 5, 10, 10);
    // A size of 0 is raised to 1, and the window lands on the last pixel, (1919, 1079).
    QTest::newRow("empty geometry gets a pixel")
        << QRect(3000, 3000, 0, 0) << fullHd << QMargins() << QRect(1919, 1079, 1, 1);
}

void PopupGeometryTest::clamp()
{
    QFETCH(QRect, geometry);
    QFETCH(QRect, area);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    const QRect clamped = clampToArea(geometry, area, frame);
    QCOMPARE(clamped, expected);
    // Whenever the frame leaves room in the area, the window and its frame must lie inside it. The
    // guard skips rows without usable room, where the input is returned as it was.
    if (area.marginsRemoved(frame).isValid())
        QVERIFY(area.contains(clamped.marginsAdded(frame)));
}

// The screen under the window's centre wins, then one that it overlaps, then the first; -1 is the
// answer to an empty list.
void PopupGeometryTest::screenChoice_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<int>("expected");
    const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QTest::newRow("no screens") << QRect(0, 0, 10, 10) << QList<QRect>() << -1;
    QTest::newRow("centre on the first") << QRect(100, 100, 700, 500) << two << 0;
    QTest::newRow("centre on the second") << QRect(2000, 100, 700, 500) << two << 1;
    // The centre is near (2850, 1150), below the second screen's lower edge at 1024, but the
    // window starts at y 900 and so overlaps it.
    QTest::newRow("centre off every screen, overlaps the second") << QRect(2500, 900, 700, 500) << two << 1;
    QTest::newRow("nowhere near a screen") << QRect(9000, 9000, 10, 10) << two << 0;
}

void PopupGeometryTest::screenChoice()
{
    QFETCH(QRect, geometry);
    QFETCH(QList<QRect>, screens);
    QFETCH(int, expected);
    QCOMPARE(screenIndexFor(geometry, screens), expected);
}

QTEST_GUILESS_MAIN(PopupGeometryTest)
#include "tst_popupgeometry.moc"
