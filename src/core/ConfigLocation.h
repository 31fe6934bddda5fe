#pragma once

#include <QString>

#include <functional>

// The configuration file used when none is named: the one beside the executable, else the
// system-wide one an installed package provides; when neither exists, the one beside the executable,
// so the error names where a copy was looked for first.
QString chooseDefaultConfigPath(const QString &applicationDir, const QString &systemConfigPath,
                                const std::function<bool(const QString &)> &exists);

// The file named on the command line, or, when none is, the default for an executable in
// `applicationDir` as chooseDefaultConfigPath finds it on this machine.
QString configPathOrDefault(const QString &named, const QString &applicationDir);

// "/etc/veltrana/security.json" where the platform has it, else empty.
QString systemConfigPath();
