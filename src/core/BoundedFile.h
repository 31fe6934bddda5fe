#pragma once

#include <QByteArray>
#include <QString>

// Files the program takes as input (its configuration and the files it names) are read whole, and
// only when they are regular files of a bounded size: a FIFO would hold the start for good, and a
// device such as /dev/zero would never end.
inline constexpr qint64 maxInputFileBytes = 1024 * 1024;

struct BoundedRead
{
    enum Status
    {
        Ok,
        CannotOpen,
        NotRegular,
        TooLarge
    };
    Status status = CannotOpen;
    QByteArray bytes;
};

BoundedRead readRegularFile(const QString &path, qint64 maxBytes = maxInputFileBytes);

// "<What> is not a regular file: <path>" or "<What> is larger than 1 MiB: <path>" for those two
// refusals, `cannotOpen` for the third, empty for a read that worked. `what` starts the sentence.
QString boundedReadError(const BoundedRead &read, const QString &what, const QString &cannotOpen,
                         const QString &path);
