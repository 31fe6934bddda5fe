#pragma once

#include <QString>

struct AppConfig;
class ProbeSource;

// The startup requirements in their order: whether all hold; when not, `failure` is the message of
// the first that fails.
bool startupRequirementsMet(const AppConfig &config, ProbeSource &probes, QString *failure);

// What one rescan found.
struct ScanResult
{
    // Not empty: lock the session with this reason (the scan stopped there).
    QString lockReason;
    // The monitor data were examined and differ from the last value seen: store `displayIndicator`.
    bool displayChanged = false;
    QString displayIndicator;
    // Record "suspicious_display" with `displayIndicator`.
    bool suspiciousDisplay = false;
};

// One rescan: the monitor count first and the remote session second, then the startup order, and
// finally the non-locking watch of the monitor data against `lastDisplayIndicator`.
ScanResult scanEnvironment(const AppConfig &config, ProbeSource &probes, const QString &lastDisplayIndicator);
