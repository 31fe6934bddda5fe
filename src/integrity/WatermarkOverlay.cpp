/*
 * Draws the candidate's text with the UTC time as a rotated grid of faint copies, and keeps the
 * repaint small when the text changes. The text is shaped once into glyph runs, the geometry of
 * the copies is derived from it, and painting uses both without laying out text again. Whenever
 * the text or font changes, setLine must run before placeCopies, which measures the new line; a
 * resize needs only placeCopies. refresh compares the old glyphs with the new ones and marks just
 * the differing stretch of each copy, which paintEvent then redraws glyph by glyph.
 */
#include "integrity/WatermarkOverlay.h"

#include "core/Clock.h"
#include "integrity/WatermarkPattern.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPaintEvent>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Antialiasing, kerning and side bearings reach a few pixels past a glyph's advance.
constexpr qreal inkMargin = 5.0;
// Widens the box of a single glyph; inkMargin widens the box of a whole line and the changed
// stretch.
constexpr qreal antialiasMargin = 2.0;

} // namespace

WatermarkOverlay::WatermarkOverlay(const QString &candidateId, QWidget *parent)
    : QWidget(parent), candidate(candidateId)
{
    // Mouse events go to the widgets underneath, so the overlay can cover them and leave them
    // usable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Watermark"));
    setAccessibleDescription(QStringLiteral("%1 and the time in UTC").arg(candidateId));
    takeFont();
}

// Works on a copy of the widget's font, with size and weight fixed whatever was inherited. Calling
// setFont here instead would raise another FontChange event, which leads back to this method.
void WatermarkOverlay::takeFont()
{
    textFont = font();
    textFont.setPixelSize(18);
    textFont.setWeight(QFont::Bold);
    setLine(watermarkText(candidate, Clock::current().utcNow()));
    placeCopies();
}

// The ids and x positions are flat lists over all runs, for comparing two lines; the ink boxes
// stay grouped by run, for painting.
WatermarkOverlay::Glyphs WatermarkOverlay::shape(const QString &text) const
{
    QTextLayout layout(text, textFont);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    layout.endLayout();
    Glyphs glyphs;
    glyphs.width = textLine.isValid() ? textLine.naturalTextWidth() : 0;
    // Glyph positions count from the top of the layout. Painting subtracts this value so that a
    // grid point lies on the baseline.
    glyphs.baseline = textLine.isValid() ? textLine.ascent() : 0;
    glyphs.runs = layout.glyphRuns();
    const QList<QGlyphRun> &runs = glyphs.runs;
    for (int run = 0; run < runs.size(); ++run) {
        const QList<quint32> indexes = runs.at(run).glyphIndexes();
        const QList<QPointF> positions = runs.at(run).positions();
        const QRawFont rawFont = runs.at(run).rawFont();
        // A fallback font's glyph numbers are its own; the run keeps them apart.
        const quint64 family = quint64(qHash(rawFont.familyName())) << 32;
        QList<QRectF> &ink = glyphs.ink.emplace_back();
        // Stopping at the shorter list makes the number of ink boxes a valid bound for both lists
        // when paintEvent indexes them.
        for (int i = 0; i < indexes.size() && i < positions.size(); ++i) {
            glyphs.ids.append(family | indexes.at(i));
            glyphs.x.append(positions.at(i).x());
            ink.append(rawFont.boundingRect(indexes.at(i))
                           .translated(positions.at(i))
                           .adjusted(-antialiasMargin, -antialiasMargin, antialiasMargin, antialiasMargin));
        }
    }
    return glyphs;
}

void WatermarkOverlay::setLine(const QString &next)
{
    line = next;
    lineGlyphs = shape(line);
}

void WatermarkOverlay::placeCopies()
{
    const QFontMetricsF metrics(textFont);
    ascent = metrics.ascent();
    const QRectF ink = metrics.boundingRect(line);
    const qreal right = std::max({metrics.horizontalAdvance(line), ink.right(), lineGlyphs.width});
    columnStep = watermarkColumnStepFor(std::max(metrics.horizontalAdvance(line), ink.right()));
    // The box is relative to a copy's baseline origin, so its top is negative. With an ascent of
    // 17, a descent of 4 and no ink beyond them, it runs from -22 to 9 after the margin.
    copyBox = QRectF(QPointF(std::min<qreal>(0, ink.left()), std::min(-ascent, ink.top())),
                     QPointF(right, std::max(metrics.descent(), ink.bottom())))
                  .adjusted(-inkMargin, -inkMargin, inkMargin, inkMargin);

    // The origin moves to the widget's centre before the rotation, so the grid turns about the
    // centre. This depends on the widget's size and is rebuilt on a resize.
    toWidget = QTransform();
    toWidget.translate(width() / 2.0, height() / 2.0);
    toWidget.rotate(watermarkAngle);
    // About half of the grid lies outside the widget after the rotation; those copies would be
    // clipped away pixel for pixel, so they are not kept at all.
    const QRectF visible = toWidget.inverted().mapRect(QRectF(rect()));
    copies.clear();
    const QList<QPointF> points = watermarkGrid(width(), height(), columnStep);
    for (const QPointF &point : points) {
        // The first test works in grid coordinates, the second in widget coordinates. Both compare
        // bounding boxes, so they may keep a copy that just misses the widget but do not drop one
        // that reaches into it.
        if (visible.intersects(copyBox.translated(point)) &&
            toWidget.mapRect(copyBox.translated(point)).intersects(QRectF(rect())))
            copies.append(point);
    }
}

// Finds the horizontal part of a line that differs, by trimming equal glyphs from both ends. From
// A B C D to A B X D, first is 2 and kept is 1, so the stretch runs from the start of C or X to
// the start of D.
QRectF WatermarkOverlay::changedStretch(const Glyphs &before, const Glyphs &after) const
{
    const qsizetype common = std::min(before.ids.size(), after.ids.size());
    qsizetype first = 0;
    // One is added to both sides because qFuzzyCompare is unreliable near zero, where the first
    // glyph usually sits.
    while (first < common && before.ids.at(first) == after.ids.at(first) &&
           qFuzzyCompare(1 + before.x.at(first), 1 + after.x.at(first)))
        ++first;
    if (first == before.ids.size() && first == after.ids.size())
        return {};
    // From the end: glyphs that stay, at the same place.
    qsizetype kept = 0;
    // The limit stops the tail from claiming glyphs already counted at the front: from A A to A A
    // A, first is 2 and nothing is left to keep.
    while (kept < common - first) {
        const qsizetype b = before.ids.size() - 1 - kept, a = after.ids.size() - 1 - kept;
        if (before.ids.at(b) != after.ids.at(a) || !qFuzzyCompare(1 + before.x.at(b), 1 + after.x.at(a)))
            break;
        ++kept;
    }
    // An index past the last glyph stands for the end of the text, as when one line merely extends
    // the other.
    const auto startOf = [](const Glyphs &glyphs, qsizetype index) {
        return index < glyphs.x.size() ? glyphs.x.at(index) : glyphs.width;
    };
    // The outer edges of both lines are taken, so the old glyphs are erased as well as the new
    // ones drawn.
    const qreal left = std::min(startOf(before, first), startOf(after, first));
    const qreal right = kept > 0 ? std::max(startOf(before, before.ids.size() - kept),
                                            startOf(after, after.ids.size() - kept))
                                 : std::max(before.width, after.width);
    return QRectF(QPointF(left - inkMargin, copyBox.top()), QPointF(right + inkMargin, copyBox.bottom()));
}

void WatermarkOverlay::refresh()
{
    const QString next = watermarkText(candidate, Clock::current().utcNow());
    if (next == line) {
        refreshRegion = QRegion();
        return;
    }
    // The old glyphs, step and box must be saved here, since the next two calls overwrite them.
    const Glyphs before = lineGlyphs;
    const int stepBefore = columnStep;
    const QRectF boxBefore = copyBox;
    setLine(next);
    placeCopies();
    if (columnStep != stepBefore || copyBox != boxBefore) {
        // The copies moved or grew: everything changes.
        refreshRegion = QRegion(rect());
    } else {
        const QRectF stretch = changedStretch(before, lineGlyphs);
        QRegion region;
        // Rounding outwards takes in pixels that the rotated stretch covers only in part. An
        // unchanged step and box mean the copies stand where they were, so one set of places
        // serves old and new glyphs.
        for (const QPointF &point : std::as_const(copies))
            region += toWidget.mapRect(stretch.translated(point)).toAlignedRect();
        refreshRegion = region & QRegion(rect());
    }
    if (!refreshRegion.isEmpty())
        update(refreshRegion);
}

void WatermarkOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCopies();
}

void WatermarkOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown after a while hidden, it starts from the current second, not the one it last showed.
    const QString next = watermarkText(candidate, Clock::current().utcNow());
    if (next != line) {
        setLine(next);
        placeCopies();
    }
}

void WatermarkOverlay::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Rebuilds text and geometry but schedules no repaint, hence the full update that follows.
        takeFont();
        update();
    }
}

void WatermarkOverlay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black at an opacity of 42 out of 255, about 16 percent.
    painter.setPen(QColor(0, 0, 0, 42));
    painter.setFont(textFont);
    painter.setTransform(toWidget);
    const QRegion &dirty = event->region();
    const QPointF toTop(0, -lineGlyphs.baseline);
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (const QPointF &point : std::as_const(copies)) {
        const QRect whole = toWidget.mapRect(copyBox.translated(point)).toAlignedRect();
        if (!dirty.intersects(whole))
            continue;
        const QPointF origin = point + toTop;
        // (QRegion::contains(QRect) answers whether they overlap.)
        if (QRegion(whole).subtracted(dirty).isEmpty()) {
            // The whole copy is to be repainted, so its runs are drawn as shaped, without testing
            // each glyph.
            for (const QGlyphRun &run : std::as_const(lineGlyphs.runs))
                painter.drawGlyphRun(origin, run);
            continue;
        }
        // A refresh repaints a few glyphs of each copy: the others are not rasterised only to be
        // clipped away.
        for (qsizetype run = 0; run < lineGlyphs.runs.size(); ++run) {
            const QGlyphRun &glyphRun = lineGlyphs.runs.at(run);
            const QList<quint32> allIndexes = glyphRun.glyphIndexes();
            const QList<QPointF> allPositions = glyphRun.positions();
            const QList<QRectF> &ink = lineGlyphs.ink.at(run);
            indexes.clear();
            positions.clear();
            for (qsizetype i = 0; i < ink.size(); ++i) {
                // A glyph touched at one edge is drawn whole; the painter's clip confines it to
                // the region being repainted.
                if (dirty.intersects(toWidget.mapRect(ink.at(i).translated(origin)).toAlignedRect())) {
                    indexes.append(allIndexes.at(i));
                    positions.append(allPositions.at(i));
                }
            }
            if (indexes.isEmpty())
                continue;
            // The copy keeps the run's font and is given the filtered lists, which must stay equal
            // in length and order.
            QGlyphRun part = glyphRun;
            part.setGlyphIndexes(indexes);
            part.setPositions(positions);
            painter.drawGlyphRun(origin, part);
        }
    }
}
