#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What the tracker is told when a session ends.
struct SessionReport
{
    QDateTime startedAt;
    QDateTime endedAt;
    int pomodoroWorkIntervals = 0;
    int pomodoroBreakIntervals = 0;
    int focusLostCount = 0;
    QString urlAtStart;
    // Absent from the body when there is no main page.
    bool hasUrlAtEnd = false;
    QString urlAtEnd;
    // A termination request ended the session while a timed exam was running; with its cause.
    bool terminatedDuringExam = false;
    QString terminationCause;

    // Compact JSON, keys in the writer's (alphabetical) order; "urlAtStart" only when not empty;
    // "terminatedDuringExam" and "terminationCause" only when it was.
    QByteArray body() const;
};
