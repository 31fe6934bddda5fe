#include "integrity/WatermarkOverlay.h"

#include "core/Clock.h"
#include "integrity/WatermarkPattern.h"

#include <QFontMetricsF>
#include <QPainter>

WatermarkOverlay::WatermarkOverlay(const QString &candidateId, QWidget *parent)
    : QWidget(parent), text(candidateId)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WatermarkOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 42));
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    painter.setFont(font);

    const QString line = watermarkText(text, Clock::current().utcNow());
    painter.save();
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(watermarkAngle);
    // About half of the grid lies outside the widget after the rotation; those copies would be
    // clipped away pixel for pixel, so they are not laid out at all.
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.boundingRect(line);
    const QRectF textBox = ink.adjusted(-2, -2, 2, 2);
    const QRectF visible = painter.transform().inverted().mapRect(QRectF(rect()));
    const QList<QPointF> points = watermarkGrid(
        width(), height(), watermarkColumnStepFor(qMax(metrics.horizontalAdvance(line), ink.right())));
    for (const QPointF &point : points) {
        if (visible.intersects(textBox.translated(point)))
            painter.drawText(point, line);
    }
    painter.restore();
}
