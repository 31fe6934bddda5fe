#include "SupervisorPolicy.h"

#include "core/ExitCode.h"

#include <cstdio>

namespace supervision {

namespace {

// Linux numbering, which is what the POSIX build reports.
const char *signalName(unsigned long number)
{
    switch (number) {
    case 1:
        return "SIGHUP";
    case 2:
        return "SIGINT";
    case 3:
        return "SIGQUIT";
    case 4:
        return "SIGILL";
    case 5:
        return "SIGTRAP";
    case 6:
        return "SIGABRT";
    case 7:
        return "SIGBUS";
    case 8:
        return "SIGFPE";
    case 9:
        return "SIGKILL";
    case 11:
        return "SIGSEGV";
    case 13:
        return "SIGPIPE";
    case 15:
        return "SIGTERM";
    default:
        return nullptr;
    }
}

} // namespace

bool isSessionEnding(const sessionprocess::ChildExit &exit)
{
    return exit.kind == sessionprocess::ChildExit::Kind::Exited && endsSession(exit.code);
}

Action decide(const sessionprocess::ChildExit &exit, std::deque<std::int64_t> &crashTimesMs,
              std::int64_t nowMs, bool stopping, bool sessionEnded)
{
    if (isSessionEnding(exit))
        return Action::PassThrough;
    // An end is final: a restart would bring back a session the candidate has left.
    if (sessionEnded)
        return Action::Finished;
    if (stopping)
        return Action::GiveUp;
    // After crashes at 0, 50000 and 100000 ms, a fourth at 120000 still finds all three, makes
    // four and gives up; at 120001 the first has expired, three remain and the session restarts.
    while (!crashTimesMs.empty() && nowMs - crashTimesMs.front() > restartWindowMs)
        crashTimesMs.pop_front();
    crashTimesMs.push_back(nowMs);
    return int(crashTimesMs.size()) > maxRestarts ? Action::GiveUp : Action::Restart;
}

std::string describe(const sessionprocess::ChildExit &exit)
{
    char text[64];
    switch (exit.kind) {
    case sessionprocess::ChildExit::Kind::Signalled:
        if (const char *name = signalName(exit.code))
            std::snprintf(text, sizeof text, "signal %lu (%s)", exit.code, name);
        else
            std::snprintf(text, sizeof text, "signal %lu", exit.code);
        return text;
    case sessionprocess::ChildExit::Kind::Exited:
        // Windows reports exceptions as NTSTATUS codes, which read best in hexadecimal.
        if (exit.code > 0xFFFF)
            std::snprintf(text, sizeof text, "exit code 0x%08lX", exit.code);
        else
            std::snprintf(text, sizeof text, "exit code %lu", exit.code);
        return text;
    case sessionprocess::ChildExit::Kind::NotStarted:
        break;
    }
    return "could not be started";
}

std::int64_t HeartbeatWatch::beat(std::int64_t nowMs)
{
    // The first beat has no predecessor, so it ends no silence and yields 0.
    const std::int64_t silence = lastBeatMs < 0 ? 0 : nowMs - lastBeatMs;
    lastBeatMs = nowMs;
    reported = false;
    return watching && silence > heartbeatSilenceMs ? silence : 0;
}

bool HeartbeatWatch::silencePassedLimit(std::int64_t nowMs)
{
    if (!watching || reported || lastBeatMs < 0 || nowMs - lastBeatMs <= heartbeatSilenceMs)
        return false;
    // Holds back further reports until the next beat clears it.
    reported = true;
    return true;
}

namespace {

std::string seconds(const char *format, std::int64_t ms)
{
    char text[64];
    std::snprintf(text, sizeof text, format, double(ms) / 1000.0);
    return text;
}

} // namespace

std::string describeSilenceStart(std::int64_t silenceMs)
{
    return seconds("no heartbeat for %.1f s", silenceMs);
}

std::string describeSilence(std::int64_t silenceMs)
{
    return seconds("silent for %.1f s", silenceMs);
}

} // namespace supervision
