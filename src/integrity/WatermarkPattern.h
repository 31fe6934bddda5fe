#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

// "<candidate>  •  yyyy-MM-dd HH:mm:ss UTC".
QString watermarkText(const QString &candidateId, const QDateTime &utc);

constexpr int watermarkRowStep = 120;
constexpr int watermarkColumnStep = 420;
// Blank space kept between the end of one copy and the start of the next in a row.
constexpr int watermarkColumnGap = 24;
constexpr double watermarkAngle = -24.0;

// The distance between copies in a row: 420 px, or the text's width plus the gap when a long
// candidate identifier would otherwise run each copy into the next.
int watermarkColumnStepFor(qreal textWidth);

// Baseline starts of the texts in the rotated coordinate system centred on the widget: rows every
// 120 px and columns every `columnStep` px, from minus the size up to the size.
QList<QPointF> watermarkGrid(int width, int height, int columnStep = watermarkColumnStep);
