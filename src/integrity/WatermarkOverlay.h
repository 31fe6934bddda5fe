#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <QWidget>

// A faint, tilted, repeating text naming the candidate and the current UTC time, laid over the page
// and transparent to input.
//
// The text is laid out once per second and every copy reuses that layout; a refresh repaints only
// the parts of the copies whose characters changed (the seconds, mostly), so the page under the
// overlay is not recomposited across the whole window every second.
class WatermarkOverlay : public QWidget
{
    Q_OBJECT
public:
    WatermarkOverlay(const QString &candidateId, QWidget *parent);

    // Takes the clock's current time and repaints where the pixels change.
    void refresh();

    QString shownText() const { return line; }
    // What the last refresh asked to repaint, in widget coordinates (empty when nothing changed).
    QRegion lastRefreshRegion() const { return refreshRegion; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One line's glyphs with their positions, for finding what a new second changes.
    struct Glyphs
    {
        QList<quint64> ids; // font and glyph index
        QList<qreal> x;
        qreal width = 0;
        qreal baseline = 0;
        QList<QGlyphRun> runs;
        // Each run's glyphs' ink, from the layout's top left, with room for antialiasing.
        QList<QList<QRectF>> ink;
    };

    // The widget's font (as the page passes it down) in the watermark's size and weight.
    void takeFont();
    void setLine(const QString &next);
    void placeCopies();
    Glyphs shape(const QString &text) const;
    // The stretch of the line, in its own coordinates, that differs between the two layouts.
    QRectF changedStretch(const Glyphs &before, const Glyphs &after) const;

    QString candidate;
    QFont textFont;
    QString line;
    Glyphs lineGlyphs;
    qreal ascent = 0;
    // Around the baseline start of one copy, with room for antialiasing.
    QRectF copyBox;
    int columnStep = 0;
    QTransform toWidget;
    // Baseline starts of the copies that touch the widget, in the rotated coordinates.
    QList<QPointF> copies;
    QRegion refreshRegion;
};
