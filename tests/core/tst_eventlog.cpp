/*
 * Writes events through SecurityEventLog to real files, disturbs those files in various ways, and
 * reads the lines back to check that none is damaged, misplaced or lost without cause. init()
 * removes the default log before a test or row, and logLines() with typeOf() turns what is on disk
 * into a list of event types, in which a damaged line appears as a visible marker. The tests share
 * the home directory, the default path and XDG_DATA_HOME, which two of them change and put back.
 * The program is also its own helper: started with VELTRANA_LOG_WRITER set, main() only writes
 * events, and the test for concurrent writers starts two such copies.
 */
#include "core/SecurityEventLog.h"
#include "FileSizeLimit.h"
#include "ManualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A missing or unreadable log reads as empty, so a test that expects content fails on the
// comparison.
QByteArray logBytes()
{
    QFile file(SecurityEventLog::defaultPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Of one length, so the room the rows leave decides alone how many fit.
const EventType fullDiskTypes[] = {EventType::FileChooserBlocked, EventType::FocusSessionPosted,
                                   EventType::SecureSessionEnded};

// A line counts as whole only if it parses as a JSON object with exactly four members. Otherwise
// the line itself is returned inside a marker, so the comparison of type lists fails and shows the
// damage.
QString typeOf(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || document.object().size() != 4)
        return QStringLiteral("<not a whole line: %1>").arg(QString::fromUtf8(line));
    return document.object().value(QStringLiteral("type")).toString();
}

int countOf(const QList<QByteArray> &lines, const QString &type);

// A file that ends in a line break splits into one piece too many: "a\nb\n" gives a, b and an
// empty piece, which is dropped. Only that last piece goes, so a blank line in the middle or an
// unterminated tail stays visible to the caller.
QList<QByteArray> logLines()
{
    QFile file(SecurityEventLog::defaultPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int countOf(const QList<QByteArray> &lines, const QString &type)
{
    int count = 0;
    // The comparison adds 0 or 1. A damaged line gives typeOf()'s marker and so is not counted
    // under an event name.
    for (const QByteArray &line : lines)
        count += typeOf(line) == type;
    return count;
}

} // namespace

class EventLogTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each row of a table, so exact line
    // counts such as 1, 3 or 600 can be expected. If an earlier row left a link at the path, the
    // link is removed and not its target.
    void init();
    void lineFormat_data();
    void lineFormat();
    void eventTypeNames();
    void timestampIsUtcWithMilliseconds();
    void stampsFollowTheInstalledClock();
    void appendsAcrossSessions();
    void pathUnderAppData();
    void unwritableLocationIsSilent();
    void concurrentWritersNeverInterleave();
    void fullDiskKeepsWholeLines_data();
    void fullDiskKeepsWholeLines();
    void unterminatedTailIsNotContinued_data();
    void unterminatedTailIsNotContinued();
    void changedLogIsPutBack_data();
    void changedLogIsPutBack();
    void linkAtTheStartIsNotFollowed_data();
    void linkAtTheStartIsNotFollowed();
    void namedPathWinsOverTheEnvironment();
    void anotherAccountsFileIsNotUsed_data();
    void anotherAccountsFileIsNotUsed();
    void accountNameExpansion_data();
    void accountNameExpansion();
};

void EventLogTest::init()
{
    QFile::remove(SecurityEventLog::defaultPath());
}

// The expected bytes have their keys in alphabetical order because QJsonObject keeps them sorted,
// whatever order they were inserted in.
void EventLogTest::lineFormat_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty detail")
        << QStringLiteral("close_blocked") << QString()
        << QByteArray(
               R"({"candidateId":"c-1","detail":"","timestamp":"2025-03-01T08:15:30.250Z","type":"close_blocked"})");
    QTest::newRow("url detail")
        << QStringLiteral("navigation_blocked") << QStringLiteral("https://evil.test/a?b=c")
        << QByteArray(
               R"({"candidateId":"c-1","detail":"https://evil.test/a?b=c","timestamp":"2025-03-01T08:15:30.250Z","type":"navigation_blocked"})");
    // In the raw string the \n and \r are two characters each, a backslash and a letter. The real
    // line breaks in the detail must reach the file escaped like that, or one event would cover
    // several lines.
    QTest::newRow("quotes, backslash, line breaks")
        << QStringLiteral("x") << QStringLiteral("a\"b\\c\nd\re")
        << QByteArray(
               R"({"candidateId":"c-1","detail":"a\"b\\c\nd\re","timestamp":"2025-03-01T08:15:30.250Z","type":"x"})");
    QTest::newRow("unicode")
        << QStringLiteral("x") << QStringLiteral("Größe ✓")
        << QByteArray("{\"candidateId\":\"c-1\",\"detail\":\"Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x9c\x93\",\"timestamp\":\"2025-03-01T08:15:30.250Z\",\"type\":\"x\"}");
}

void EventLogTest::lineFormat()
{
    QFETCH(QString, type);
    QFETCH(QString, detail);
    QFETCH(QByteArray, expected);
    // A fixed moment is passed in so that the whole line can be compared byte for byte; its 250
    // milliseconds appear as .250Z.
    const QDateTime when(QDate(2025, 3, 1), QTime(8, 15, 30, 250), Qt::UTC);
    const QByteArray line = SecurityEventLog::formatLine(QStringLiteral("c-1"), type, detail, when);
    QCOMPARE(line, expected);
    // The line comes back without a terminator. Whoever writes it adds the line break, as the
    // tests here do when they write a line by hand.
    QVERIFY(!line.contains('\n'));
}

// Operators filter on these names: each is distinct, lower snake case, and none is left blank.
void EventLogTest::eventTypeNames()
{
    // The loop turns the numbers from 0 to eventTypeCount - 1 into event types, so the enumeration
    // has to be contiguous and the count kept in step with it. The pattern wants at least two
    // words: focus_lost passes, focus or focus_ does not.
    QSet<QString> seen;
    for (std::size_t i = 0; i < eventTypeCount; ++i) {
        const QString name = eventTypeName(EventType(i));
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z]+(_[a-z]+)+$")).match(name).hasMatch(),
                 qPrintable(name));
        QVERIFY2(!seen.contains(name), qPrintable(name));
        seen.insert(name);
    }
    // The loop would accept a renamed event as long as the new name had the right form. These
    // names are written out so that renaming one of them fails.
    QCOMPARE(eventTypeName(EventType::SecureSessionStarted), QStringLiteral("secure_session_started"));
    QCOMPARE(eventTypeName(EventType::UpdateInstallLaunchFailed),
             QStringLiteral("update_install_launch_failed"));
    QCOMPARE(eventTypeName(EventType::SupervisorLost), QStringLiteral("supervisor_lost"));
    QCOMPARE(eventTypeName(EventType::SessionUnresponsive), QStringLiteral("session_unresponsive"));
    QCOMPARE(eventTypeName(EventType::RendererSandboxDisabled), QStringLiteral("renderer_sandbox_disabled"));
    QCOMPARE(eventTypeName(EventType::RequestBlocked), QStringLiteral("request_blocked"));
    QCOMPARE(eventTypeName(EventType::ClipboardBlocked), QStringLiteral("clipboard_blocked"));
    QCOMPARE(eventTypeName(EventType::ClipboardIsolationUnavailable),
             QStringLiteral("clipboard_isolation_unavailable"));
    QCOMPARE(eventTypeName(EventType::WindowDestroyed), QStringLiteral("window_destroyed"));
    QCOMPARE(eventTypeName(EventType::ForeignWindowRaised), QStringLiteral("foreign_window_raised"));
    QCOMPARE(eventTypeName(EventType::SecurityLogTampered), QStringLiteral("security_log_tampered"));
    QCOMPARE(eventTypeName(EventType::SessionTerminatedDuringExam),
             QStringLiteral("session_terminated_during_exam"));
    QCOMPARE(eventTypeName(EventType::SessionEndRefused), QStringLiteral("session_end_refused"));
    QCOMPARE(eventTypeName(EventType::ExamStatusUnavailable), QStringLiteral("exam_status_unavailable"));
    QCOMPARE(eventTypeName(EventType::ExamStatusRestored), QStringLiteral("exam_status_restored"));
    QCOMPARE(eventTypeName(EventType::ExamLockOverridden), QStringLiteral("exam_lock_overridden"));
    QCOMPARE(eventTypeName(EventType::ProctorCodeRejected), QStringLiteral("proctor_code_rejected"));
    QCOMPARE(eventTypeName(EventType::DisplayPlatformSelected), QStringLiteral("display_platform_selected"));
}

void EventLogTest::timestampIsUtcWithMilliseconds()
{
    {
        SecurityEventLog log(QStringLiteral("cand"));
        QVERIFY(log.isOpen());
        log.logEvent(EventType::SecureSessionStarted);
        // Flushed before the call returns: readable while the log is still open.
        QCOMPARE(logLines().size(), 1);
    }
    const QJsonObject object = QJsonDocument::fromJson(logLines().first()).object();
    // The keys come back sorted, so comparing the lists also proves that there is no fifth member.
    QCOMPARE(object.keys(), (QStringList{QStringLiteral("candidateId"), QStringLiteral("detail"),
                                         QStringLiteral("timestamp"), QStringLiteral("type")}));
    const QString timestamp = object.value(QStringLiteral("timestamp")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                 .match(timestamp)
                 .hasMatch(),
             qPrintable(timestamp));
    // A minute of tolerance allows for a slow machine. Local time with a Z put after it would
    // still be caught wherever the zone differs from UTC, as it would be off by the zone's offset.
    const QDateTime parsed = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
    QVERIFY(qAbs(parsed.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
}

// A clock built inside another's lifetime hands time back to the outer one when it ends,
// whichever order they go in.
void EventLogTest::stampsFollowTheInstalledClock()
{
    const QDateTime outerStart(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    const QDateTime innerStart(QDate(2030, 7, 4), QTime(12, 30), Qt::UTC);
    // The log exists before any of the clocks and outlives them all, so the time source has to be
    // looked up for each event and not when the log is built.
    SecurityEventLog log(QStringLiteral("cand"));
    // Held by pointer so that it can be destroyed in the middle of the test, before a clock that
    // was created later.
    auto outer = std::make_unique<ManualClock>(outerStart);
    log.logEvent(EventType::FocusLost, QStringLiteral("outer"));
    {
        ManualClock inner(innerStart);
        // The inner clock starts at 12:30:00.000, so 1500 ms more give the 12:30:01.500 expected
        // for the second line.
        inner.advanceMs(1500);
        log.logEvent(EventType::FocusLost, QStringLiteral("inner"));
    }
    // The outer clock kept its own time while the inner one was in use. It goes on from
    // 08:00:00.000 and the third line reads 08:00:00.250.
    outer->advanceMs(250);
    log.logEvent(EventType::FocusLost, QStringLiteral("outer again"));
    // Replaced by a new clock while alive: the newer one stays in use after the older goes.
    auto second = std::make_unique<ManualClock>(innerStart);
    // The older clock goes first here. Its end must not take away the newer one, so the fourth
    // line still carries 2030-07-04T12:30:00.000Z.
    outer.reset();
    log.logEvent(EventType::FocusLost, QStringLiteral("second"));
    // With the last manual clock gone the system's time is back, and the fifth line can only be
    // checked against now.
    second.reset();
    log.logEvent(EventType::FocusLost, QStringLiteral("system"));

    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 5);
    auto stamp = [&](int index) {
        return QJsonDocument::fromJson(lines.at(index))
            .object()
            .value(QStringLiteral("timestamp"))
            .toString();
    };
    QCOMPARE(stamp(0), QStringLiteral("2026-03-01T08:00:00.000Z"));
    QCOMPARE(stamp(1), QStringLiteral("2030-07-04T12:30:01.500Z"));
    QCOMPARE(stamp(2), QStringLiteral("2026-03-01T08:00:00.250Z"));
    QCOMPARE(stamp(3), QStringLiteral("2030-07-04T12:30:00.000Z"));
    const QDateTime system = QDateTime::fromString(stamp(4), Qt::ISODateWithMs);
    QVERIFY(qAbs(system.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
}

void EventLogTest::appendsAcrossSessions()
{
    {
        SecurityEventLog first(QStringLiteral("a"));
        first.logEvent(EventType::FocusLost, QStringLiteral("1"));
    }
    {
        SecurityEventLog second(QStringLiteral("b"));
        second.logEvent(EventType::CloseBlocked);
        second.logEvent(EventType::DownloadBlocked);
    }
    // Three lines in all show that opening the second log kept what the first had written. The
    // candidate belongs to the log object and not to the file, so the first line still names a.
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("candidateId")).toString(),
             QStringLiteral("a"));
    QCOMPARE(QJsonDocument::fromJson(lines[2]).object().value(QStringLiteral("type")).toString(),
             QStringLiteral("download_blocked"));
}

void EventLogTest::pathUnderAppData()
{
    // Both names become directories in the default path, so they have to be set before it is asked
    // for. The expected .local/share part also needs XDG_DATA_HOME to be unset or to point there.
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    QCOMPARE(SecurityEventLog::defaultPath(),
             QDir::homePath() +
                 QStringLiteral("/.local/share/YourOrganization/Veltrana/logs/security-events.jsonl"));
}

void EventLogTest::unwritableLocationIsSilent()
{
    // A regular file where the data directory should be: not even root can create the log there.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString blocker = QDir::homePath() + QStringLiteral("/blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The default path now lies below a regular file, where no directory can be created. The
    // variable takes effect at once because the path is worked out anew on each call.
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    {
        SecurityEventLog log(QStringLiteral("c"));
        QVERIFY(!log.isOpen());
        // A log that did not open still has to accept events and drop them without failing, so
        // callers need not ask isOpen() first.
        log.logEvent(EventType::FocusLost, QStringLiteral("nothing"));
    }
    // Checked before the variable is put back, so this still looks at the path under the blocker.
    QVERIFY(!QFile::exists(SecurityEventLog::defaultPath()));
    // A variable that was not set before comes back as an empty one, which Qt treats like an unset
    // one.
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
}

void EventLogTest::concurrentWritersNeverInterleave()
{
    // Two processes append 300 long lines each to the same file.
    const QString self = QCoreApplication::applicationFilePath();
    QList<QProcess *> writers;
    for (int i = 0; i < 2; ++i) {
        auto *process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // This variable makes the copy of this program a writer in main(). The rest of the
        // environment is passed on, so both copies arrive at the same default path as the test.
        environment.insert(QStringLiteral("VELTRANA_LOG_WRITER"), QString::number(i));
        process->setProcessEnvironment(environment);
        process->start(self, {});
        writers.append(process);
    }
    // Both processes were started before the first wait, so they write at the same time. Waiting
    // inside the loop above would have run them one after the other.
    for (QProcess *process : writers)
        QVERIFY(process->waitForFinished(60000));
    const QList<QByteArray> lines = logLines();
    // Two writers with 300 events each make 600 lines. One overwritten by the other process would
    // lower the number, and one mixed with another would fail to parse below.
    QCOMPARE(lines.size(), 600);
    for (const QByteArray &line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Only the first 80 bytes go into the message, as a line here is more than 3000 bytes
        // long.
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.left(80).constData());
    }
}

void EventLogTest::fullDiskKeepsWholeLines_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("fitting");
    // Measured with the candidate, detail and timestamp form that the test itself uses, plus 1 for
    // the line break. The rows are fractions of this length, so they stay right if the format
    // grows.
    const int line =
        int(SecurityEventLog::formatLine(QStringLiteral("cand"), eventTypeName(fullDiskTypes[0]),
                                         QStringLiteral("while full"), QDateTime::currentDateTimeUtc())
                .size()) +
        1;
    QTest::newRow("no room") << 0 << 0;
    QTest::newRow("one byte") << 1 << 0;
    QTest::newRow("half a line") << line / 2 << 0;
    // The text would fit but its line break would not, and that counts as not fitting: a line
    // without its end would run into the next event.
    QTest::newRow("all but the line break") << line - 1 << 0;
    // With room for one and a half lines the first event fits, the second would be cut and has to
    // vanish whole, and the third finds no more room than the second did.
    QTest::newRow("one line and a half") << line + line / 2 << 1;
}

// Events written while the disk is full are lost whole; the file never holds part of a line and
// what follows once there is room again is intact.
void EventLogTest::fullDiskKeepsWholeLines()
{
    QFETCH(int, room);
    QFETCH(int, fitting);
    SecurityEventLog log(QStringLiteral("cand"));
    QVERIFY(log.isOpen());
    log.logEvent(EventType::SecureSessionStarted);
    log.logEvent(EventType::CaptureProtectionDisabled);
    // Taken after two events have been written, so the limit below can be set to exactly room
    // bytes beyond the end of the file.
    const qint64 size = QFileInfo(log.fileName()).size();
    {
        // A limit on file size stands in for a full disk. A write that crosses it can be cut short
        // in the middle of a line, which is the case to be survived. The limit lasts for this
        // block only, so the events after it have room again.
        FileSizeLimit limit(rlim_t(size + room));
        // Without a limit in force all three events would be written and the rows would not test a
        // full disk.
        QVERIFY(limit.active);
        for (int i = 0; i < 3; ++i)
            log.logEvent(fullDiskTypes[i], QStringLiteral("while full"));
    }
    log.logEvent(EventType::FocusLost);
    log.logEvent(EventType::CloseBlocked);

    // The expected list is the two events before the limit, as many as fit, and the two after it.
    // Lost events leave no trace in between, and a leftover fragment would appear as a marker.
    QStringList expected{QStringLiteral("secure_session_started"),
                         QStringLiteral("capture_protection_disabled")};
    for (int i = 0; i < fitting; ++i)
        expected.append(eventTypeName(fullDiskTypes[i]));
    expected << QStringLiteral("focus_lost") << QStringLiteral("close_blocked");
    QStringList types;
    for (const QByteArray &line : logLines())
        types.append(typeOf(line));
    QCOMPARE(types, expected);
    QVERIFY(logBytes().endsWith('\n'));
}

// The second column is what the old content should read as afterwards. The last two rows guard the
// opposite mistake: a file that already ends in a line break, or is empty, must not gain a blank
// line.
void EventLogTest::unterminatedTailIsNotContinued_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QStringList>("before");
    QTest::newRow("cut line") << QByteArray(R"({"candidateId)") << QStringList{QStringLiteral("<cut>")};
    QTest::newRow("whole line")
        << QByteArray(R"({"candidateId":"a","detail":"","timestamp":"2025-03-01T08:15:30.250Z","type":"old"})"
                      "\n")
        << QStringList{QStringLiteral("old")};
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

// A file left without a final line break (a crash, another program) gets its own line back
// before the next event instead of having the event glued to it.
void EventLogTest::unterminatedTailIsNotContinued()
{
    QFETCH(QByteArray, existing);
    QFETCH(QStringList, before);
    // init() removes only the file, and the directory may never have been made if this test runs
    // alone.
    QDir().mkpath(QFileInfo(SecurityEventLog::defaultPath()).absolutePath());
    QFile file(SecurityEventLog::defaultPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(existing);
    file.close();
    {
        SecurityEventLog log(QStringLiteral("cand"));
        log.logEvent(EventType::SecureSessionStarted);
        log.logEvent(EventType::FocusLost);
    }
    QStringList types;
    // The fragment has to match exactly. If an event had been glued to it, the line would be
    // longer and typeOf() would return its marker in place of <cut>.
    for (const QByteArray &line : logLines())
        types.append(line == R"({"candidateId)" ? QStringLiteral("<cut>") : typeOf(line));
    const QStringList written{QStringLiteral("secure_session_started"), QStringLiteral("focus_lost")};
    QCOMPARE(types, before + written);
    // The old bytes stay as they were. A missing line break is added after them and the fragment
    // is neither removed nor repaired.
    QVERIFY(logBytes().startsWith(existing));
}

// The first column selects a branch in the test, the second is the detail of the line that reports
// the change. A hard link keeps both earlier events because the file at the path is still the same
// one. After a deletion nothing is kept.
void EventLogTest::changedLogIsPutBack_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("found");
    // What the path holds before the next event, besides that event.
    QTest::addColumn<QStringList>("kept");
    const QStringList both{QStringLiteral("secure_session_started"), QStringLiteral("focus_lost")};
    QTest::newRow("deleted") << "delete"
                             << "deleted" << QStringList();
    QTest::newRow("symlink to /dev/null") << "devnull"
                                          << "symlink to /dev/null" << QStringList();
    QTest::newRow("replaced by another file") << "replace"
                                              << "replaced" << QStringList{QStringLiteral("other")};
    QTest::newRow("replaced by a FIFO") << "fifo"
                                        << "replaced by a non-regular file" << QStringList();
    QTest::newRow("hard-linked elsewhere") << "hardlink"
                                           << "hard-linked (2 links)" << both;
    // Losing the directory is reported in the same words as losing the file, but the log then has
    // to create the directory again before it can write.
    QTest::newRow("its directory deleted") << "directory"
                                           << "deleted" << QStringList();
}

// Whatever took the place of the open file, the next event lands in a file at the path, after a
// line saying what was found; nothing is written through a link.
void EventLogTest::changedLogIsPutBack()
{
    QFETCH(QString, change);
    QFETCH(QString, found);
    QFETCH(QStringList, kept);
    const QString path = SecurityEventLog::defaultPath();
    const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere.jsonl");
    // init() clears only the default path. A file left here by another row would make link() fail,
    // since it does not overwrite.
    QFile::remove(elsewhere);
    // The log stays open while its file is changed. Its open file goes on existing after a removal
    // or a rename, so writing on without a look at the path would succeed and the lines would be
    // found nowhere.
    SecurityEventLog log(QStringLiteral("cand"));
    QVERIFY(log.isOpen());
    log.logEvent(EventType::SecureSessionStarted);
    log.logEvent(EventType::FocusLost);
    const QByteArray before = logBytes();

    const QByteArray native = QFile::encodeName(path);
    if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
    } else if (change == QLatin1String("devnull")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else if (change == QLatin1String("replace")) {
        QFile other(elsewhere);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(SecurityEventLog::formatLine(QStringLiteral("x"), QStringLiteral("other"), QString(),
                                                 QDateTime::currentDateTimeUtc()) +
                    '\n');
        other.close();
        // The rename puts a different regular file at the path in one step, so the path is never
        // empty. Its kind gives nothing away, and the log has to notice that it is not the file it
        // opened.
        QCOMPARE(::rename(QFile::encodeName(elsewhere).constData(), native.constData()), 0);
    } else if (change == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(path));
        // Opening a FIFO for writing normally blocks until somebody reads from it, so the log has
        // to recognise it without hanging.
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (change == QLatin1String("hardlink")) {
        QCOMPARE(::link(native.constData(), QFile::encodeName(elsewhere).constData()), 0);
    } else if (change == QLatin1String("directory")) {
        QVERIFY(QDir(QFileInfo(path).absolutePath()).removeRecursively());
    }

    // The first event after the change is the one that brings out the report, and it must not be
    // lost itself. The second shows that writing then goes on as usual.
    log.logEvent(EventType::CloseBlocked, QStringLiteral("after"));
    log.logEvent(EventType::DownloadBlocked);

    const QFileInfo info(path);
    // The link test is needed as well because isFile() follows links and would be true for a link
    // to a regular file.
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    QStringList types;
    for (const QByteArray &line : logLines())
        types.append(typeOf(line));
    const QStringList after{QStringLiteral("security_log_tampered"), QStringLiteral("close_blocked"),
                            QStringLiteral("download_blocked")};
    QCOMPARE(types, kept + after);
    // The report stands right after the lines that were kept. For the hard link that is index 2,
    // for a deleted file index 0.
    QCOMPARE(QJsonDocument::fromJson(logLines().at(kept.size()))
                 .object()
                 .value(QStringLiteral("detail"))
                 .toString(),
             found);
    if (change == QLatin1String("hardlink")) {
        // The file at the path is still the log: it goes on, and the other name sees the same lines.
        QVERIFY(logBytes().startsWith(before));
        QFile other(elsewhere);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), logBytes());
    }
    // Said once: the file has been the one at the path since.
    log.logEvent(EventType::FocusLost);
    // In the hard-link row the second name still exists at this point, and yet the log must not
    // report it again with every event.
    QCOMPARE(countOf(logLines(), QStringLiteral("security_log_tampered")), 1);
}

void EventLogTest::linkAtTheStartIsNotFollowed_data()
{
    QTest::addColumn<QString>("target"); // empty: a file in the home directory
    QTest::newRow("to a file") << QString();
    QTest::newRow("to /dev/null") << QStringLiteral("/dev/null");
    QTest::newRow("dangling") << QStringLiteral("/nonexistent/security-events.jsonl");
}

void EventLogTest::linkAtTheStartIsNotFollowed()
{
    QFETCH(QString, target);
    const QString path = SecurityEventLog::defaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Noted before target is filled in, as the empty string is what marks this row.
    const bool ownFile = target.isEmpty();
    if (ownFile) {
        target = QDir::homePath() + QStringLiteral("/target.jsonl");
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Known content in the target shows afterwards whether anything was written or truncated
        // through the link.
        file.write("kept\n");
    }
    QVERIFY(QFile::link(target, path));
    {
        SecurityEventLog log(QStringLiteral("cand"));
        QVERIFY(log.isOpen());
        log.logEvent(EventType::SecureSessionStarted);
    }
    QVERIFY(!QFileInfo(path).isSymLink());
    QStringList types;
    for (const QByteArray &line : logLines())
        types.append(typeOf(line));
    // The link was there before the log opened, so it is reported ahead of the session's first
    // event. Even the dangling link gives a log that opens, since the link is replaced by a file
    // and not used.
    QCOMPARE(types, (QStringList{QStringLiteral("security_log_tampered"),
                                 QStringLiteral("secure_session_started")}));
    QCOMPARE(QJsonDocument::fromJson(logLines().first()).object().value(QStringLiteral("detail")).toString(),
             QStringLiteral("symlink to ") + target);
    if (ownFile) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
        QFile::remove(target);
    }
}

void EventLogTest::namedPathWinsOverTheEnvironment()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString named = QDir::homePath() + QStringLiteral("/fixed/cand/security-events.jsonl");
    // The directories are removed so that the log has to create fixed and cand itself when it
    // opens.
    QDir(QDir::homePath() + QStringLiteral("/fixed")).removeRecursively();
    // With the environment pointing somewhere else, a log that fell back on the default would show
    // it through fileName() or by leaving the named file unwritten.
    qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/elsewhere"));
    {
        SecurityEventLog log(QStringLiteral("cand"), named);
        QVERIFY(log.isOpen());
        QCOMPARE(log.fileName(), named);
        log.logEvent(EventType::FocusLost);
    }
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QFile file(named);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is handed over as a single line. If it held a second event the text would not parse
    // as one object, so this also checks that exactly one was written.
    QCOMPARE(typeOf(file.readAll().trimmed()), QStringLiteral("focus_lost"));
    // Private to the account that writes it; the collector reads it as root.
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(file.permissions() & others, QFileDevice::Permissions());
}

void EventLogTest::anotherAccountsFileIsNotUsed_data()
{
    QTest::addColumn<bool>("wholeDirectory");
    QTest::newRow("the file") << false;
    QTest::newRow("its directory") << true;
}

// Where another (not root) account made the log or its directory first, that account could read
// and rewrite every line: nothing is written there.
void EventLogTest::anotherAccountsFileIsNotUsed()
{
    QFETCH(bool, wholeDirectory);
    // Only root may give a file away with chown, so under an ordinary account these rows are
    // skipped.
    if (::geteuid() != 0)
        QSKIP("handing a file to another account needs root");
    const uid_t nobody = 65534;
    const QString directory = QDir::homePath() + QStringLiteral("/shared/alice");
    const QString named = directory + QStringLiteral("/security-events.jsonl");
    // What an earlier row handed to the other account would otherwise still be there and decide
    // this row.
    QDir(QDir::homePath() + QStringLiteral("/shared")).removeRecursively();
    QVERIFY(QDir().mkpath(directory));
    if (wholeDirectory) {
        QCOMPARE(::chown(QFile::encodeName(directory).constData(), nobody, nobody), 0);
    } else {
        QFile planted(named);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        // Anyone may read and write the planted file. The refusal expected below therefore has to
        // come from who owns it and not from a failed open.
        QCOMPARE(::chmod(QFile::encodeName(named).constData(), 0666), 0);
        QCOMPARE(::chown(QFile::encodeName(named).constData(), nobody, nobody), 0);
    }
    {
        SecurityEventLog log(QStringLiteral("cand"), named);
        QVERIFY(!log.isOpen());
        log.logEvent(EventType::FocusLost);
    }
    // A file that does not exist also has size 0, so the check covers both rows: the planted file
    // stayed empty, or none was created in the foreign directory.
    QCOMPARE(QFileInfo(named).size(), 0);
    // Once the operator hands the directory to the account, the log opens there.
    QCOMPARE(::chown(QFile::encodeName(directory).constData(), ::geteuid(), ::getegid()), 0);
    // The planted file still belongs to the other account and would be refused again. In the
    // directory row there is nothing to remove, and the result is ignored.
    QFile::remove(named);
    // A new log is built because the first one was refused when it opened. It has to create the
    // file itself, now in a directory of its own account.
    SecurityEventLog log(QStringLiteral("cand"), named);
    QVERIFY(log.isOpen());
}

void EventLogTest::accountNameExpansion_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("none") << "/var/log/veltrana/events.jsonl"
                          << "/var/log/veltrana/events.jsonl";
    QTest::newRow("directory") << "/var/log/veltrana/%u/security-events.jsonl"
                               << "/var/log/veltrana/alice/security-events.jsonl";
    QTest::newRow("twice") << "/logs/%u/%u.jsonl"
                           << "/logs/alice/alice.jsonl";
    // The path is read from left to right: %% gives one percent sign, and the %u after the slash
    // is still replaced, which makes /logs/100%/alice.
    QTest::newRow("escaped percent") << "/logs/100%%/%u"
                                     << "/logs/100%/alice";
    // A percent sign with another letter after it is left alone, and so is one at the very end,
    // where no letter follows.
    QTest::newRow("other letters kept") << "/logs/%d/%"
                                        << "/logs/%d/%";
}

void EventLogTest::accountNameExpansion()
{
    QFETCH(QString, configured);
    QFETCH(QString, expanded);
    QCOMPARE(SecurityEventLog::expandAccountName(configured, QStringLiteral("alice")), expanded);
    // An empty setting means the default path, so a configuration without a path needs no special
    // case in the caller.
    QCOMPARE(SecurityEventLog::pathFor(QString()), SecurityEventLog::defaultPath());
    // An empty account name would make %u vanish, and different accounts would then arrive at the
    // same path.
    QVERIFY(!SecurityEventLog::accountName().isEmpty());
    QCOMPARE(SecurityEventLog::pathFor(QStringLiteral("/l/%u")),
             QStringLiteral("/l/") + SecurityEventLog::accountName());
}

// Written by hand in place of a Qt Test macro because the same program also has to serve as the
// writer process.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The names are part of the default path. They are set before the branch below so that a
    // writer process and the test that started it use the same file.
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    // A writer gives its number as part of the candidate name and logs 300 events. The detail of
    // 3000 characters makes the lines long, so writes that are not kept apart would show as broken
    // JSON.
    if (qEnvironmentVariableIsSet("VELTRANA_LOG_WRITER")) {
        SecurityEventLog log(QStringLiteral("writer-") + qEnvironmentVariable("VELTRANA_LOG_WRITER"));
        const QString detail(3000, u'x');
        for (int i = 0; i < 300; ++i)
            log.logEvent(EventType::NavigationBlocked, detail);
        // Returning here keeps the copy from running the tests, where it would start further
        // copies of itself.
        return 0;
    }
    EventLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_eventlog.moc"
