#pragma once

#include "core/Clock.h"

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
