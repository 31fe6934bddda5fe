#include "core/SecurityEventLog.h"

#include "core/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#endif

namespace {
#ifdef Q_OS_WIN
constexpr char lineEnding[] = "\r\n";
#else
constexpr char lineEnding[] = "\n";
#endif

// Other instances append to the same file. Holding the lock while looking at the tail, writing and
// taking back a short write keeps each of those whole: a tail read in the middle of another
// instance's write would look unterminated, and a take-back must not cut another instance's line.
class AppendLock
{
public:
    explicit AppendLock(QFile &file)
    {
#ifdef Q_OS_UNIX
        fd = file.handle();
        if (fd < 0)
            return;
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd = -1;
                return;
            }
        }
#else
        Q_UNUSED(file);
#endif
    }
    ~AppendLock()
    {
#ifdef Q_OS_UNIX
        if (fd >= 0)
            ::flock(fd, LOCK_UN);
#endif
    }
    AppendLock(const AppendLock &) = delete;
    AppendLock &operator=(const AppendLock &) = delete;

private:
    int fd = -1;
};
} // namespace

QString SecurityEventLog::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base + QStringLiteral("/logs/security-events.jsonl");
}

SecurityEventLog::SecurityEventLog(const QString &candidate) : candidateId(candidate)
{
    const QString path = defaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    file.setFileName(path);
    // Unbuffered: each line goes to the system as one append write, so two instances sharing the
    // file never interleave inside a line.
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    const AppendLock lock(file);
    lineOpen = !endsWithLineBreak(path);
}

bool SecurityEventLog::endsWithLineBreak(const QString &path)
{
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.size() == 0)
        return true;
    char last = 0;
    return existing.seek(existing.size() - 1) && existing.getChar(&last) && last == '\n';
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

void SecurityEventLog::logEvent(EventType type, const QString &detail)
{
    if (!file.isOpen())
        return;
    const AppendLock lock(file);
    QByteArray line = formatLine(candidateId, eventTypeName(type), detail, Clock::current().utcNow());
    line.append(lineEnding);
    // Left unterminated by a crash or an earlier failure: this line must not be glued to that one.
    if (lineOpen)
        line.prepend(lineEnding);
    const qint64 sizeBefore = file.size();
    const qint64 written = file.write(line);
    if (written == line.size()) {
        file.flush();
        lineOpen = false;
        return;
    }
    // A full disk or a size limit cut the line short: take back what got through, so the file
    // holds only whole lines. Should that fail too, the next line starts on a line of its own.
    file.unsetError();
    if (file.size() != sizeBefore && !file.resize(sizeBefore))
        lineOpen = true;
    file.unsetError();
}
