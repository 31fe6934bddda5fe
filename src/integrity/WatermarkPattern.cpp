#include "integrity/WatermarkPattern.h"

QString watermarkText(const QString &candidateId, const QDateTime &utc)
{
    return QStringLiteral("%1  \u2022  %2 UTC")
        .arg(candidateId, utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QList<QPointF> watermarkGrid(int width, int height)
{
    QList<QPointF> points;
    for (int y = -height; y <= height; y += watermarkRowStep) {
        for (int x = -width; x <= width; x += watermarkColumnStep)
            points.append(QPointF(x, y));
    }
    return points;
}
