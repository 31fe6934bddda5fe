#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What a session is, apart from its process: the supervisor keeps it in a file across restarts,
// so a restarted session resumes the same session instead of a fresh, unlocked one.
struct SessionState
{
    QString candidateId;
    // Invalid until the session has started.
    QDateTime sessionStartedAt;
    QString urlAtStart;
    int pomodoroWorkIntervals = 0;
    int pomodoroBreakIntervals = 0;
    int focusLostCount = 0;
    bool sessionLocked = false;
    QString lockReason;
    bool examLocked = false;
    // The proctor's code lifted the exam lock: no answer of the tracker locks it again.
    bool examLockOverridden = false;
    // Wrong proctor codes so far: a restart must not shorten the wait they impose.
    int proctorCodeFailures = 0;
    bool sessionEnded = false;

    bool operator==(const SessionState &other) const;
};

namespace sessionstate {

// The variable that tells the session child where its state is kept.
inline constexpr char fileVariable[] = "VELTRANA_SESSION_STATE";
// Far above any real record; a bigger file is not ours.
inline constexpr qint64 maxFileBytes = 16 * 1024;

QByteArray serialize(const SessionState &state);
// Strict: a JSON object with exactly the known keys, each of its type and in range. `error` says
// what is wrong otherwise.
std::optional<SessionState> parse(const QByteArray &bytes, QString *error);

// A private path in the runtime directory (XDG_RUNTIME_DIR, else Qt's private fallback), made
// afresh (0600) with `initial` in it; nothing, and `error`, when that fails.
std::optional<QString> createFile(const SessionState &initial, QString *error);
// Replaces the file's content at once (temporary file, flushed to disk, renamed over it), so a
// process killed at any moment leaves the old record or the new one.
bool writeFile(const QString &path, const SessionState &state, QString *error);
// Refuses a file that is not a regular file of this user readable by nobody else, or too big,
// before it parses it.
std::optional<SessionState> readFile(const QString &path, QString *error);

} // namespace sessionstate
