#pragma once

#include "core/SessionState.h"

#include <QString>

#include <optional>

class EnvironmentGuard;
class ExamLock;
class SessionStateKeeper;
struct SessionRecord;

// The session as its supervisor's record holds it, and that record taken back by a restarted
// session.
namespace sessionresume {

SessionState stateOf(const QString &candidateId, const SessionRecord &record, const EnvironmentGuard &guard,
                     const ExamLock &examLock, bool ended);

// What a restarted session starts from (none: a fresh session), and the lock it then shows in
// `newLockReason` (empty: none new). A record that cannot be read, or is another candidate's,
// gives a locked session.
std::optional<SessionState> stateToResume(const SessionStateKeeper *keeper, const QString &candidateId,
                                          QString *newLockReason);

void apply(const SessionState &state, SessionRecord &record, ExamLock &examLock, EnvironmentGuard &guard);

} // namespace sessionresume
