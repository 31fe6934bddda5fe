#include "update/PackageOwnership.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace packages {

QString dpkgAdminDir()
{
    const QString configured = qEnvironmentVariable("DPKG_ADMINDIR");
    return configured.isEmpty() ? QStringLiteral("/var/lib/dpkg") : configured;
}

QString dpkgOwner(const QString &adminDir, const QStringList &paths)
{
    QSet<QByteArray> wanted;
    for (const QString &path : paths) {
        if (!path.isEmpty())
            wanted.insert(QFile::encodeName(path));
    }
    if (wanted.isEmpty())
        return QString();
    const QDir info(QDir(adminDir).filePath(QStringLiteral("info")));
    const QStringList lists =
        info.entryList({QStringLiteral("*.list")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : lists) {
        QFile list(info.filePath(name));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        while (!list.atEnd()) {
            QByteArray line = list.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            if (!wanted.contains(line))
                continue;
            QString package = name.chopped(int(qstrlen(".list")));
            const qsizetype colon = package.indexOf(QLatin1Char(':'));
            if (colon > 0)
                package.truncate(colon);
            return package;
        }
    }
    return QString();
}

QStringList executablePaths()
{
    QStringList paths;
    const QString started = QCoreApplication::applicationFilePath();
    paths.append(started);
    const QString resolved = QFileInfo(started).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != started)
        paths.append(resolved);
    return paths;
}

} // namespace packages
