#pragma once

#include <QDateTime>
#include <QtGlobal>

// The program's one source of time. Whatever measures an interval or stamps a time asks the
// installed clock, so a test moves time by hand (ManualClock) instead of waiting for it.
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
    // Only a manual clock installs itself, so the order of nested ones stays in one place. Null
    // brings the system clock back; the caller keeps ownership.
    static void install(const Clock *clock);
};

// Stands still until told to move. Installs itself for its lifetime, so a test that builds one
// gets it everywhere; when it ends, the manual clock built before it that still lives (or else the
// system clock) is the one in use again, so a clock inside a test leaves the fixture's in place.
class ManualClock : public Clock
{
public:
    explicit ManualClock(const QDateTime &utcStart = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    ~ManualClock() override;
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    qint64 steadyMs() const override { return elapsedMs; }
    QDateTime utcNow() const override { return start.addMSecs(elapsedMs); }

    // Moves both readings together; a step back is allowed for the wall clock only.
    void advanceMs(qint64 ms) { elapsedMs += ms; }
    void setUtcNow(const QDateTime &utc) { start = utc.addMSecs(-elapsedMs); }

private:
    QDateTime start;
    qint64 elapsedMs = 0;
};
