/*
 * Holds the table of requirement checks and the two ways of running it. Both take the ids in a
 * phase's order, look up the entry, and ask its switch before its finding function, so a disabled
 * check never touches the probes. One run stops at the first failure and reports its message; the
 * other goes through the whole startup order and records a verdict for each check. The lambdas
 * capture nothing, which lets the entries hold plain function pointers; what they need arrives as
 * the configuration and the probe source.
 */
#include "integrity/RequirementChecks.h"

#include "core/AppConfig.h"
#include "integrity/ProbeClassification.h"
#include "integrity/ProbeSource.h"

namespace {

// For checks that have nothing to name. Failure is an optional holding an empty text, which
// differs from no value: a screen count of 0 or 2 yields the empty text, a count of 1 yields no
// value.
std::optional<QString> failsIf(bool failed)
{
    return failed ? std::optional<QString>(QString()) : std::nullopt;
}

// Translates the classifiers' convention, where empty means nothing found, into the table's, where
// no value means the check holds. A failure made here therefore has a detail to show.
std::optional<QString> failsWith(const QString &indicator)
{
    return indicator.isEmpty() ? std::nullopt : std::optional<QString>(indicator);
}

} // namespace

const std::vector<RequirementCheck> &requirementChecks()
{
    using Id = RequirementCheckId;
    // The position of an entry is its id's numeric value, because the lookup indexes the table:
    // Hypervisor has the value 6 and must be the seventh entry. An id inserted in the middle of
    // the enumeration needs its entry at the same place here.
    static const std::vector<RequirementCheck> checks = {
        {Id::RemoteSession, [](const AppConfig &config) { return config.rejectRemoteSession; },
         [](const AppConfig &, ProbeSource &probes) { return failsIf(probes.isRemoteSession()); },
         "Remote desktop sessions are not allowed.", "Remote session detected", "remote session",
         "rejectRemoteSession is false", CheckNeeds::SessionEnvironment},
        {Id::VirtualMachine, [](const AppConfig &config) { return config.rejectVirtualMachine; },
         [](const AppConfig &, ProbeSource &probes) { return failsWith(probes.virtualMachineIndicator()); },
         "Virtual environment indicator detected: %1", "Virtual environment indicator detected: %1",
         "virtual machine firmware", "rejectVirtualMachine is false", CheckNeeds::Machine},
        {Id::SingleMonitor, [](const AppConfig &config) { return config.requireSingleMonitor; },
         [](const AppConfig &, ProbeSource &probes) { return failsIf(probes.screenCount() != 1); },
         "Exactly one active monitor is required.", "Display configuration changed", "single monitor",
         "requireSingleMonitor is false", CheckNeeds::Display},
        // No switch: a debugger is never accepted.
        {Id::Debugger, [](const AppConfig &) { return true; },
         [](const AppConfig &, ProbeSource &probes) { return failsIf(probes.isDebuggerAttached()); },
         "A debugger is attached to the program.", "Debugger detected", "debugger", nullptr,
         CheckNeeds::Machine},
        // An empty list switches its check off, so the machine's lists are only read when needed.
        {Id::RestrictedProcess, [](const AppConfig &config) { return !config.restrictedProcesses.isEmpty(); },
         [](const AppConfig &config, ProbeSource &probes) {
             // The detail is the configured entry as the operator wrote it, so the message can
             // read differently from the process's own name.
             return failsWith(restrictedProcessMatch(config.restrictedProcesses, probes.processes()));
         },
         "Restricted application running: %1", "Restricted application running: %1", "restricted programs",
         "restrictedProcesses is empty", CheckNeeds::Machine},
        {Id::RestrictedWindow,
         [](const AppConfig &config) { return !config.restrictedWindowKeywords.isEmpty(); },
         [](const AppConfig &config, ProbeSource &probes) {
             return failsWith(restrictedWindowMatch(config.restrictedWindowKeywords, probes.windows()));
         },
         "Restricted window open: %1", "Restricted window open: %1", "restricted windows",
         "restrictedWindowKeywords is empty", CheckNeeds::Display},
        {Id::Hypervisor, [](const AppConfig &config) { return config.checkHypervisor; },
         [](const AppConfig &, ProbeSource &probes) { return failsWith(probes.hypervisorIndicator()); },
         "Hypervisor indicator detected: %1", "Hypervisor indicator detected: %1", "hypervisor",
         "checkHypervisor is false", CheckNeeds::Machine},
        {Id::VirtualAdapter, [](const AppConfig &config) { return config.checkMacAddress; },
         [](const AppConfig &, ProbeSource &probes) { return failsWith(probes.virtualAdapterIndicator()); },
         "Virtual network adapter detected: %1", "Virtual network adapter detected: %1",
         "virtual network adapter", "checkMacAddress is false", CheckNeeds::Machine},
    };
    return checks;
}

const RequirementCheck &requirementCheck(RequirementCheckId id)
{
    // An id beyond the table throws std::out_of_range. Entries in the wrong order are not noticed
    // here and would run one check under another's id.
    return requirementChecks().at(std::size_t(id));
}

const std::vector<RequirementCheckId> &checkOrder(CheckPhase phase)
{
    using Id = RequirementCheckId;
    // A running session learns of a new monitor first; the rest keep the startup order.
    static const std::vector<Id> startup = {Id::RemoteSession, Id::VirtualMachine,    Id::SingleMonitor,
                                            Id::Debugger,      Id::RestrictedProcess, Id::RestrictedWindow,
                                            Id::Hypervisor,    Id::VirtualAdapter};
    // Differs from the startup order only in moving SingleMonitor to the front. An id left out of
    // a list is silently not run in that phase, and the startup list also drives the readiness
    // verdicts.
    static const std::vector<Id> scan = {Id::SingleMonitor, Id::RemoteSession,     Id::VirtualMachine,
                                         Id::Debugger,      Id::RestrictedProcess, Id::RestrictedWindow,
                                         Id::Hypervisor,    Id::VirtualAdapter};
    return phase == CheckPhase::Startup ? startup : scan;
}

QString checkMessage(const RequirementCheck &check, CheckPhase phase, const QString &detail)
{
    const QString text =
        QString::fromLatin1(phase == CheckPhase::Startup ? check.startupText : check.scanText);
    // A text without a placeholder is returned untouched, since Qt warns when arg() finds nothing
    // to replace. With the detail "mac-address:xen" the adapter text becomes "Virtual network
    // adapter detected: mac-address:xen".
    return detail.isEmpty() ? text : text.arg(detail);
}

std::vector<CheckVerdict> judgeEveryCheck(const AppConfig &config, ProbeSource &probes,
                                          const CheckLimits &limits)
{
    using Outcome = CheckVerdict::Outcome;
    std::vector<CheckVerdict> verdicts;
    for (RequirementCheckId id : checkOrder(CheckPhase::Startup)) {
        const RequirementCheck &check = requirementCheck(id);
        // The order of these branches is part of the result. The switch comes first, so an empty
        // keyword list on a machine without a display is reported as disabled, not as not checked.
        // The limits come next, before the finding function can reach for something that is not
        // there. The debugger entry has a null offText but never gets to this use of it, as its
        // switch always returns true.
        if (!check.switchedOn(config))
            verdicts.push_back({id, Outcome::Disabled, QString::fromLatin1(check.offText)});
        else if (check.needs == CheckNeeds::Display && !limits.display.isEmpty())
            verdicts.push_back({id, Outcome::NotChecked, limits.display});
        else if (check.needs == CheckNeeds::SessionEnvironment && !limits.sessionEnvironment.isEmpty())
            verdicts.push_back({id, Outcome::NotChecked, limits.sessionEnvironment});
        else if (const std::optional<QString> detail = check.finding(config, probes))
            verdicts.push_back({id, Outcome::Fail, checkMessage(check, CheckPhase::Startup, *detail)});
        else
            verdicts.push_back({id, Outcome::Pass, QString()});
    }
    return verdicts;
}

// The reason is used in every outcome but a pass, which carries an empty one.
QString formatVerdict(const CheckVerdict &verdict)
{
    const QString name = QString::fromLatin1(requirementCheck(verdict.id).name);
    switch (verdict.outcome) {
    case CheckVerdict::Outcome::Pass:
        return name + QStringLiteral(": pass");
    case CheckVerdict::Outcome::Fail:
        return name + QStringLiteral(": FAIL: ") + verdict.reason;
    case CheckVerdict::Outcome::Disabled:
        return name + QStringLiteral(": disabled (%1)").arg(verdict.reason);
    case CheckVerdict::Outcome::NotChecked:
        return name + QStringLiteral(": not checked (%1)").arg(verdict.reason);
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler that
    // warns about switches can point out an outcome added later.
    return name;
}

bool checksPass(CheckPhase phase, const AppConfig &config, ProbeSource &probes, QString *failure)
{
    for (RequirementCheckId id : checkOrder(phase)) {
        const RequirementCheck &check = requirementCheck(id);
        if (!check.switchedOn(config))
            continue;
        // Probes are read one check at a time, so an early failure spares the later and possibly
        // slower reads, such as the process list.
        if (const std::optional<QString> detail = check.finding(config, probes)) {
            // The caller may pass null when it only wants the answer. On success the text is not
            // written, and the rescan relies on that: its lock reason stays empty.
            if (failure)
                *failure = checkMessage(check, phase, *detail);
            return false;
        }
    }
    return true;
}
