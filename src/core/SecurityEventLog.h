#pragma once

#include "core/EventType.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// Append-only audit trail: one compact JSON object per line, written whole or not at all, before
// logEvent returns; a line always starts on a line of its own. The log is never written through
// a symbolic link, and a file that stops being the one at the path (deleted, replaced, linked) is
// put back at the path, with "security_log_tampered" saying what was found there.
class SecurityEventLog
{
public:
    // An empty `path` is defaultPath().
    explicit SecurityEventLog(const QString &candidateId, const QString &path = QString());
    ~SecurityEventLog();

    SecurityEventLog(const SecurityEventLog &) = delete;
    SecurityEventLog &operator=(const SecurityEventLog &) = delete;

    void logEvent(EventType type, const QString &detail = QString());

    bool isOpen() const { return file.isOpen(); }
    QString fileName() const { return path; }

    // The serialised object, without the line ending.
    static QByteArray formatLine(const QString &candidateId, const QString &type, const QString &detail,
                                 const QDateTime &utc);
    static QString defaultPath();
    // Where the log of a session with this `securityLogPath` goes: defaultPath() when it is empty,
    // else the path with every "%u" replaced by the account the program runs as.
    static QString pathFor(const QString &configuredPath);
    // "%u" becomes `account`, "%%" a single "%"; anything else is kept as written.
    static QString expandAccountName(const QString &configuredPath, const QString &account);
    // The name of the account the program runs as, from the system's account database (never
    // the environment); empty when it has none.
    static QString accountName();

private:
    // What has taken the place of the open file at the path, empty while it is still there.
    struct Change
    {
        QString found;
        enum Action
        {
            None,
            Reopen,
            Recreate,
            Note
        } action = None;
    };
    Change changeAtPath();
    bool adopt(int descriptor);
    QString openAtPath();
    bool recreateAtPath();
    void writeLine(EventType type, const QString &detail);
    static bool endsWithLineBreak(const QString &path);

    QString candidateId;
    QString path;
    QFile file;
    bool lineOpen = false;
    unsigned long long linksSeen = 1;
};
