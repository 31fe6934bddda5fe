/*
 * Runs the shared checks for the startup and for a rescan, which adds a look at the monitor data
 * once no check has given a reason to lock.
 */
#include "integrity/Requirements.h"

#include "core/AppConfig.h"
#include "integrity/ProbeSource.h"
#include "integrity/RequirementChecks.h"

QString failedStartupRequirement(const AppConfig &config, ProbeSource &probes)
{
    return firstFailedCheck(CheckPhase::Startup, config, probes);
}

ScanResult scanEnvironment(const AppConfig &config, ProbeSource &probes, const QString &lastDisplayIndicator)
{
    ScanResult result;
    result.lockReason = firstFailedCheck(CheckPhase::Scan, config, probes);
    if (!result.lockReason.isEmpty() || !config.checkDisplayIntegrity)
        return result;

    const QString indicator = probes.displayIntegrityIndicator();
    // An unchanged defect is reported only once. A change from "missing-edid" to empty still sets
    // displayChanged, with suspiciousDisplay false, so the caller's stored value can follow.
    if (indicator == lastDisplayIndicator)
        return result;
    result.displayChanged = true;
    result.displayIndicator = indicator;
    result.suspiciousDisplay = !indicator.isEmpty();
    return result;
}
