/*
 * Applies the shared checks to the start and to the rescan, which adds a comparison of monitor
 * data that never locks.
 */
#include "integrity/Requirements.h"

#include "core/AppConfig.h"
#include "integrity/ProbeSource.h"
#include "integrity/RequirementChecks.h"

bool startupRequirementsMet(const AppConfig &config, ProbeSource &probes, QString *failure)
{
    return checksPass(CheckPhase::Startup, config, probes, failure);
}

ScanResult scanEnvironment(const AppConfig &config, ProbeSource &probes, const QString &lastDisplayIndicator)
{
    ScanResult result;
    if (!checksPass(CheckPhase::Scan, config, probes, &result.lockReason) || !config.checkDisplayIntegrity)
        return result;

    const QString indicator = probes.displayIntegrityIndicator();
    // An unchanged defect is not reported again.
    if (indicator == lastDisplayIndicator)
        return result;
    result.displayChanged = true;
    result.displayIndicator = indicator;
    // A recovery from "missing-edid" to empty counts as a change but is not suspicious.
    result.suspiciousDisplay = !indicator.isEmpty();
    return result;
}
