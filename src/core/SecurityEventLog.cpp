#include "core/SecurityEventLog.h"

#include "core/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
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

#ifdef Q_OS_UNIX
// Read and write, so the tail can be read through the very file that is written; never through a
// link; without waiting for a reader should a FIFO sit at the path.
constexpr int openFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// A file or directory another account made cannot be trusted to keep the log: that account can
// read, rewrite or remove it. Root's are the operator's.
bool ownedByUs(const struct stat &status)
{
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

bool directoryIsOurs(const QString &path)
{
    struct stat status = {};
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::stat(directory.constData(), &status) == 0 && S_ISDIR(status.st_mode) && ownedByUs(status);
}

QString linkTarget(const QByteArray &path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length < 0 ? QString() : QString::fromLocal8Bit(target, int(length));
}
#endif
} // namespace

QString SecurityEventLog::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base + QStringLiteral("/logs/security-events.jsonl");
}

QString SecurityEventLog::expandAccountName(const QString &configuredPath, const QString &account)
{
    QString expanded;
    for (qsizetype i = 0; i < configuredPath.size(); ++i) {
        const QChar c = configuredPath.at(i);
        if (c == u'%' && i + 1 < configuredPath.size()) {
            const QChar next = configuredPath.at(i + 1);
            if (next == u'u' || next == u'%') {
                expanded += next == u'u' ? account : QStringLiteral("%");
                ++i;
                continue;
            }
        }
        expanded += c;
    }
    return expanded;
}

QString SecurityEventLog::accountName()
{
#ifdef Q_OS_UNIX
    const passwd *entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString();
#elif defined(Q_OS_WIN)
    wchar_t name[257];
    DWORD size = DWORD(sizeof name / sizeof name[0]);
    if (!::GetUserNameW(name, &size) || size == 0)
        return QString();
    return QString::fromWCharArray(name, int(size) - 1);
#else
    return QString();
#endif
}

QString SecurityEventLog::pathFor(const QString &configuredPath)
{
    if (configuredPath.isEmpty())
        return defaultPath();
    return expandAccountName(configuredPath, accountName());
}

SecurityEventLog::SecurityEventLog(const QString &candidate, const QString &logPath)
    : candidateId(candidate), path(logPath.isEmpty() ? defaultPath() : logPath)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString found = openAtPath();
    if (!found.isEmpty())
        writeLine(EventType::SecurityLogTampered, found);
}

bool SecurityEventLog::endsWithLineBreak(const QString &path)
{
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.size() == 0)
        return true;
    char last = 0;
    return existing.seek(existing.size() - 1) && existing.getChar(&last) && last == '\n';
}

#ifdef Q_OS_UNIX

// Takes the descriptor of a regular file as the log, or closes it.
bool SecurityEventLog::adopt(int descriptor)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || !ownedByUs(status)) {
        ::close(descriptor);
        return false;
    }
    file.close();
    // Unbuffered: each line goes to the system as one append write, so two instances sharing the
    // file never interleave inside a line.
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    linksSeen = status.st_nlink;
    const AppendLock lock(file);
    // The size again under the lock: another instance may have appended since the first look, and
    // a byte inside its line would read as a line left open.
    struct stat locked = {};
    const off_t size = ::fstat(descriptor, &locked) == 0 ? locked.st_size : status.st_size;
    char last = '\n';
    lineOpen = size > 0 && (::pread(descriptor, &last, 1, size - 1) != 1 || last != '\n');
    return true;
}

// Opens the file at the path, or, where a link or something other than a file sits there, a new
// one in its place; what was found instead of a file, empty when it was one (or nothing).
QString SecurityEventLog::openAtPath()
{
    if (!directoryIsOurs(path))
        return QString();
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), openFlags | O_CREAT, 0600);
    if (descriptor >= 0 && adopt(descriptor))
        return QString();
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0)
        return QString();
    QString found;
    if (S_ISLNK(status.st_mode))
        found = QStringLiteral("symlink to ") + linkTarget(native);
    else if (!S_ISREG(status.st_mode))
        found = QStringLiteral("not a regular file");
    else
        return QString();
    return recreateAtPath() ? found : QString();
}

// Removes whatever stands at the path and makes a new, empty log file there.
bool SecurityEventLog::recreateAtPath()
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!directoryIsOurs(path))
        return false;
    const int descriptor = ::open(native.constData(), openFlags | O_CREAT | O_EXCL, 0600);
    return descriptor >= 0 && adopt(descriptor);
}

SecurityEventLog::Change SecurityEventLog::changeAtPath()
{
    struct stat open = {};
    if (::fstat(file.handle(), &open) != 0)
        return {};
    const QByteArray native = QFile::encodeName(path);
    struct stat atPath = {};
    if (::lstat(native.constData(), &atPath) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Change{QStringLiteral("deleted"), Change::Recreate}
                                                   : Change{};
    if (S_ISLNK(atPath.st_mode))
        return {QStringLiteral("symlink to ") + linkTarget(native), Change::Recreate};
    if (atPath.st_dev != open.st_dev || atPath.st_ino != open.st_ino) {
        if (S_ISREG(atPath.st_mode))
            return {QStringLiteral("replaced"), Change::Reopen};
        return {QStringLiteral("replaced by a non-regular file"), Change::Recreate};
    }
    if (open.st_nlink > linksSeen) {
        linksSeen = open.st_nlink;
        return {QStringLiteral("hard-linked (%1 links)").arg(open.st_nlink), Change::Note};
    }
    linksSeen = open.st_nlink;
    return {};
}

#else

// Windows keeps a file that is open without FILE_SHARE_DELETE, as QFile opens it, from being
// deleted or renamed, so only a link in place of the log at the start needs handling.
bool SecurityEventLog::adopt(int)
{
    return false;
}

QString SecurityEventLog::openAtPath()
{
    QString found;
    if (QFileInfo(path).isSymLink()) {
        found = QStringLiteral("symlink to ") + QFileInfo(path).symLinkTarget();
        if (!QFile::remove(path))
            return QString();
    }
    file.setFileName(path);
    // Unbuffered: each line goes to the system as one append write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QString();
    lineOpen = !endsWithLineBreak(path);
    return found;
}

bool SecurityEventLog::recreateAtPath()
{
    return false;
}

SecurityEventLog::Change SecurityEventLog::changeAtPath()
{
    return {};
}

#endif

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
    const Change change = changeAtPath();
    if (change.action != Change::None) {
#ifdef Q_OS_UNIX
        // A replacement that is a file is taken as the log (another instance may have put it back
        // already); anything else gives way to a new file. Should neither work, the lines still go
        // to the file that is open.
        bool moved = false;
        if (change.action == Change::Reopen) {
            const int descriptor = ::open(QFile::encodeName(path).constData(), openFlags);
            moved = descriptor >= 0 && adopt(descriptor);
        }
        if (change.action == Change::Recreate || (change.action == Change::Reopen && !moved))
            recreateAtPath();
#endif
        writeLine(EventType::SecurityLogTampered, change.found);
    }
    writeLine(type, detail);
}

void SecurityEventLog::writeLine(EventType type, const QString &detail)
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
