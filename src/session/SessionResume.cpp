/*
 * Carries a session between its live objects and the SessionState that outlasts the process.
 * stateOf() takes the snapshot, stateToResume() loads one and chooses between a fresh, a resumed
 * and a locked session, and apply() puts the values back. A new field that must survive a restart
 * has to be handled in both stateOf() and apply().
 */
#include "session/SessionResume.h"

#include "session/EnvironmentGuard.h"
#include "session/ExamLock.h"
#include "session/SessionEnd.h"
#include "session/SessionStateKeeper.h"

#include "core/Clock.h"

namespace sessionresume {

SessionState stateOf(const QString &candidateId, const SessionRecord &record, const EnvironmentGuard &guard,
                     const ExamLock &examLock, bool ended)
{
    SessionState state;
    state.candidateId = candidateId;
    state.sessionStartedAt = record.sessionStartedAt;
    state.urlAtStart = record.urlAtStart;
    state.pomodoroWorkIntervals = record.pomodoroWorkIntervals;
    state.pomodoroBreakIntervals = record.pomodoroBreakIntervals;
    state.focusLostCount = record.focusLostCount;
    state.sessionLocked = guard.isLocked();
    state.lockReason = guard.lockReason();
    state.examLocked = examLock.isLocked();
    state.examLockOverridden = examLock.isOverridden();
    state.proctorCodeFailures = examLock.proctorCodeBackoff().failures();
    state.sessionEnded = ended;
    return state;
}

std::optional<SessionState> stateToResume(const SessionStateKeeper *keeper, const QString &candidateId,
                                          QString *newLockReason)
{
    // No keeper means there is no record to resume from: a fresh session, with `newLockReason`
    // left as the caller set it.
    if (!keeper)
        return std::nullopt;
    QString error;
    std::optional<SessionState> state = keeper->load(&error);
    // Another candidate's record is dropped and then takes the same path as a failed load, with
    // its own error text.
    if (state && state->candidateId != candidateId) {
        error = QStringLiteral("it belongs to another candidate");
        state.reset();
    }
    if (!state) {
        // Whatever the session was, it may have been locked: an unreadable record locks it.
        *newLockReason = QStringLiteral("The session's saved state could not be read: %1").arg(error);
        // Only the candidate is filled in. The lock is announced through `newLockReason`, not
        // through sessionLocked, so the caller has to act on it.
        SessionState locked;
        locked.candidateId = candidateId;
        return locked;
    }
    // A readable record without a start time has no session to continue. This comes after the
    // candidate check, so another candidate's record locks even without a start time.
    if (!state->sessionStartedAt.isValid())
        return std::nullopt;
    return state;
}

void apply(const SessionState &state, SessionRecord &record, ExamLock &examLock, EnvironmentGuard &guard)
{
    // A resumed session keeps its first start time, so a restart does not set it back; the present
    // time is used only where the state has none.
    record.sessionStartedAt =
        state.sessionStartedAt.isValid() ? state.sessionStartedAt : Clock::current().utcNow();
    record.urlAtStart = state.urlAtStart;
    record.pomodoroWorkIntervals = state.pomodoroWorkIntervals;
    record.pomodoroBreakIntervals = state.pomodoroBreakIntervals;
    record.focusLostCount = state.focusLostCount;
    // Engaged until the tracker answers that the exam is not running; an error keeps it.
    examLock.resumeState(state.examLocked, state.examLockOverridden, state.proctorCodeFailures);
    // Only ever adds a lock: a state that was not locked leaves the guard as it is.
    if (state.sessionLocked)
        guard.resumeLock(state.lockReason, true);
}

} // namespace sessionresume
