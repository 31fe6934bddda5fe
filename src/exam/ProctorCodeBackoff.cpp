/*
 * Counts wrong codes and works out when the next try is due. It reads no clock itself, so
 * recordFailure, resume and remainingMs must be given times from the same one.
 */
#include "exam/ProctorCodeBackoff.h"

qint64 ProctorCodeBackoff::waitAfter(int failures)
{
    if (failures <= 0)
        return 0;
    qint64 wait = firstWaitMs;
    // Three failures double twice, 1000 to 4000 ms. Ten reach 512000 and are cut to 300000 below.
    // Stopping at the limit also keeps a huge count from overflowing.
    for (int i = 1; i < failures && wait < maxWaitMs; ++i)
        wait *= 2;
    return qMin(wait, maxWaitMs);
}

qint64 ProctorCodeBackoff::recordFailure(qint64 nowMs)
{
    ++failureCount;
    const qint64 wait = waitAfter(failureCount);
    nextTryAtMs = nowMs + wait;
    return wait;
}

// A negative count is taken as none, which imposes no wait.
void ProctorCodeBackoff::resume(int failures, qint64 nowMs)
{
    failureCount = qMax(0, failures);
    nextTryAtMs = nowMs + waitAfter(failureCount);
}

qint64 ProctorCodeBackoff::remainingMs(qint64 nowMs) const
{
    return qMax<qint64>(0, nextTryAtMs - nowMs);
}

QString ProctorCodeBackoff::statusText(int failures, qint64 remainingMs)
{
    if (failures <= 0)
        return QString();
    const QString wrong = failures == 1 ? QStringLiteral("Wrong code.")
                                        : QStringLiteral("Wrong code (%1 tries).").arg(failures);
    if (remainingMs <= 0)
        return wrong + QStringLiteral(" You can try again.");
    // Rounded up: "0 s" would be shown while the field is still closed.
    const qint64 seconds = (remainingMs + 999) / 1000;
    return wrong + QStringLiteral(" Next try in %1 s.").arg(seconds);
}
