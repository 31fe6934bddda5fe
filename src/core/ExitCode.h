#pragma once

#include <limits>

// Every code the program exits with. Scripts, the kiosk loop and the supervisor read them, so a
// number never changes meaning; a code not listed here is a crash.
enum class ExitCode : int
{
    // The session ended as asked, or a command found nothing to report.
    Success = 0,
    // "Startup error", a command that could not do its job, errors found by `--check-config`, an
    // end requested while the crash notice stands.
    Error = 1,
    // `--candidate` missing, blank, refused or not matching `candidateIdPattern`.
    CandidateRefused = 2,
    // "Security requirement failed"; `--check-machine` found a failing requirement.
    RequirementFailed = 3,
    // `--check-config` found warnings only.
    ConfigWarnings = 4,
};

constexpr int exitStatus(ExitCode code)
{
    return static_cast<int>(code);
}

// Whether a session process that exited normally with `status` ended the session itself (its code
// becomes the program's) rather than crashing (the supervisor restarts it). The switch names every
// code, so a new one cannot reach the supervisor undecided.
constexpr bool endsSession(unsigned long status)
{
    // Windows exception statuses lie above any int.
    if (status > static_cast<unsigned long>(std::numeric_limits<int>::max()))
        return false;
    switch (static_cast<ExitCode>(static_cast<int>(status))) {
    case ExitCode::Success:
    case ExitCode::Error:
    case ExitCode::CandidateRefused:
    case ExitCode::RequirementFailed:
    case ExitCode::ConfigWarnings:
        return true;
    }
    return false;
}
