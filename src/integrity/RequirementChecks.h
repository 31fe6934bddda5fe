#pragma once

#include <QString>

#include <optional>
#include <vector>

struct AppConfig;
class ProbeSource;

// The checks that the startup requirements and the rescan share, each described once. A new check
// gets one entry in the table and a place in each order.
enum class RequirementCheckId
{
    RemoteSession,
    VirtualMachine,
    SingleMonitor,
    Debugger,
    RestrictedProcess,
    RestrictedWindow,
    Hypervisor,
    VirtualAdapter,
};

// What a check reads besides the machine itself.
enum class CheckNeeds
{
    Machine,            // the machine and this process only
    Display,            // the display server (the monitors, the other programs' windows)
    SessionEnvironment, // how the session was reached (its own environment)
};

struct RequirementCheck
{
    RequirementCheckId id;
    // Whether the configuration asks for the check; one switched off reads nothing from the machine.
    bool (*switchedOn)(const AppConfig &config);
    // Reads the machine. No value: the check holds. Otherwise the detail that takes the place of %1
    // in the texts, empty for a check that names nothing.
    std::optional<QString> (*finding)(const AppConfig &config, ProbeSource &probes);
    const char *startupText;
    const char *scanText;
    // What an operator's readiness check calls it, and what it says when the configuration
    // switched it off (null: it cannot be switched off).
    const char *name;
    const char *offText;
    CheckNeeds needs;
};

enum class CheckPhase
{
    Startup, // refuses the start with the startup text
    Scan,    // locks the running session with the scan text
};

// Every check, in the order of its id.
const std::vector<RequirementCheck> &requirementChecks();
const RequirementCheck &requirementCheck(RequirementCheckId id);

// The order in which the phase runs the checks.
const std::vector<RequirementCheckId> &checkOrder(CheckPhase phase);

// The check's text for the phase with `detail` in place of %1.
QString checkMessage(const RequirementCheck &check, CheckPhase phase, const QString &detail);

// One check judged on its own, as the readiness check reports it.
struct CheckVerdict
{
    enum class Outcome
    {
        Pass,
        Fail,
        Disabled,   // the configuration switched it off; nothing was read
        NotChecked, // it needs a display and there is none
    };
    RequirementCheckId id;
    Outcome outcome;
    // Fail: the startup message; Disabled: what switched it off; NotChecked: why.
    QString reason;
};

// What a check made outside a session cannot see, and why; an empty text: it can.
struct CheckLimits
{
    QString display;
    QString sessionEnvironment;
};

// Every check in the startup order, each judged whatever the others found. A check that needs
// what `limits` rules out is not judged and does not fail.
std::vector<CheckVerdict> judgeEveryCheck(const AppConfig &config, ProbeSource &probes,
                                          const CheckLimits &limits);

// "<name>: pass", "<name>: FAIL: <message>", "<name>: disabled (<reason>)", "<name>: not checked (<reason>)".
QString formatVerdict(const CheckVerdict &verdict);

// Whether every check of the phase that is switched on holds; when not, `failure` is the message of
// the first in the phase's order that fails. Nothing after that check is read.
bool checksPass(CheckPhase phase, const AppConfig &config, ProbeSource &probes, QString *failure);
