/*
 * Reads a whole file into memory under a size limit and reports a refusal as a status, not as an
 * exception. The result starts out as CannotOpen, so an early return that sets nothing else means
 * just that, and bytes are filled in only on success. On Unix the checks run on the path and again
 * on the open descriptor, since the path may name something else by then; other platforms go
 * through QFileInfo and QFile.
 */
#include "core/BoundedFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

BoundedRead readRegularFile(const QString &path, qint64 maxBytes)
{
    BoundedRead result;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0)
        return result;
    // Judged before opening, so not even a device's open runs; and again on what was opened.
    if (!S_ISREG(status.st_mode)) {
        result.status = BoundedRead::NotRegular;
        return result;
    }
    // O_NONBLOCK keeps open() from waiting for a writer if a FIFO has taken the path's place since
    // stat().
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return result;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        result.status = BoundedRead::NotRegular;
        return result;
    }
    if (status.st_size > maxBytes) {
        ::close(descriptor);
        result.status = BoundedRead::TooLarge;
        return result;
    }
    // One byte more than allowed tells a file that grew after the size was taken.
    QByteArray bytes(maxBytes + 1, Qt::Uninitialized);
    qint64 total = 0;
    // One read() may deliver less than asked for, so the loop goes on until end of file or a full
    // buffer. A signal that interrupts the call just repeats it.
    while (total < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(descriptor);
            return result;
        }
        if (got == 0)
            break;
        total += got;
    }
    ::close(descriptor);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return result;
    if (!info.isFile()) {
        result.status = BoundedRead::NotRegular;
        return result;
    }
    if (info.size() > maxBytes) {
        result.status = BoundedRead::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QByteArray bytes = file.read(maxBytes + 1);
    const qint64 total = bytes.size();
#endif
    // With a limit of 100 the buffer holds 101 bytes: a total of 100 passes, and 101 means too
    // large.
    if (total > maxBytes) {
        result.status = BoundedRead::TooLarge;
        return result;
    }
    // Cuts off the tail of the buffer that no read has filled.
    bytes.truncate(total);
    result.status = BoundedRead::Ok;
    result.bytes = std::move(bytes);
    return result;
}

QString boundedReadError(const BoundedRead &read, const QString &what, const QString &cannotOpen,
                         const QString &path)
{
    switch (read.status) {
    case BoundedRead::Ok:
        return QString();
    case BoundedRead::CannotOpen:
        return cannotOpen;
    case BoundedRead::NotRegular:
        return QStringLiteral("%1 is not a regular file: %2").arg(what, path);
    case BoundedRead::TooLarge:
        return QStringLiteral("%1 is larger than 1 MiB: %2").arg(what, path);
    }
    return cannotOpen;
}
