#pragma once

#include <QString>
#include <QtGlobal>

// The wait between tries of the proctor code: every wrong code doubles it (1 s, 2 s, 4 s …, at most
// five minutes), counted on the steady clock from the failure. A right code ends the lock, so
// nothing ever resets it.
class ProctorCodeBackoff
{
public:
    static constexpr qint64 firstWaitMs = 1000;
    static constexpr qint64 maxWaitMs = 300000;

    // The wait imposed after that many wrong codes (0 for none).
    static qint64 waitAfter(int failures);

    // Records a wrong code at `nowMs` and returns the wait it imposes.
    qint64 recordFailure(qint64 nowMs);
    // Milliseconds before the next try may be made; 0 when it may.
    qint64 remainingMs(qint64 nowMs) const;
    int failures() const { return failureCount; }
    // A restarted session takes its count back; the wait it imposes starts over at `nowMs`.
    void resume(int failures, qint64 nowMs);

    // What the code box says: empty before any wrong code.
    static QString statusText(int failures, qint64 remainingMs);

private:
    int failureCount = 0;
    qint64 nextTryAtMs = 0;
};
