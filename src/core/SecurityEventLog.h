#pragma once

#include "core/EventType.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// Append-only audit trail: one compact JSON object per line, written whole or not at all, before
// logEvent returns; a line always starts on a line of its own.
class SecurityEventLog
{
public:
    explicit SecurityEventLog(const QString &candidateId);
    ~SecurityEventLog();

    SecurityEventLog(const SecurityEventLog &) = delete;
    SecurityEventLog &operator=(const SecurityEventLog &) = delete;

    void logEvent(EventType type, const QString &detail = QString());

    bool isOpen() const { return file.isOpen(); }
    QString fileName() const { return file.fileName(); }

    // The serialised object, without the line ending.
    static QByteArray formatLine(const QString &candidateId, const QString &type, const QString &detail,
                                 const QDateTime &utc);
    static QString defaultPath();

private:
    static bool endsWithLineBreak(const QString &path);

    QString candidateId;
    QFile file;
    bool lineOpen = false;
};
