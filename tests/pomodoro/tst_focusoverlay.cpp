/*
 * Drives the focus badge by hand and checks its texts, phases, geometry and pixels. Two kinds of
 * time are kept apart: the countdown moves by calls to tick(), the page time by the clock, which
 * ManualClock replaces. Most tests stop the overlay's own timer so that a stray tick can't shift
 * the countdown. Painting is checked by rendering the overlay into an image and reading single
 * pixels or comparing whole images.
 */
#include "ManualClock.h"
#include "pomodoro/FocusOverlay.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Green has to lead red by more than 60 and blue by more than 40, so white, grey and black never
// count, while (80, 200, 120) does. One such pixel is enough. QRect's bottom and right are
// inclusive, hence the <= in both loops.
bool hasGreenText(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 40)
                return true;
        }
    }
    return false;
}

// White under the badge makes a stray pixel or a see-through fill show up. DrawChildren alone
// leaves out the window background, which would otherwise be painted over the white.
QImage renderedOverlay(FocusOverlay &overlay)
{
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// The focus timer's badge as it is painted, on the program's own clock.
class FocusOverlayTest : public QObject
{
    Q_OBJECT
private slots:
    void overlayConstruction();
    void overlayOneMinuteExample();
    void overlayPauseAndSkip();
    void overlayPageTimer();
    void overlayBadgeGeometry();
    void overlayPaintsBadgeOnly();
    void overlayBadgeShowsEachChange_data();
    void overlayBadgeShowsEachChange();
};

void FocusOverlayTest::overlayConstruction()
{
    // Declared before the overlay so that it is destroyed after it; the other way round, the
    // parent would delete a child that lives on the stack.
    QWidget parent;
    FocusOverlay overlay(50, 10, &parent);
    QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(overlay.testAttribute(Qt::WA_NoSystemBackground));
    QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(overlay.tickTimer().isActive());
    QCOMPARE(overlay.tickTimer().interval(), 1000);
    QVERIFY(!overlay.tickTimer().isSingleShot());
    QCOMPARE(overlay.tickTimer().parent(), &overlay);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  50:00"));
    QVERIFY(!overlay.isPaused());
    QVERIFY(!overlay.isOnBreak());
}

void FocusOverlayTest::overlayOneMinuteExample()
{
    QWidget parent;
    FocusOverlay overlay(1, 1, &parent);
    overlay.stopTicking();
    QSignalSpy spy(&overlay, &FocusOverlay::phaseChanged);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  01:00"));
    // 60 ticks take the minute down to 00:00 without leaving the phase; the 61st turns it. That
    // tick takes nothing off the new phase, which starts at its full 01:00, so the break below
    // also needs 61.
    for (int i = 0; i < 60; ++i)
        overlay.tick();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  00:00"));
    QCOMPARE(spy.count(), 0);
    overlay.tick();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Break  01:00"));
    QCOMPARE(spy.count(), 1);
    // The signal carries true when a break begins and false when focus begins.
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    for (int i = 0; i < 61; ++i)
        overlay.tick();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  01:00"));
}

void FocusOverlayTest::overlayPauseAndSkip()
{
    QWidget parent;
    FocusOverlay overlay(25, 10, &parent);
    overlay.stopTicking();
    QSignalSpy spy(&overlay, &FocusOverlay::phaseChanged);
    overlay.tick();
    overlay.togglePause();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  24:59 (paused)"));
    // Ticks during a pause change nothing: 25 minutes are 1500 seconds, the one tick before the
    // pause left 1499, and 30 more keep it there.
    for (int i = 0; i < 30; ++i)
        overlay.tick();
    QCOMPARE(overlay.remaining(), qint64(1499));
    // Skipping keeps the pause: the break starts at its full length but stands still until
    // togglePause().
    overlay.skipPhase();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(overlay.isPaused());
    QCOMPARE(overlay.firstLine(), QStringLiteral("Break  10:00 (paused)"));
    overlay.togglePause();
    overlay.tick();
    QCOMPARE(overlay.firstLine(), QStringLiteral("Break  09:59"));
    overlay.skipPhase();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(overlay.firstLine(), QStringLiteral("Focus  25:00"));
}

void FocusOverlayTest::overlayPageTimer()
{
    ManualClock clock;
    // Moves the clock away from its start before the overlay exists, which shows that the page
    // time counts from construction and not from the clock's zero.
    clock.advanceMs(1000000);
    QWidget parent;
    FocusOverlay overlay(50, 10, &parent);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:00"));
    // Part seconds are cut off, not rounded: 61999 ms is 61 whole seconds, shown as 01:01.
    clock.advanceMs(61999);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 01:01"));
    // Brings the total to exactly one hour, where the text gains an hours field.
    clock.advanceMs(3600000 - 61999);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 1:00:00"));
    overlay.resetPageTimer();
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:00"));
    // 999 ms after the reset is still 00:00 and one more makes 00:01, so the reset restarts the
    // part second as well.
    clock.advanceMs(999);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:00"));
    clock.advanceMs(1);
    QCOMPARE(overlay.secondLine(), QStringLiteral("On this page: 00:01"));
}

void FocusOverlayTest::overlayBadgeGeometry()
{
    // Holds the page time at 00:00, so the text measured here is the one badgeRect() measures.
    ManualClock clock;
    QWidget parent;
    FocusOverlay overlay(50, 10, &parent);
    overlay.resize(1000, 700);

    QFont bold = overlay.font();
    bold.setPixelSize(14);
    bold.setWeight(QFont::Bold);
    const QFontMetrics metrics(bold);
    QFont small = bold;
    small.setPixelSize(11);
    small.setWeight(QFont::Normal);

    // The page line is the longer one: it sizes the badge in the bold 14-pixel font.
    const QString first = overlay.firstLine();
    const QString second = overlay.secondLine();
    QVERIFY(metrics.horizontalAdvance(second) > metrics.horizontalAdvance(first));
    const int w = metrics.horizontalAdvance(second) + 24;
    // Makes sure that the two fonts give different widths; if they matched, the next check
    // couldn't tell which one sized the badge.
    QVERIFY(w != QFontMetrics(small).horizontalAdvance(second) + 24);
    // 24 is the text's margin of 12 on both sides, and the badge sits 16 from the top and right
    // edges. With w = 200 it starts at x = 784.
    QCOMPARE(overlay.badgeRect(), QRect(1000 - w - 16, 16, w, 52));

    // A paused first line outgrows it.
    overlay.togglePause();
    const QString longFirst = overlay.firstLine();
    QVERIFY(metrics.horizontalAdvance(longFirst) > metrics.horizontalAdvance(second));
    QCOMPARE(overlay.badgeRect().width(), metrics.horizontalAdvance(longFirst) + 24);
    // QRect::right() is the last column inside, left + width - 1, hence the extra 1. The right
    // edge stays at 983 while the badge grows to the left.
    QCOMPARE(overlay.badgeRect().right(), 1000 - 16 - 1);
}

void FocusOverlayTest::overlayPaintsBadgeOnly()
{
    QWidget parent;
    FocusOverlay overlay(1, 1, &parent);
    overlay.stopTicking();
    overlay.resize(500, 300);
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so alpha 0 means that the overlay painted nothing there.
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect badge = overlay.badgeRect();
    QCOMPARE(image.pixelColor(10, 10).alpha(), 0);
    QCOMPARE(image.pixelColor(250, 200).alpha(), 0);
    // Three pixels in at half height lies within the 12-pixel margin, clear of both the text and
    // the rounded corners.
    const QColor fill = image.pixelColor(badge.left() + 3, badge.center().y());
    // Opaque, so the page never shows through the badge's text.
    QVERIFY2(fill.alpha() == 255, qPrintable(QString::number(fill.alpha())));
    QVERIFY(fill.red() < 40);
    // Rounded corner: the very corner pixel stays see-through.
    QVERIFY(image.pixelColor(badge.topLeft()).alpha() < 100);
    // Cuts the 52-pixel badge down to the first line: 6 off the top and 26 off the bottom leave 20
    // rows. Swapping the two, as further down, gives the second line's 20 rows.
    const QRect firstLineArea = badge.adjusted(12, 6, -12, -26);
    QVERIFY(!hasGreenText(image, firstLineArea));

    overlay.skipPhase();
    // Wiped again so that pixels of the focus phase can't remain under the break's.
    image.fill(Qt::transparent);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The rectangle is asked for anew because "Break" may need another width than "Focus". Only
    // the first line turns green in a break.
    QVERIFY(hasGreenText(image, overlay.badgeRect().adjusted(12, 6, -12, -26)));
    QVERIFY(!hasGreenText(image, overlay.badgeRect().adjusted(12, 26, -12, -6)));
}

void FocusOverlayTest::overlayBadgeShowsEachChange_data()
{
    QTest::addColumn<QString>("change");
    // The strings choose the branch in the test's apply step. "second" and "minute" have none of
    // their own and fall through to its final tick().
    QTest::newRow("a second passes") << "second";
    QTest::newRow("a second on the page alone") << "page";
    QTest::newRow("the minutes turn") << "minute";
    QTest::newRow("paused") << "pause";
    QTest::newRow("next phase") << "phase";
    QTest::newRow("another font") << "font";
    QTest::newRow("wider window") << "resize";
}

// The badge drawn before the change must not be what is shown after it: the overlay that painted
// before shows exactly what a new overlay in the same state shows.
void FocusOverlayTest::overlayBadgeShowsEachChange()
{
    QFETCH(QString, change);
    ManualClock clock;
    const auto apply = [&change](FocusOverlay &overlay) {
        if (change == QLatin1String("pause")) {
            overlay.togglePause();
        } else if (change == QLatin1String("phase")) {
            overlay.skipPhase();
        } else if (change == QLatin1String("font")) {
            QFont italic = overlay.font();
            italic.setItalic(true);
            // Wider spacing lengthens the text, so the badge has to change its size as well as its
            // letters.
            italic.setLetterSpacing(QFont::AbsoluteSpacing, 2);
            overlay.setFont(italic);
        } else if (change == QLatin1String("resize")) {
            overlay.resize(620, 300);
        } else if (change == QLatin1String("page")) {
            // The countdown's tick has not come yet.
            overlay.update();
        } else {
            overlay.tick();
        }
    };
    QWidget parent;
    FocusOverlay painted(50, 10, &parent);
    FocusOverlay fresh(50, 10, &parent);
    for (FocusOverlay *overlay : {&painted, &fresh}) {
        overlay->stopTicking();
        overlay->resize(500, 300);
    }
    // Only `painted` is rendered at this point. `fresh` stays undrawn until the last comparison,
    // so it has no earlier picture that it could show again.
    const QImage before = renderedOverlay(painted);

    // Only the rows about time let it pass: the others change one thing alone.
    if (change == QLatin1String("second") || change == QLatin1String("page"))
        clock.advanceMs(1000);
    else if (change == QLatin1String("minute"))
        clock.advanceMs(60000);
    for (FocusOverlay *overlay : {&painted, &fresh}) {
        if (change == QLatin1String("minute")) {
            // 59 ticks here and one in apply make 60, matching the clock's 60000 ms: the countdown
            // goes from 50:00 to 49:00 and the page time to 01:00.
            for (int i = 0; i < 59; ++i)
                overlay->tick();
        }
        apply(*overlay);
    }
    const QImage after = renderedOverlay(painted);
    // Without a visible difference, the comparison with `fresh` would pass even for a badge that
    // was never redrawn.
    QVERIFY(after != before);
    // Where the geometry says, and nowhere else.
    const QRect badge = painted.badgeRect();
    QCOMPARE(after.pixelColor(badge.left() + 3, badge.center().y()).alpha(), 255);
    QVERIFY(after.pixelColor(badge.left() + 3, badge.center().y()).red() < 120);
    QCOMPARE(after.pixelColor(badge.left() - 2, badge.center().y()), QColor(Qt::white));
    QCOMPARE(after.pixelColor(badge.right() + 2, badge.center().y()), QColor(Qt::white));
    // Texts are compared before pixels, so a difference in state fails here and one in the drawing
    // alone fails on the last line.
    QCOMPARE(fresh.firstLine(), painted.firstLine());
    QCOMPARE(fresh.secondLine(), painted.secondLine());
    QCOMPARE(renderedOverlay(fresh), after);
}

QTEST_MAIN(FocusOverlayTest)
#include "tst_focusoverlay.moc"
