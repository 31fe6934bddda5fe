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

// The message of the first check in the phase's order that is switched on and fails, empty when all
// hold. Nothing after that check is read.
QString firstFailedCheck(CheckPhase phase, const AppConfig &config, ProbeSource &probes);
