/*
 * Keeps one process-wide pointer to the clock in use, with the system clock as fallback when it is
 * null. Manual clocks also enter a list in order of construction, from which the destructor picks
 * the successor.
 */
#include "core/Clock.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

class SystemClock : public Clock
{
public:
    SystemClock() { elapsed.start(); }
    qint64 steadyMs() const override { return elapsed.elapsed(); }
    QDateTime utcNow() const override { return QDateTime::currentDateTimeUtc(); }

private:
    QElapsedTimer elapsed;
};

const Clock *&installed()
{
    static const Clock *clock = nullptr;
    return clock;
}

// The manual clocks alive, oldest first.
std::vector<const ManualClock *> &manualClocks()
{
    static std::vector<const ManualClock *> clocks;
    return clocks;
}

const SystemClock &systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace

const Clock &Clock::current()
{
    if (const Clock *clock = installed())
        return *clock;
    return systemClock();
}

void Clock::install(const Clock *clock)
{
    installed() = clock;
}

ManualClock::ManualClock(const QDateTime &utcStart) : start(utcStart)
{
    manualClocks().push_back(this);
    Clock::install(this);
}

ManualClock::~ManualClock()
{
    // Leaves the list before choosing, so it cannot pick itself. With A built before B, ending B
    // brings back A, while ending A first leaves B installed.
    std::vector<const ManualClock *> &clocks = manualClocks();
    clocks.erase(std::remove(clocks.begin(), clocks.end(), this), clocks.end());
    if (&Clock::current() == this)
        Clock::install(clocks.empty() ? nullptr : clocks.back());
}
