/*
 * Turns a session's record into compact JSON and back, and keeps it in a file private to its user.
 * createFile reserves a fresh name and hands over to writeFile, which serializes the state and
 * swaps it in by rename. On the way back, readFile checks the file itself before it passes the
 * bytes to parse, which checks the key set, the version, the values and finally how the lock
 * fields agree. Failures travel up as false or an empty optional, with the text in `error`, which
 * may be null.
 */
#include "core/SessionState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Covers the whole struct: a field added there must be added here too, or records that differ only
// in it compare equal. Start times compare as instants, so 12:00 at +02:00 equals 10:00 UTC, and a
// record read back in UTC still matches its source.
bool SessionState::operator==(const SessionState &other) const
{
    return candidateId == other.candidateId && sessionStartedAt == other.sessionStartedAt &&
           urlAtStart == other.urlAtStart && pomodoroWorkIntervals == other.pomodoroWorkIntervals &&
           pomodoroBreakIntervals == other.pomodoroBreakIntervals && focusLostCount == other.focusLostCount &&
           sessionLocked == other.sessionLocked && lockReason == other.lockReason &&
           examLocked == other.examLocked && examLockOverridden == other.examLockOverridden &&
           proctorCodeFailures == other.proctorCodeFailures && sessionEnded == other.sessionEnded;
}

namespace sessionstate {

namespace {

// Written by serialize and demanded exactly by parse, so raising it makes parse refuse the records
// already on disk.
constexpr int formatVersion = 1;
// A count no session reaches; anything above is not a record of ours.
constexpr qint64 maxCount = 1000000;

// The key names are the file format, shared by serialize and parse. A new key has to go into
// serialize, into parse's `known` list and into its reads; with one of them left out, parse
// refuses the record or drops the value. Renaming a key makes existing files fail as having an
// unknown one.
const QString keyVersion = QStringLiteral("version");
const QString keyCandidate = QStringLiteral("candidateId");
const QString keyStartedAt = QStringLiteral("startedAt");
const QString keyUrlAtStart = QStringLiteral("urlAtStart");
const QString keyWork = QStringLiteral("pomodoroWorkIntervals");
const QString keyBreak = QStringLiteral("pomodoroBreakIntervals");
const QString keyFocusLost = QStringLiteral("focusLostCount");
const QString keyLocked = QStringLiteral("sessionLocked");
const QString keyLockReason = QStringLiteral("lockReason");
const QString keyExamLocked = QStringLiteral("examLocked");
const QString keyExamOverridden = QStringLiteral("examLockOverridden");
const QString keyProctorFailures = QStringLiteral("proctorCodeFailures");
const QString keyEnded = QStringLiteral("sessionEnded");

// Returns false in every case, so a bool function can report and leave in one statement. Functions
// that return an optional call it for the text alone and return nullopt themselves.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// JSON has one number type, so whole numbers are told by a round trip: 2.5 has no exact integer,
// toInteger falls back to 0 and the comparison fails, while 3.0 passes as 3. The upper bound,
// itself still accepted, also keeps the cast to int from losing anything. `out` is left alone on
// failure.
bool readCount(const QJsonObject &object, const QString &key, int *out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || value.toDouble() != double(value.toInteger()) || value.toInteger() < 0 ||
        value.toInteger() > maxCount)
        return fail(error, QStringLiteral("\"%1\" is not a count").arg(key));
    *out = int(value.toInteger());
    return true;
}

bool readBool(const QJsonObject &object, const QString &key, bool *out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return fail(error, QStringLiteral("\"%1\" is not true or false").arg(key));
    *out = value.toBool();
    return true;
}

// An empty string passes; a key that needs text is checked by the caller, as parse does for the
// candidate.
bool readString(const QJsonObject &object, const QString &key, QString *out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return fail(error, QStringLiteral("\"%1\" is not a string").arg(key));
    *out = value.toString();
    return true;
}

} // namespace

// Checks nothing: a state with an empty candidateId, or whose lock and reason disagree, is written
// all the same but refused by parse. Callers have to keep those rules for the record to be
// readable again.
QByteArray serialize(const SessionState &state)
{
    QJsonObject object;
    object.insert(keyVersion, formatVersion);
    object.insert(keyCandidate, state.candidateId);
    // A session not yet started gets an explicit null, since parse insists on the key being there.
    // A valid time is stored in UTC with milliseconds: 12:00:00.250 at +02:00 ends in
    // 10:00:00.250Z.
    object.insert(keyStartedAt, state.sessionStartedAt.isValid()
                                    ? QJsonValue(state.sessionStartedAt.toUTC().toString(Qt::ISODateWithMs))
                                    : QJsonValue(QJsonValue::Null));
    object.insert(keyUrlAtStart, state.urlAtStart);
    object.insert(keyWork, state.pomodoroWorkIntervals);
    object.insert(keyBreak, state.pomodoroBreakIntervals);
    object.insert(keyFocusLost, state.focusLostCount);
    object.insert(keyLocked, state.sessionLocked);
    object.insert(keyLockReason, state.lockReason);
    object.insert(keyExamLocked, state.examLocked);
    object.insert(keyExamOverridden, state.examLockOverridden);
    object.insert(keyProctorFailures, state.proctorCodeFailures);
    object.insert(keyEnded, state.sessionEnded);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SessionState> parse(const QByteArray &bytes, QString *error)
{
    // Comes before the JSON parser sees anything, and also catches the one byte too many that
    // readFile lets through on purpose.
    if (bytes.size() > maxFileBytes) {
        fail(error, QStringLiteral("more than %1 bytes").arg(maxFileBytes));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Empty input is a parse error as well, so it ends up here and is merely given a clearer text.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(error, bytes.isEmpty() ? QStringLiteral("empty") : QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Used in both directions: the first loop refuses keys outside the list, the second refuses
    // gaps. After both, the object has exactly these keys, and the reads below can only fail on a
    // value.
    static const QStringList known = {keyVersion,    keyCandidate,  keyStartedAt,      keyUrlAtStart,
                                      keyWork,       keyBreak,      keyFocusLost,      keyLocked,
                                      keyLockReason, keyExamLocked, keyExamOverridden, keyProctorFailures,
                                      keyEnded};
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            fail(error, QStringLiteral("unknown key \"%1\"").arg(it.key()));
            return std::nullopt;
        }
    }
    for (const QString &key : known) {
        if (!object.contains(key)) {
            fail(error, QStringLiteral("\"%1\" is missing").arg(key));
            return std::nullopt;
        }
    }
    const QJsonValue version = object.value(keyVersion);
    // Compared as a double, so 1.0 is accepted, while 1.5 and the string "1" are not.
    if (!version.isDouble() || version.toDouble() != formatVersion) {
        fail(error, QStringLiteral("unknown version"));
        return std::nullopt;
    }

    SessionState state;
    if (!readString(object, keyCandidate, &state.candidateId, error))
        return std::nullopt;
    if (state.candidateId.isEmpty()) {
        fail(error, QStringLiteral("\"%1\" is empty").arg(keyCandidate));
        return std::nullopt;
    }
    const QJsonValue startedAt = object.value(keyStartedAt);
    // Null leaves the time invalid, the counterpart of what serialize writes before the start. Any
    // other type than a string yields an empty text, which is no valid time either.
    if (!startedAt.isNull()) {
        state.sessionStartedAt = QDateTime::fromString(startedAt.toString(), Qt::ISODateWithMs);
        if (!startedAt.isString() || !state.sessionStartedAt.isValid()) {
            fail(error, QStringLiteral("\"%1\" is not a time").arg(keyStartedAt));
            return std::nullopt;
        }
    }
    // The chain stops at the first bad value, so `error` names that key and is not overwritten by
    // a later one. The half-filled state is thrown away.
    if (!readString(object, keyUrlAtStart, &state.urlAtStart, error) ||
        !readCount(object, keyWork, &state.pomodoroWorkIntervals, error) ||
        !readCount(object, keyBreak, &state.pomodoroBreakIntervals, error) ||
        !readCount(object, keyFocusLost, &state.focusLostCount, error) ||
        !readBool(object, keyLocked, &state.sessionLocked, error) ||
        !readString(object, keyLockReason, &state.lockReason, error) ||
        !readBool(object, keyExamLocked, &state.examLocked, error) ||
        !readBool(object, keyExamOverridden, &state.examLockOverridden, error) ||
        !readCount(object, keyProctorFailures, &state.proctorCodeFailures, error) ||
        !readBool(object, keyEnded, &state.sessionEnded, error))
        return std::nullopt;
    // Equality marks the two bad cases: locked with an empty reason is true == true, and unlocked
    // with a reason is false == false.
    if (state.sessionLocked == state.lockReason.isEmpty()) {
        fail(error, QStringLiteral("a lock needs its reason, and only a lock has one"));
        return std::nullopt;
    }
    return state;
}

std::optional<QString> createFile(const SessionState &initial, QString *error)
{
    // Qt makes the runtime directory private (0700) when it has to fall back to its own.
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        fail(error, QStringLiteral("no runtime directory"));
        return std::nullopt;
    }
    const QString path = QDir(directory).filePath(
        QStringLiteral("veltrana-session-%1.json").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QFile file(path);
    // NewOnly makes the open fail if the name is already taken, so no existing file is reused. The
    // permissions are given at creation, which leaves no moment when the file is open to others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    file.close();
    // The file is still empty here. If the first record can't be written, the placeholder is
    // removed, as readFile would only refuse it.
    if (!writeFile(path, initial, error)) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

// The path keeps its old content until commit renames the temporary file over it. A return before
// that drops the temporary file and leaves the old record in place.
bool writeFile(const QString &path, const SessionState &state, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = serialize(state);
    // The flush hands Qt's buffer to the system; without it the fsync below could miss bytes still
    // held in the process.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
#ifdef Q_OS_UNIX
    // On disk before the rename makes it the record.
    if (::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return fail(error, QStringLiteral("%1: not written to disk").arg(path));
    }
#endif
    // The temporary file takes the permissions of the file it replaces, which we made 0600.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit())
        return fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    return true;
}

std::optional<SessionState> readFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // isFile follows links and is true for a link to a regular file, so links have to be asked
    // about separately.
    if (info.isSymLink() || !info.isFile()) {
        fail(error, QStringLiteral("%1 is not a file").arg(path));
        return std::nullopt;
    }
#ifdef Q_OS_UNIX
    if (info.ownerId() != uint(::getuid())) {
        fail(error, QStringLiteral("%1 belongs to another user").arg(path));
        return std::nullopt;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // One bit for group or others is enough to refuse: 0640 fails, 0600 passes.
    if (info.permissions() & others) {
        fail(error, QStringLiteral("%1 is open to other users").arg(path));
        return std::nullopt;
    }
#endif
    if (info.size() > maxFileBytes) {
        fail(error, QStringLiteral("%1 has more than %2 bytes").arg(path).arg(maxFileBytes));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // Kept apart from `error`, so the path can be put before parse's text and a null `error` still
    // works.
    QString why;
    // Asks for one byte over the limit: a file that has grown since the size check gives 16385
    // bytes, which parse refuses, instead of being cut silently at 16384.
    std::optional<SessionState> state = parse(file.read(maxFileBytes + 1), &why);
    if (!state)
        fail(error, QStringLiteral("%1: %2").arg(path, why));
    return state;
}

} // namespace sessionstate
