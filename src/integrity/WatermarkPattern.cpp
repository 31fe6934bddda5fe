#include "integrity/WatermarkPattern.h"

#include <QtGlobal>

#include <cmath>

QString watermarkText(const QString &candidateId, const QDateTime &utc)
{
    return QStringLiteral("%1  \u2022  %2 UTC")
        .arg(candidateId, utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

int watermarkColumnStepFor(qreal textWidth)
{
    if (!(textWidth > 0)) // also NaN
        return watermarkColumnStep;
    const qreal spaced = std::ceil(textWidth) + qreal(watermarkColumnGap);
    // An absurd width would otherwise overflow the step; one copy per row is the most there is then.
    if (spaced >= qreal(1 << 24))
        return 1 << 24;
    return qMax(watermarkColumnStep, int(spaced));
}

QList<QPointF> watermarkGrid(int width, int height, int columnStep)
{
    if (columnStep <= 0)
        columnStep = watermarkColumnStep;
    QList<QPointF> points;
    for (int y = -height; y <= height; y += watermarkRowStep) {
        for (qint64 x = -width; x <= width; x += columnStep)
            points.append(QPointF(qreal(x), y));
    }
    return points;
}
