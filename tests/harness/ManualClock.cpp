#include "ManualClock.h"

#include <algorithm>
#include <vector>

namespace {

// The manual clocks alive, oldest first.
std::vector<const ManualClock *> &manualClocks()
{
    static std::vector<const ManualClock *> clocks;
    return clocks;
}

} // namespace

ManualClock::ManualClock(const QDateTime &utcStart) : start(utcStart)
{
    manualClocks().push_back(this);
    Clock::install(this);
}

ManualClock::~ManualClock()
{
    std::vector<const ManualClock *> &clocks = manualClocks();
    clocks.erase(std::remove(clocks.begin(), clocks.end(), this), clocks.end());
    if (&Clock::current() == this)
        Clock::install(clocks.empty() ? nullptr : clocks.back());
}
