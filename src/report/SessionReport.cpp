/*
 * Serialises a finished session as compact JSON, leaving out optional fields that do not apply.
 */
#include "report/SessionReport.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray SessionReport::body() const
{
    // Converted copies, so both timestamps are written in UTC whatever zone the members carry.
    const QDateTime start = startedAt.toUTC();
    const QDateTime end = endedAt.toUTC();
    QJsonObject object;
    // Whole seconds; the timestamps themselves keep their milliseconds.
    object.insert(QStringLiteral("durationSeconds"), start.secsTo(end));
    object.insert(QStringLiteral("endedAt"), end.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("focusLostCount"), focusLostCount);
    object.insert(QStringLiteral("pomodoroBreakIntervals"), pomodoroBreakIntervals);
    object.insert(QStringLiteral("pomodoroWorkIntervals"), pomodoroWorkIntervals);
    object.insert(QStringLiteral("startedAt"), start.toString(Qt::ISODateWithMs));
    if (terminatedDuringExam) {
        object.insert(QStringLiteral("terminatedDuringExam"), true);
        object.insert(QStringLiteral("terminationCause"), terminationCause);
    }
    // A separate flag decides here, so an empty end address can still be sent, while an empty
    // start address is dropped.
    if (hasUrlAtEnd)
        object.insert(QStringLiteral("urlAtEnd"), urlAtEnd);
    if (!urlAtStart.isEmpty())
        object.insert(QStringLiteral("urlAtStart"), urlAtStart);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
