#include "core/Clock.h"

#include <QElapsedTimer>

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
