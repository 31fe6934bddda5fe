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
    // A session's own ending (exit codes 0 to 4): its code becomes the program's.
    PassThrough,
    Restart,
    GiveUp,
};

bool isSessionEnding(const sessionprocess::ChildExit &exit);

// `crashTimesMs` holds the times of earlier crashes and is updated; `stopping`: a termination
// request arrived, so nothing is restarted.
Action decide(const sessionprocess::ChildExit &exit, std::deque<std::int64_t> &crashTimesMs,
              std::int64_t nowMs, bool stopping);

// The detail of "session_crashed": "signal 11 (SIGSEGV)", "exit code 70", "exit code 0xC0000005".
std::string describe(const sessionprocess::ChildExit &exit);

} // namespace supervision
