#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

// "<candidate>  •  yyyy-MM-dd HH:mm:ss UTC".
QString watermarkText(const QString &candidateId, const QDateTime &utc);

// Baseline starts of the texts in the rotated coordinate system centred on the widget: rows every
// 120 px and columns every 420 px, from minus the size up to the size.
QList<QPointF> watermarkGrid(int width, int height);

constexpr int watermarkRowStep = 120;
constexpr int watermarkColumnStep = 420;
constexpr double watermarkAngle = -24.0;
