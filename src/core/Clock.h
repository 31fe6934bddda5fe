#pragma once

#include <QDateTime>
#include <QtGlobal>

// The program's one source of time. Whatever measures an interval or stamps a time asks the
// installed clock, so a test moves time by hand instead of waiting for it.
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds from an arbitrary start: for intervals, immune to clock changes.
    virtual qint64 steadyMs() const = 0;
    // Wall-clock time in UTC: for stamps, and for rules measured in days.
    virtual QDateTime utcNow() const = 0;

    // The installed clock, or the system's when none is.
    static const Clock &current();

protected:
    // Only a clock of the test harness installs itself, so the order of nested ones stays in one
    // place. Null brings the system clock back; the caller keeps ownership.
    static void install(const Clock *clock);
};
