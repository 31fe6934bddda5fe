// The watermark's text, grid and painting.
#include "integrity/WatermarkOverlay.h"
#include "integrity/WatermarkPattern.h"
#include "ManualClock.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QtTest>

namespace {

// The pattern drawn independently of the overlay's code: the reference a paint must equal.
QFont watermarkFont(const QFont &widgetFont)
{
    // The pixel size fixes the glyph height regardless of the screen's DPI. The family still comes
    // from the widget's font, so callers must pass the overlay's own font() to get matching
    // glyphs.
    QFont font = widgetFont;
    font.setPixelSize(18);
    font.setWeight(QFont::Weight(700));
    return font;
}

// Copies 420 px apart, or the text's width plus 24 px when that is more.
int columnStepOf(const QFont &widgetFont, const QString &line)
{
    // The advance can fall short of the ink when the last glyph overhangs it, so the larger of the
    // advance and the bounding box's right edge counts. A width of 463.2 rounds up to 464 and
    // gives 488, while 300 gives 324 and stays at 420.
    const QFontMetricsF metrics(watermarkFont(widgetFont));
    const qreal width = qMax(metrics.horizontalAdvance(line), metrics.boundingRect(line).right());
    return qMax(420, qCeil(width) + 24);
}

// The default step of 420 suits texts up to 396 px wide. For a longer candidate pass the result of
// columnStepOf(), or the columns will not line up with the overlay's.
QImage referencePattern(const QSize &size, const QFont &widgetFont, const QString &candidate,
                        const QDateTime &utc, int columnStep = 420)
{
    // QImage equality also compares the format, so this must stay the same format as in
    // renderOverlay().
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 42));
    painter.setFont(watermarkFont(widgetFont));
    // Built here instead of through watermarkText(), so a mistake there cannot slip into the
    // reference too. toString() does not convert time zones, so `utc` must already be in UTC.
    const QString text = candidate + QStringLiteral("  \u2022  ") +
                         utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
    // The origin moves to the centre before the turn, so the pattern rotates about the middle of
    // the image. In the other order the offset itself would be rotated. A negative angle turns
    // counterclockwise, so the text rises to the right.
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(-24);
    // Both ends are included, and x and y are the start of the text's baseline in rotated
    // coordinates. For 1920x1080 that is 2160 / 120 + 1 = 19 rows and, at a step of 420, 3840 /
    // 420 rounded down + 1 = 10 columns.
    for (int y = -size.height(); y <= size.height(); y += 120) {
        for (int x = -size.width(); x <= size.width(); x += columnStep)
            painter.drawText(QPointF(x, y), text);
    }
    return image;
}

// The overlay over a white page, as the screen would show it.
QImage renderOverlay(WatermarkOverlay &overlay)
{
    // render() works on a widget that was never shown. The flags leave out DrawWindowBackground,
    // so the white fill stays as the page under the translucent text.
    QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Both pictures in the temporary directory, for the failure message.
void savePictures(const QImage &shown, const QImage &expected)
{
    // The names are fixed, so a later failure overwrites the pair saved by an earlier one.
    const QString shownPath = QDir::temp().filePath(QStringLiteral("watermark-shown.png"));
    const QString expectedPath = QDir::temp().filePath(QStringLiteral("watermark-expected.png"));
    shown.save(shownPath);
    expected.save(expectedPath);
    qWarning("saved %s and %s", qPrintable(shownPath), qPrintable(expectedPath));
}

// Stands in for the page under the overlay and counts the presses that arrive at it.
class ClickCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name without the ending, and that slot then runs once per row,
// reading its values with QFETCH by column name.
class WatermarkTest : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void grid_data();
    void grid();
    void columnStep_data();
    void columnStep();
    void longCandidateCopiesKeepApart_data();
    void longCandidateCopiesKeepApart();
    void attributes();
    void paintsThePattern();
    void otherCandidateDiffers();
    void clicksReachThePage();
    void refreshRepaintsWhatChanged_data();
    void refreshRepaintsWhatChanged();
    void screenShowsEachNewSecond();
    void paintBenchmark_data();
    void paintBenchmark();
};

void WatermarkTest::text_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example") << "ABC-123" << QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)
                             << QStringLiteral("ABC-123  \u2022  2025-03-01 08:15:30 UTC");
    // The offset of 2 * 3600 seconds puts 10:00 local time at 08:00 UTC, so the text must come
    // from the converted time.
    QTest::newRow("local time shown as UTC")
        << "c" << QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0), Qt::OffsetFromUTC, 2 * 3600)
        << QStringLiteral("c  \u2022  2025-03-01 08:00:00 UTC");
    // Rounding 999 ms up would carry through to 2025-01-01 00:00:00; the expected text stays in
    // the old year.
    QTest::newRow("milliseconds dropped")
        << "x" << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
        << QStringLiteral("x  \u2022  2024-12-31 23:59:59 UTC");
}

void WatermarkTest::text()
{
    QFETCH(QString, candidate);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(watermarkText(candidate, when), expected);
}

void WatermarkTest::grid_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    // Rows are 2 * height / 120 rounded down, plus 1; columns are 2 * width / 420 rounded down,
    // plus 1. Here that makes 19 and 10.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 19 << 10;
    // An empty area still yields one point, at the origin.
    QTest::newRow("zero size") << QSize(0, 0) << 1 << 1;
    // 840 / 420 and 240 / 120 divide evenly, so the points on the far edge belong to the grid: 3
    // by 3 and not 2 by 2.
    QTest::newRow("exact step") << QSize(420, 120) << 3 << 3;
    QTest::newRow("3840x2160") << QSize(3840, 2160) << 37 << 19;
}

void WatermarkTest::grid()
{
    QFETCH(QSize, size);
    QFETCH(int, rows);
    QFETCH(int, columns);
    const QList<QPointF> points = watermarkGrid(size.width(), size.height());
    QCOMPARE(points.size(), rows * columns);
    QCOMPARE(points.first(), QPointF(-size.width(), -size.height()));
    // The grid runs along a row first, so the second point is one column to the right of the
    // first. The modulo turns index 1 into 0 when there is a single point, which keeps at() in
    // range for the zero size.
    QCOMPARE(points.at(1 % points.size()),
             columns > 1 ? QPointF(-size.width() + 420, -size.height()) : points.first());
    for (const QPointF &point : points) {
        QVERIFY(point.x() <= size.width() && point.y() <= size.height());
        // Adding the size back moves the first point to zero, so whole steps from there leave no
        // remainder.
        QCOMPARE(int(point.x() + size.width()) % 420, 0);
        QCOMPARE(int(point.y() + size.height()) % 120, 0);
    }
}

void WatermarkTest::columnStep_data()
{
    QTest::addColumn<qreal>("textWidth");
    QTest::addColumn<int>("step");
    QTest::newRow("short text keeps 420") << qreal(300) << 420;
    // 396 + 24 is exactly 420, the widest text that leaves the step alone; one pixel more moves it
    // to 421.
    QTest::newRow("gap still fits in 420") << qreal(396) << 420;
    QTest::newRow("just too wide with the gap") << qreal(397) << 421;
    // 463.2 is rounded up to 464 before the gap is added, giving 488.
    QTest::newRow("fraction rounds up") << qreal(463.2) << 488;
    QTest::newRow("demo-candidate at 463 px") << qreal(463) << 487;
    QTest::newRow("zero width") << qreal(0) << 420;
    QTest::newRow("negative width") << qreal(-5) << 420;
    // Comparisons with NaN are false, so the result would depend on how a maximum is written. This
    // row pins it to the 420 minimum.
    QTest::newRow("not a number") << qQNaN() << 420;
    // 1e30 does not fit an int, and converting it would be undefined behaviour, so the expected
    // step is a ceiling of 1 << 24, or 16777216.
    QTest::newRow("absurdly wide") << qreal(1e30) << (1 << 24);
}

void WatermarkTest::columnStep()
{
    QFETCH(qreal, textWidth);
    QFETCH(int, step);
    QCOMPARE(watermarkColumnStepFor(textWidth), step);
}

namespace {

// Along each row of the rotated pattern: the lengths of the inked stretches, where blanks shorter
// than `joinBelow` px (the spaces inside one copy) do not end a stretch. Only rows that lie wholly
// inside the image count, and the stretches touching the image's edge are dropped.
QList<int> inkRuns(const QImage &image, int joinBelow)
{
    // The same translation and turn as in referencePattern(), so u runs along a line of text and v
    // across it, and each (u, v) maps to the image pixel that shows it.
    QTransform toScreen;
    toScreen.translate(image.width() / 2.0, image.height() / 2.0);
    toScreen.rotate(-24);
    const QRect bounds = image.rect();
    QList<int> runs;
    for (int row = -image.height(); row <= image.height(); row += 120) {
        int start = -1, lastInk = -1;
        bool runTouchesEdge = false;
        // Two widths either way reach past the turned image. At 1920x1080 its corners lie about
        // 1102 px from the centre, while u goes from -3840 to 3840.
        for (int u = -2 * image.width(); u <= 2 * image.width(); ++u) {
            bool inside = false, ink = false;
            // The band covers 16 px above the baseline to 5 px below it, around text 18 px high.
            // One inked pixel in it is enough to mark the column.
            for (int v = row - 16; v <= row + 5; ++v) {
                const QPoint p = toScreen.map(QPointF(u, v)).toPoint();
                if (!bounds.contains(p))
                    continue;
                inside = true;
                // Full ink is about 255 - 42 = 213 in grey and the page is 255, so 245 accepts
                // strokes and leaves out the faintest antialiased fringe.
                if (qGray(image.pixel(p)) < 245) {
                    ink = true;
                    break;
                }
            }
            if (!inside) {
                // Beyond the edge a copy may go on unseen, so an open stretch is marked here and
                // given up after `joinBelow` columns instead of being measured too short.
                if (start >= 0)
                    runTouchesEdge = true;
                if (start >= 0 && u - lastInk >= joinBelow) {
                    start = -1;
                    runTouchesEdge = false;
                }
                continue;
            }
            if (ink) {
                if (start < 0 || u - lastInk >= joinBelow) {
                    // A stretch is recorded when ink begins again after a wide enough blank. Both
                    // end columns count: ink from 500 to 899 is 400 px long.
                    if (start >= 0 && !runTouchesEdge)
                        runs.append(lastInk - start + 1);
                    start = u;
                    runTouchesEdge = false;
                }
                lastInk = u;
            }
        }
    }
    return runs;
}

} // namespace

void WatermarkTest::longCandidateCopiesKeepApart_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::newRow("40 characters") << QStringLiteral("candidate-0123456789-abcdefghij-ZYXWVUTS");
    QTest::newRow("demo-candidate") << QStringLiteral("demo-candidate");
    QTest::newRow("ABC-123") << QStringLiteral("ABC-123");
}

void WatermarkTest::longCandidateCopiesKeepApart()
{
    QFETCH(QString, candidate);
    WatermarkOverlay overlay(candidate, nullptr);
    overlay.resize(1920, 1080);
    const QImage painted = renderOverlay(overlay);

    QFont font = overlay.font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    const QFontMetricsF metrics(font);
    // Made after the paint, so its second may be later than the painted one; the check below
    // allows a few pixels more than this width.
    const QString line = watermarkText(candidate, QDateTime::currentDateTimeUtc());
    const qreal textWidth = metrics.boundingRect(line).width();
    // The widest blank inside one copy is its "  •  "; anything wider ends the copy.
    const int joinBelow = qCeil(metrics.horizontalAdvance(QStringLiteral("  "))) + 2;
    // If the joining limit reached the gap between copies, neighbours would merge into one stretch
    // and the test would fail even with correct spacing.
    QVERIFY(joinBelow < watermarkColumnGap);

    const QList<int> runs = inkRuns(painted, joinBelow);
    // Without a minimum count, a blank picture would give no stretches and the loop below would
    // pass without checking anything.
    QVERIFY2(runs.size() >= 10, qPrintable(QString::number(runs.size())));
    for (int run : runs) {
        QVERIFY2(run <= textWidth + 3,
                 qPrintable(QStringLiteral("a stretch of %1 px where one copy is %2 px: copies run together")
                                .arg(run)
                                .arg(textWidth)));
    }
}

void WatermarkTest::attributes()
{
    QWidget page;
    WatermarkOverlay overlay(QStringLiteral("ABC-123"), &page);
    // Nothing is shown or configured after construction, so these hold only if the constructor
    // sets them.
    QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(overlay.testAttribute(Qt::WA_NoSystemBackground));
    QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(overlay.parentWidget(), &page);
}

void WatermarkTest::paintsThePattern()
{
    // The time is read during the paint; one of the two seconds around it is the one painted.
    // Portrait and very wide shapes as well: copies outside the widget are skipped, none inside.
    const QList<QSize> sizes{QSize(1280, 800), QSize(1920, 1080), QSize(400, 1600),
                             QSize(2560, 300), QSize(300, 200),   QSize(1, 1)};
    for (const QSize &size : sizes) {
        // The text is laid out when the overlay is made and on each refresh.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        WatermarkOverlay overlay(QStringLiteral("ABC-123"), nullptr);
        overlay.resize(size);
        const QImage painted = renderOverlay(overlay);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QImage first = referencePattern(size, overlay.font(), QStringLiteral("ABC-123"), before);
        const QImage second = referencePattern(size, overlay.font(), QStringLiteral("ABC-123"), after);
        // This rests on at most one second boundary falling between `before` and `after`. If two
        // did, the painted second could lie between them and match neither reference.
        QVERIFY2(painted == first || painted == second,
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        // Faint: nothing darker than the pen's alpha over white allows.
        int darkest = 255;
        // Every third pixel in each direction is sampled to keep the large sizes quick.
        for (int y = 0; y < painted.height(); y += 3) {
            for (int x = 0; x < painted.width(); x += 3)
                darkest = qMin(darkest, qGray(painted.pixel(x, y)));
        }
        // Black at alpha 42 over white gives 213, and one more is allowed for rounding, so the
        // limit is 212. Ink laid twice on the same spot would come to about 178 and fail.
        QVERIFY(darkest >= 255 - 42 - 1);
        // The 1x1 widget may hold no ink at all, so the test for visible text is kept to the wider
        // sizes.
        if (size.width() > 100)
            QVERIFY(darkest < 250);
    }
}

void WatermarkTest::otherCandidateDiffers()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    WatermarkOverlay overlay(QStringLiteral("ABC-123"), nullptr);
    overlay.resize(800, 600);
    const QImage painted = renderOverlay(overlay);
    // The candidates differ in their last character alone, which shows that the pixel comparison
    // notices so small a change.
    QVERIFY(painted != referencePattern(overlay.size(), overlay.font(), QStringLiteral("ABC-124"), now));
    QVERIFY(painted !=
            referencePattern(overlay.size(), overlay.font(), QStringLiteral("ABC-124"), now.addSecs(-1)));
}

void WatermarkTest::clicksReachThePage()
{
    ClickCounter page;
    page.resize(400, 300);
    // The page owns the overlay and deletes it. Being created before show(), the overlay becomes
    // visible together with its parent.
    auto *overlay = new WatermarkOverlay(QStringLiteral("ABC-123"), &page);
    overlay->setGeometry(page.rect());
    overlay->raise();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // childAt() skips widgets that are transparent for mouse events, so null means the overlay is
    // not hit. The press count alone would prove less, since a plain QWidget ignores a press and
    // Qt then hands it to the parent.
    QCOMPARE(page.childAt(QPoint(200, 150)), nullptr);
    // The click goes to the native window, which exists once the page has been shown, so Qt itself
    // chooses the receiving widget. Sending it to `page` directly would bypass that choice.
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QCOMPARE(page.presses, 1);
}

void WatermarkTest::refreshRepaintsWhatChanged_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<qint64>("stepMs");
    // Of the widget's area, the most a refresh may repaint.
    QTest::addColumn<double>("mostShare");
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC);
    QTest::newRow("next second") << "ABC-123" << start << qint64(1000) << 0.12;
    QTest::newRow("ten seconds") << "ABC-123" << start << qint64(10000) << 0.12;
    // 08:15:59 becomes 08:16:00, so three digits change instead of one and the allowed share is
    // larger.
    QTest::newRow("next minute") << "ABC-123" << QDateTime(QDate(2026, 3, 1), QTime(8, 15, 59), Qt::UTC)
                                 << qint64(1000) << 0.25;
    // From 2026-02-28 23:59:59 to 2026-03-01 00:00:00 nine digits change, in the date as well as
    // the time.
    QTest::newRow("next day") << "ABC-123" << QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59), Qt::UTC)
                              << qint64(1000) << 0.6;
    // 400 ms after 08:15:30 the text is the same, so the region must be empty.
    QTest::newRow("same second") << "ABC-123" << start << qint64(400) << 0.0;
    QTest::newRow("long candidate") << "candidate-0123456789-abcdefghij-ZYXWVUTS" << start << qint64(1000)
                                    << 0.12;
    // 08:11:11 becomes 08:11:48. In a font whose 1 is narrower than other digits, the text after
    // the seconds shifts as well and must be repainted with them.
    QTest::newRow("wide digits") << "W" << QDateTime(QDate(2026, 3, 1), QTime(8, 11, 11), Qt::UTC)
                                 << qint64(37000) << 0.12;
}

// After a refresh, the old picture with only the refreshed region painted again is the new second's
// whole pattern, pixel for pixel, and the region is a small part of the window.
void WatermarkTest::refreshRepaintsWhatChanged()
{
    QFETCH(QString, candidate);
    QFETCH(QDateTime, from);
    QFETCH(qint64, stepMs);
    QFETCH(double, mostShare);
    // Must exist before the overlay: the first picture is already expected to show `from`.
    ManualClock clock(from);
    WatermarkOverlay overlay(candidate, nullptr);
    overlay.resize(1920, 1080);
    QImage picture = renderOverlay(overlay);
    // Measured once from the first text and used again for the later reference, so the test also
    // requires a refresh to leave the columns where they were, even if the new digits are wider.
    const int columnStep = columnStepOf(overlay.font(), watermarkText(candidate, from));
    QCOMPARE(picture, referencePattern(overlay.size(), overlay.font(), candidate, from, columnStep));

    clock.advanceMs(stepMs);
    overlay.refresh();
    const QRegion region = overlay.lastRefreshRegion();
    QCOMPARE(overlay.shownText(), watermarkText(candidate, clock.utcNow()));
    // The rectangles of a QRegion do not overlap, so their areas add up without counting a pixel
    // twice. A share of 0.12 is 248832 of the 2073600 pixels.
    qint64 area = 0;
    for (const QRect &part : region)
        area += qint64(part.width()) * part.height();
    const double share = double(area) / (1920.0 * 1080.0);
    QVERIFY2(share <= mostShare, qPrintable(QStringLiteral("%1 of the window repainted").arg(share)));
    if (mostShare == 0.0)
        QVERIFY(region.isEmpty());
    else
        QVERIFY(!region.isEmpty());

    if (!region.isEmpty()) {
        {
            // The old ink has to go first, because translucent text painted over it would come out
            // darker. The inner block ends this painter before render() opens its own on the same
            // image; a paint device takes one active painter at a time.
            QPainter painter(&picture);
            painter.setClipRegion(region);
            painter.fillRect(picture.rect(), Qt::white);
        }
        // render() puts the region's bounding corner at the offset.
        overlay.render(&picture, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    }
    const QImage expected =
        referencePattern(overlay.size(), overlay.font(), candidate, clock.utcNow(), columnStep);
    // Compared by hand instead of with QCOMPARE so that both pictures can be saved before the test
    // stops.
    if (picture != expected) {
        savePictures(picture, expected);
        QFAIL("the picture after the partial repaint is not the new second's pattern");
    }

    // Any other part painted again (an expose, the badge's corner) cuts through copies and glyphs.
    const QList<QRect> parts{QRect(300, 200, 57, 33), QRect(0, 0, 7, 1080), QRect(1411, 61, 333, 5),
                             QRect(960, 540, 1, 1)};
    // The clock stands still here, so erasing and repainting a part must restore exactly the same
    // pixels. `picture` carries over from one part to the next, and each round starts from a
    // picture equal to `expected`.
    for (const QRect &part : parts) {
        {
            QPainter painter(&picture);
            painter.fillRect(part, Qt::white);
        }
        overlay.render(&picture, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        if (picture != expected) {
            savePictures(picture, expected);
            QFAIL(qPrintable(QStringLiteral("the picture after painting %1,%2 %3x%4 again differs")
                                 .arg(part.x())
                                 .arg(part.y())
                                 .arg(part.width())
                                 .arg(part.height())));
        }
    }
}

// Through the window's real backing store: what the screen holds after a few refreshes, each
// repainting only its region, is the current second's whole pattern.
void WatermarkTest::screenShowsEachNewSecond()
{
    // The five steps show 08:15:58, 08:15:59, 08:16:00, 08:16:01 and 08:16:02, so the third
    // refresh also crosses a minute.
    ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(8, 15, 57), Qt::UTC));
    QWidget page;
    // The page paints the white that referencePattern() fills in. It also clears the old text
    // under the translucent overlay whenever a region is repainted.
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    page.resize(900, 640);
    auto *overlay = new WatermarkOverlay(QStringLiteral("ABC-123"), &page);
    overlay->setGeometry(page.rect());
    int paints = 0;
    // Counts paint events on their way to the overlay; returning false lets them continue, so
    // painting is unaffected. It overrides a virtual function and has no signals or slots, so it
    // needs no Q_OBJECT, which a local class could not have.
    struct PaintCounter : QObject
    {
        int *count;
        explicit PaintCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    overlay->installEventFilter(&counter);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Waits out the first paint, so it is less likely to be taken for the one caused by the first
    // refresh.
    QVERIFY(QTest::qWaitFor([&] { return paints > 0; }));

    for (int step = 0; step < 5; ++step) {
        clock.advanceMs(1000);
        // Read before refresh(), so the paint counts however soon it follows.
        const int before = paints;
        overlay->refresh();
        QVERIFY(QTest::qWaitFor([&] { return paints > before; }));
        QCoreApplication::processEvents();
        // The grab may arrive in another format, and QImage equality would then fail on the format
        // alone. The comparison also needs one device pixel per logical pixel, since the reference
        // is made at page.size().
        const QImage shown = page.screen()
                                 ->grabWindow(page.winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage expected =
            referencePattern(page.size(), overlay->font(), QStringLiteral("ABC-123"), clock.utcNow());
        if (shown != expected) {
            savePictures(shown, expected);
            QFAIL(qPrintable(QStringLiteral("the screen after refresh %1 is not %2")
                                 .arg(step + 1)
                                 .arg(overlay->shownText())));
        }
    }
}

void WatermarkTest::paintBenchmark_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("3840x2160") << QSize(3840, 2160);
}

void WatermarkTest::paintBenchmark()
{
    QFETCH(QSize, size);
    // Built outside the measured block, so constructing the overlay is not timed.
    WatermarkOverlay overlay(QStringLiteral("ABC-123"), nullptr);
    overlay.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The white fill is part of the measured time. Without it the translucent text would build up
    // from one iteration to the next.
    QBENCHMARK
    {
        image.fill(Qt::white);
        overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WatermarkTest)
#include "tst_watermark.moc"
