// The session's state as the supervisor keeps it between processes: what is written reads back
// the same, and a file that is not exactly such a record, or not private to this user, is refused.
#include "core/SessionState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both locks are set and the reason is filled in because a record with a lock but no reason is
// refused. The values double as search text: the rows below look for exact fragments such as
// "focusLostCount":5, so a value changed here must be changed there too.
SessionState sample()
{
    SessionState state;
    state.candidateId = QStringLiteral("cand-7");
    // The 250 ms make the round trip fail if fractions of a second are dropped, and UTC gives the
    // trailing Z: the record holds 2026-03-04T09:15:30.250Z, the text the "start not a time" row
    // replaces.
    state.sessionStartedAt = QDateTime(QDate(2026, 3, 4), QTime(9, 15, 30, 250), Qt::UTC);
    state.urlAtStart = QStringLiteral("https://tracker.example/");
    state.pomodoroWorkIntervals = 2;
    state.pomodoroBreakIntervals = 1;
    state.focusLostCount = 5;
    state.sessionLocked = true;
    state.lockReason = QStringLiteral("Restricted application running: remote-pilot");
    state.examLocked = true;
    state.examLockOverridden = true;
    state.proctorCodeFailures = 3;
    return state;
}

// Holds for mode 0600 exactly: owner read and write, no execute bit, nothing for group or others.
// It tests single flags because Qt also reports separate flags for the current user, so comparing
// the whole value with the two owner flags would fail.
bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    return !(permissions & others) && (permissions & QFileDevice::ReadOwner) &&
           (permissions & QFileDevice::WriteOwner) && !(permissions & QFileDevice::ExeOwner);
}

// Damages a good record by swapping text in its serialized form. `from` must match the compact
// output to the letter, without spaces; the assertion stops a stale fragment from passing the
// record on unchanged.
QByteArray replaced(const QByteArray &from, const QByteArray &to)
{
    QByteArray bytes = sessionstate::serialize(sample());
    Q_ASSERT(bytes.contains(from));
    return bytes.replace(from, to);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test: it fills the table from which its namesake is run once per row.
class SessionStateTest : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void refusedContent_data();
    void refusedContent();
    void fileIsPrivateAndReplacedWhole();
    void refusedFiles_data();
    void refusedFiles();
};

void SessionStateTest::roundTrip()
{
    const SessionState state = sample();
    QString error;
    const std::optional<SessionState> back = sessionstate::parse(sessionstate::serialize(state), &error);
    // Must come before the comparison: a failed QVERIFY2 returns from the test, so the empty
    // optional is not dereferenced.
    QVERIFY2(back, qPrintable(error));
    QVERIFY(*back == state);

    // Not started yet: the record the supervisor makes before the first start.
    SessionState fresh;
    // Even a record with nothing started needs its candidate, since parse refuses an empty one.
    fresh.candidateId = QStringLiteral("cand-7");
    const std::optional<SessionState> freshBack = sessionstate::parse(sessionstate::serialize(fresh), &error);
    QVERIFY2(freshBack, qPrintable(error));
    QVERIFY(!freshBack->sessionStartedAt.isValid());
    QVERIFY(*freshBack == fresh);
}

// Rows built with replaced() damage one thing in a record that otherwise parses, so the expected
// message can come only from that damage. The messages are compared whole, which makes their
// wording part of what is tested.
void SessionStateTest::refusedContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("cut short") << sessionstate::serialize(sample()).left(40) << "not a JSON object";
    QTest::newRow("array") << QByteArray("[]") << "not a JSON object";
    QTest::newRow("unknown key") << replaced("{", "{\"unlocked\":true,") << "unknown key \"unlocked\"";
    // The trailing comma is removed with the key. Left behind, it would make the text invalid JSON
    // and the refusal would be "not a JSON object" instead.
    QTest::newRow("missing key") << replaced("\"examLocked\":true,", "") << "\"examLocked\" is missing";
    QTest::newRow("other version") << replaced("\"version\":1", "\"version\":2") << "unknown version";
    // QJsonValue::toBool() gives false for a value that is not a boolean, so a lenient reader
    // would turn this lock into "not locked". The type has to be checked before the value is
    // taken.
    QTest::newRow("lock as a string") << replaced("\"sessionLocked\":true", "\"sessionLocked\":\"no\"")
                                      << "\"sessionLocked\" is not true or false";
    QTest::newRow("override as a number")
        << replaced("\"examLockOverridden\":true", "\"examLockOverridden\":1")
        << "\"examLockOverridden\" is not true or false";
    QTest::newRow("negative code failures")
        << replaced("\"proctorCodeFailures\":3", "\"proctorCodeFailures\":-1")
        << "\"proctorCodeFailures\" is not a count";
    QTest::newRow("code failures missing")
        << replaced("\"proctorCodeFailures\":3,", "") << "\"proctorCodeFailures\" is missing";
    QTest::newRow("negative count") << replaced("\"focusLostCount\":5", "\"focusLostCount\":-5")
                                    << "\"focusLostCount\" is not a count";
    QTest::newRow("fractional count")
        << replaced("\"focusLostCount\":5", "\"focusLostCount\":5.5") << "\"focusLostCount\" is not a count";
    // A whole number, but far above 2147483647, the largest a 32-bit int holds; it has to be
    // refused rather than wrapped or read as zero.
    QTest::newRow("huge count") << replaced("\"focusLostCount\":5", "\"focusLostCount\":1e12")
                                << "\"focusLostCount\" is not a count";
    QTest::newRow("start not a time")
        << replaced("\"startedAt\":\"2026-03-04T09:15:30.250Z\"", "\"startedAt\":\"yesterday\"")
        << "\"startedAt\" is not a time";
    QTest::newRow("empty candidate") << replaced("\"candidateId\":\"cand-7\"", "\"candidateId\":\"\"")
                                     << "\"candidateId\" is empty";
    QTest::newRow("lock without its reason")
        << replaced("\"lockReason\":\"Restricted application running: remote-pilot\"", "\"lockReason\":\"\"")
        << "a lock needs its reason, and only a lock has one";
    // The filler goes inside the URL's quotes, so the JSON stays well formed and only its size is
    // wrong. The message follows maxFileBytes, but the 20000 bytes do not: a limit raised beyond
    // them needs more filler.
    QTest::newRow("oversized") << replaced("\"urlAtStart\":\"", "\"urlAtStart\":\"" + QByteArray(20000, 'a'))
                               << QString("more than %1 bytes").arg(sessionstate::maxFileBytes);
}

void SessionStateTest::refusedContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString said;
    QVERIFY(!sessionstate::parse(bytes, &said));
    QCOMPARE(said, error);
}

// Takes one file through its life: created, read, replaced, read again, removed. XDG_RUNTIME_DIR
// must be set, because the created path is expected directly under that prefix.
void SessionStateTest::fileIsPrivateAndReplacedWhole()
{
    SessionState fresh;
    fresh.candidateId = QStringLiteral("cand-7");
    QString error;
    const QString path = sessionstate::createFile(fresh, &error).value_or(QString());
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')));
    QVERIFY(ownerOnly(path));
    std::optional<SessionState> read = sessionstate::readFile(path, &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(*read == fresh);

    QVERIFY2(sessionstate::writeFile(path, sample(), &error), qPrintable(error));
    // Checked a second time because a replacement can bring permissions of its own instead of
    // keeping those of the file it replaces.
    QVERIFY(ownerOnly(path));
    read = sessionstate::readFile(path, &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(*read == sample());
    // Nothing of the replacement is left beside it.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(path).fileName()});
    // Removed before the second file is made, so that a different name cannot come merely from the
    // first still being in place.
    QVERIFY(QFile::remove(path));
    // A second path never reuses the first's name.
    const QString second = sessionstate::createFile(fresh, &error).value_or(QString());
    QVERIFY(!second.isEmpty() && second != path);
    QVERIFY(QFile::remove(second));
}

// The %1 stays open here because the path exists only once the test has made its temporary
// directory; refusedFiles() fills it in.
void SessionStateTest::refusedFiles_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<QString>("error");
    const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTest::newRow("readable by the group")
        << (owner | int(QFileDevice::ReadGroup)) << false << "%1 is open to other users";
    QTest::newRow("writable by others")
        << (owner | int(QFileDevice::WriteOther)) << false << "%1 is open to other users";
    // The target has owner-only permissions, so the link is the one thing left to refuse.
    QTest::newRow("a link to a private file") << owner << true << "%1 is not a file";
}

void SessionStateTest::refusedFiles()
{
    QFETCH(int, permissions);
    QFETCH(bool, symlink);
    QFETCH(QString, error);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString target = directory.filePath(QStringLiteral("state.json"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(sessionstate::serialize(sample()));
    file.close();
    // Set explicitly because a newly created file gets its mode from the process's umask, which
    // differs between machines.
    QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(permissions)));
    QString path = target;
    if (symlink) {
        path = directory.filePath(QStringLiteral("link.json"));
        QVERIFY(QFile::link(target, path));
    }
    QString said;
    QVERIFY(!sessionstate::readFile(path, &said));
    // The message names the path that was asked for: for the link row that is link.json, not the
    // state.json it points to.
    QCOMPARE(said, error.arg(path));
    // The record itself was good: the refusal is the file's.
    QVERIFY(sessionstate::parse(sessionstate::serialize(sample()), nullptr));
}

QTEST_GUILESS_MAIN(SessionStateTest)
#include "tst_sessionstate.moc"
