#pragma once

#include <QString>
#include <QStringList>

// Whether the system's package manager owns a file, read from dpkg's own database: the file lists
// `<admindir>/info/<package>.list` that dpkg keeps for every installed package. Nothing is run.
namespace packages {

// dpkg's database: DPKG_ADMINDIR when set (as dpkg itself reads it), otherwise /var/lib/dpkg.
QString dpkgAdminDir();

// The package whose file list names one of `paths` exactly (the architecture qualifier of a
// multi-arch package dropped), empty when none does or there is no database.
QString dpkgOwner(const QString &adminDir, const QStringList &paths);

// The paths the running executable is known by: as started and with every link resolved.
QStringList executablePaths();

} // namespace packages
