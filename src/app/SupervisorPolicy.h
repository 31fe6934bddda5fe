#pragma once

#include "app/platform/SessionProcess.h"

#include <cstdint>
#include <deque>
#include <string>

// What the supervising process does when its session child has ended. Qt-free.
namespace supervision {

// Restarts allowed within the window before the notice that stays.
constexpr int maxRestarts = 3;
constexpr std::int64_t restartWindowMs = 120000;

enum class Action
{
    // A session's own ending (an `ExitCode` that `endsSession`): its code becomes the program's.
    PassThrough,
    Restart,
    GiveUp,
    // The session had ended before its process went: nothing to restart, the program ends (0).
    Finished,
};

bool isSessionEnding(const sessionprocess::ChildExit &exit);

// `crashTimesMs` holds the times of earlier crashes and is updated; `stopping`: a termination
// request arrived, so nothing is restarted; `sessionEnded`: the session's state says it had ended.
Action decide(const sessionprocess::ChildExit &exit, std::deque<std::int64_t> &crashTimesMs,
              std::int64_t nowMs, bool stopping, bool sessionEnded = false);

// The detail of "session_crashed": "signal 11 (SIGSEGV)", "exit code 70", "exit code 0xC0000005".
std::string describe(const sessionprocess::ChildExit &exit);

// The session's GUI thread beats about once a second; a silence this long is worth a line.
constexpr std::int64_t heartbeatSilenceMs = 5000;

// The supervisor's view of the session's heartbeat. The watch starts with the first beat (the
// session's start is not judged) and stops when the session says it is going.
class HeartbeatWatch
{
public:
    // A beat at `nowMs`: the length of the silence it ends when that was longer than the limit,
    // otherwise 0.
    std::int64_t beat(std::int64_t nowMs);
    // True once per silence, when it has just passed the limit.
    bool silencePassedLimit(std::int64_t nowMs);
    void stop() { watching = false; }

private:
    std::int64_t lastBeatMs = -1;
    bool watching = true;
    bool reported = false;
};

// The details of "session_unresponsive": "no heartbeat for 5.0 s" when the silence passes the
// limit, "silent for 6.2 s" when the session answers again.
std::string describeSilenceStart(std::int64_t silenceMs);
std::string describeSilence(std::int64_t silenceMs);

} // namespace supervision
