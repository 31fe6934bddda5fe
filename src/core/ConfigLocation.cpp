#include "core/ConfigLocation.h"

#include <QDir>
#include <QFile>

QString chooseDefaultConfigPath(const QString &applicationDir, const QString &systemConfigPath,
                                const std::function<bool(const QString &)> &exists)
{
    const QString beside = QDir(applicationDir).filePath(QStringLiteral("config/security.json"));
    // An empty system path, as on Windows, is never passed to the test.
    if (exists(beside) || systemConfigPath.isEmpty() || !exists(systemConfigPath))
        return beside;
    return systemConfigPath;
}

QString configPathOrDefault(const QString &named, const QString &applicationDir)
{
    if (!named.isEmpty())
        return named;
    return chooseDefaultConfigPath(applicationDir, systemConfigPath(),
                                   [](const QString &path) { return QFile::exists(path); });
}

QString systemConfigPath()
{
#ifdef Q_OS_WIN
    return QString();
#else
    return QStringLiteral("/etc/veltrana/security.json");
#endif
}
