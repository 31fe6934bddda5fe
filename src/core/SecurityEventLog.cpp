#include "core/SecurityEventLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {
#ifdef Q_OS_WIN
constexpr char lineEnding[] = "\r\n";
#else
constexpr char lineEnding[] = "\n";
#endif
} // namespace

QString SecurityEventLog::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base + QStringLiteral("/logs/security-events.jsonl");
}

SecurityEventLog::SecurityEventLog(const QString &candidateId) : candidateId(candidateId)
{
    const QString path = defaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    file.setFileName(path);
    // Unbuffered: each line goes to the system as one append write, so two instances sharing the
    // file never interleave inside a line.
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

SecurityEventLog::~SecurityEventLog()
{
    file.close();
}

QByteArray SecurityEventLog::formatLine(const QString &candidateId, const QString &type,
                                        const QString &detail, const QDateTime &utc)
{
    QJsonObject object;
    object.insert(QStringLiteral("candidateId"), candidateId);
    object.insert(QStringLiteral("detail"), detail);
    object.insert(QStringLiteral("timestamp"), utc.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("type"), type);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void SecurityEventLog::logEvent(const QString &type, const QString &detail)
{
    if (!file.isOpen())
        return;
    QByteArray line = formatLine(candidateId, type, detail, QDateTime::currentDateTimeUtc());
    line.append(lineEnding);
    file.write(line);
    file.flush();
}
