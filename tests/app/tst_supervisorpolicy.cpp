// What the supervising process does when the session child ends.
#include "app/SupervisorPolicy.h"
#include "core/ExitCode.h"

#include <QtTest>

using sessionprocess::ChildExit;
using Kind = sessionprocess::ChildExit::Kind;

// Runs the supervision policy over made-up child exits and checks the verdict, the text describing
// the exit and the set of codes that count as a proper end. The `_data` slots supply table rows
// and the slots of the matching name fetch them, build a ChildExit with makeExit and compare.
// State is held by the caller: decide() records crashes in a deque passed in by reference, so a
// fresh deque means a supervisor with no history. Time is passed in as plain milliseconds, so no
// test sleeps or starts a process.
Q_DECLARE_METATYPE(supervision::Action)

namespace {

ChildExit makeExit(Kind kind, unsigned long code)
{
    ChildExit exit;
    exit.kind = kind;
    exit.code = code;
    return exit;
}

} // namespace

class SupervisorPolicyTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the table for a slot by name: decisions_data() runs before decisions(), which
    // is then called once per row. Renaming one of a pair without the other leaves the test
    // without its rows.
    void decisions_data();
    void decisions();
    void crashesBeyondTheBoundGiveUp();
    void oldCrashesAreForgotten();
    void details_data();
    void details();
    void endedSessionIsNotRestarted_data();
    void endedSessionIsNotRestarted();
    void heartbeat_data();
    void heartbeat();
    void exitCodes_data();
    void exitCodes();
    void onlyOurCodesEndTheSession_data();
    void onlyOurCodesEndTheSession();
};

void SupervisorPolicyTest::decisions_data()
{
    using supervision::Action;
    QTest::addColumn<int>("kind");
    QTest::addColumn<qulonglong>("code");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<Action>("action");

    for (int code = 0; code <= 4; ++code)
        QTest::addRow("exit %d passes through", code)
            << int(Kind::Exited) << qulonglong(code) << false << Action::PassThrough;
    QTest::newRow("exit 0 while stopping") << int(Kind::Exited) << 0ull << true << Action::PassThrough;
    // First number past the block of 0 to 4 that passes through, so it pins the upper edge of that
    // range.
    QTest::newRow("exit 5") << int(Kind::Exited) << 5ull << false << Action::Restart;
    QTest::newRow("exit 127: not executed") << int(Kind::Exited) << 127ull << false << Action::Restart;
    // A Windows crash arrives as an ordinary exit status, not as a signal. The value exceeds a
    // signed 32-bit int, which is why the code column is a qulonglong.
    QTest::newRow("access violation") << int(Kind::Exited) << 0xC0000005ull << false << Action::Restart;
    QTest::newRow("SIGSEGV") << int(Kind::Signalled) << 11ull << false << Action::Restart;
    QTest::newRow("SIGKILL") << int(Kind::Signalled) << 9ull << false << Action::Restart;
    // The code here is 0, the same as a successful exit, yet the verdict is Restart: the kind has
    // to be looked at before the code.
    QTest::newRow("not started") << int(Kind::NotStarted) << 0ull << false << Action::Restart;
    // Same signal as the SIGSEGV row. The stopping flag alone turns Restart into GiveUp.
    QTest::newRow("crash while stopping: no restart")
        << int(Kind::Signalled) << 11ull << true << Action::GiveUp;
}

void SupervisorPolicyTest::decisions()
{
    QFETCH(int, kind);
    QFETCH(qulonglong, code);
    QFETCH(bool, stopping);
    QFETCH(supervision::Action, action);
    // Fresh for each row, so a crash recorded by one row cannot use up the restarts of the next.
    std::deque<std::int64_t> crashes;
    QCOMPARE(supervision::decide(makeExit(Kind(kind), (unsigned long)code), crashes, 1000, stopping), action);
}

void SupervisorPolicyTest::crashesBeyondTheBoundGiveUp()
{
    std::deque<std::int64_t> crashes;
    const ChildExit segv = makeExit(Kind::Signalled, 11);
    // The same deque goes through all calls, so the count builds up. With a bound of 3, crashes at
    // 1000, 1001 and 1002 restart and the one at 2000 gives up. The restart window must be longer
    // than that second or the early crashes would already be forgotten.
    for (int i = 0; i < supervision::maxRestarts; ++i)
        QCOMPARE(supervision::decide(segv, crashes, 1000 + i, false), supervision::Action::Restart);
    QCOMPARE(supervision::decide(segv, crashes, 2000, false), supervision::Action::GiveUp);
}

void SupervisorPolicyTest::oldCrashesAreForgotten()
{
    std::deque<std::int64_t> crashes;
    const ChildExit segv = makeExit(Kind::Signalled, 11);
    std::int64_t now = 0;
    for (int i = 0; i < 3 * supervision::maxRestarts; ++i) {
        // The added 1 makes maxRestarts steps longer than the window despite integer division.
        // With a window of 60000 and a bound of 3 the step is 20001, so the fourth crash comes
        // 60003 ms after the first, which no longer counts.
        now += supervision::restartWindowMs / supervision::maxRestarts + 1;
        QCOMPARE(supervision::decide(segv, crashes, now, false), supervision::Action::Restart);
    }
    // Expired entries must really be removed, not just skipped in the count; otherwise the deque
    // would grow for as long as the supervisor runs.
    QVERIFY(int(crashes.size()) <= supervision::maxRestarts);
}

void SupervisorPolicyTest::details_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qulonglong>("code");
    QTest::addColumn<QString>("detail");
    QTest::newRow("SIGSEGV") << int(Kind::Signalled) << 11ull << "signal 11 (SIGSEGV)";
    QTest::newRow("SIGKILL") << int(Kind::Signalled) << 9ull << "signal 9 (SIGKILL)";
    QTest::newRow("SIGABRT") << int(Kind::Signalled) << 6ull << "signal 6 (SIGABRT)";
    // A signal without a known name gets the number alone, with no empty parentheses.
    QTest::newRow("unnamed signal") << int(Kind::Signalled) << 40ull << "signal 40";
    QTest::newRow("exit code") << int(Kind::Exited) << 70ull << "exit code 70";
    // Large statuses are written in hexadecimal, while 70 above stays decimal.
    QTest::newRow("NTSTATUS") << int(Kind::Exited) << 0xC0000005ull << "exit code 0xC0000005";
    QTest::newRow("not started") << int(Kind::NotStarted) << 0ull << "could not be started";
}

void SupervisorPolicyTest::details()
{
    QFETCH(int, kind);
    QFETCH(qulonglong, code);
    QFETCH(QString, detail);
    QCOMPARE(QString::fromStdString(supervision::describe(makeExit(Kind(kind), (unsigned long)code))),
             detail);
}

void SupervisorPolicyTest::endedSessionIsNotRestarted_data()
{
    using supervision::Action;
    QTest::addColumn<int>("kind");
    QTest::addColumn<qulonglong>("code");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<Action>("action");
    // The inputs match the SIGSEGV row of decisions_data(), which expects Restart. The difference
    // is the fifth argument, passed as true by the test.
    QTest::newRow("SIGSEGV after the end") << int(Kind::Signalled) << 11ull << false << Action::Finished;
    QTest::newRow("SIGKILL after the end") << int(Kind::Signalled) << 9ull << false << Action::Finished;
    QTest::newRow("exit 70 after the end") << int(Kind::Exited) << 70ull << false << Action::Finished;
    // Finished takes precedence over the GiveUp that stopping would give without the ended flag.
    QTest::newRow("crash after the end while stopping")
        << int(Kind::Signalled) << 11ull << true << Action::Finished;
    // A code of our own takes precedence over Finished, so its number still reaches whoever
    // started the supervisor.
    QTest::newRow("own exit code still passes") << int(Kind::Exited) << 0ull << false << Action::PassThrough;
}

void SupervisorPolicyTest::endedSessionIsNotRestarted()
{
    QFETCH(int, kind);
    QFETCH(qulonglong, code);
    QFETCH(bool, stopping);
    QFETCH(supervision::Action, action);
    std::deque<std::int64_t> crashes;
    QCOMPARE(supervision::decide(makeExit(Kind(kind), (unsigned long)code), crashes, 1000, stopping, true),
             action);
    // An ended session's crash does not count towards the restarts of a running one.
    QVERIFY(crashes.empty() || action != supervision::Action::Finished);
}

// A script of beats ("b"), idle checks ("i") and the session's "going" ("g") at times in ms, and
// what the watch says at each step: the silence a beat ends (or 0), whether an idle check passes
// the limit (1 or 0).
void SupervisorPolicyTest::heartbeat_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<qint64>>("said");
    const qint64 limit = supervision::heartbeatSilenceMs;
    QTest::newRow("regular beats") << QStringList{"b0", "i500", "b1000", "i1500", "b2000"}
                                   << QList<qint64>{0, 0, 0, 0, 0};
    QTest::newRow("no judgement before the first beat")
        << QStringList{"i9000", "b20000", "i20500"} << QList<qint64>{0, 0, 0};
    QTest::newRow("exactly the limit is not a silence")
        << QStringList{"b0", QStringLiteral("i%1").arg(limit), QStringLiteral("b%1").arg(limit)}
        << QList<qint64>{0, 0, 0};
    // Silence is counted from the beat at 1000: 5000 at i6000 is not over the limit, 5001 at i6001
    // is. i7000 stays 0 because this silence was already announced, and b7200 returns 7200 - 1000
    // = 6200. These fixed times fit a limit of exactly 5000 ms, so changing heartbeatSilenceMs
    // means rewriting them.
    QTest::newRow("a frozen session: once at the limit, its length when it answers")
        << QStringList{"b1000", "i6000", "i6001", "i7000", "b7200", "i7500", "b8200"}
        << QList<qint64>{0, 0, 1, 0, 6200, 0, 0};
    // A beat re-arms the announcement: after b6000, the check at 11500 sees 5500 ms and answers 1
    // again.
    QTest::newRow("two silences are two")
        << QStringList{"b0", "i5500", "b6000", "i11500", "b12500"} << QList<qint64>{0, 1, 6000, 1, 6500};
    // After the stop even the beat at 9000 reports nothing, though 9000 ms have passed since b0.
    // The step g100 has no answer of its own and takes a 0 to keep both lists the same length.
    QTest::newRow("a session that said it goes is not judged")
        << QStringList{"b0", "g100", "i9000", "b9000"} << QList<qint64>{0, 0, 0, 0};
}

void SupervisorPolicyTest::heartbeat()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<qint64>, said);
    // One watch lives through the whole row, since each answer depends on the steps before it.
    supervision::HeartbeatWatch watch;
    for (int i = 0; i < steps.size(); ++i) {
        const QChar kind = steps[i].front();
        const std::int64_t at = steps[i].mid(1).toLongLong();
        qint64 answer = 0;
        // Letters other than b and i end in stop(), which takes no time; the number after g is
        // just for the reader.
        if (kind == QLatin1Char('b'))
            answer = watch.beat(at);
        else if (kind == QLatin1Char('i'))
            answer = watch.silencePassedLimit(at) ? 1 : 0;
        else
            watch.stop();
        QVERIFY2(answer == said[i], qPrintable(steps[i]));
    }
    // One decimal is kept even when it is zero: 6240 becomes 6.2 and 5000 becomes 5.0.
    QCOMPARE(QString::fromStdString(supervision::describeSilence(6240)), QStringLiteral("silent for 6.2 s"));
    QCOMPARE(QString::fromStdString(supervision::describeSilenceStart(5000)),
             QStringLiteral("no heartbeat for 5.0 s"));
}

// The numbers scripts and the kiosk loop rely on; each one ends the session rather than crashing it.
void SupervisorPolicyTest::exitCodes_data()
{
    // The code comes from the enum and the number is a literal, so renumbering the enum fails
    // here.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("number");
    QTest::newRow("success") << exitStatus(ExitCode::Success) << 0;
    QTest::newRow("error") << exitStatus(ExitCode::Error) << 1;
    QTest::newRow("candidate refused") << exitStatus(ExitCode::CandidateRefused) << 2;
    QTest::newRow("requirement failed") << exitStatus(ExitCode::RequirementFailed) << 3;
    QTest::newRow("configuration warnings") << exitStatus(ExitCode::ConfigWarnings) << 4;
}

void SupervisorPolicyTest::exitCodes()
{
    QFETCH(int, code);
    QFETCH(int, number);
    QCOMPARE(code, number);
    QVERIFY(endsSession((unsigned long)code));
    QCOMPARE(supervision::isSessionEnding(makeExit(Kind::Exited, (unsigned long)code)), true);
}

void SupervisorPolicyTest::onlyOurCodesEndTheSession_data()
{
    // Wider than unsigned long on some platforms. With a 32-bit unsigned long the test's cast
    // would turn 0x100000001 into 1, a code of ours, hence the size check before the last row.
    QTest::addColumn<qulonglong>("status");
    QTest::newRow("5: no code of ours") << 5ull;
    QTest::newRow("70") << 70ull;
    QTest::newRow("127: not executed") << 127ull;
    QTest::newRow("255") << 255ull;
    QTest::newRow("access violation") << 0xC0000005ull;
    // Dropping the top bit would leave 1, so the status must be compared at full width.
    QTest::newRow("above an int") << 0x80000001ull;
    // Where a status can carry more than 32 bits, the low ones alone do not make it ours.
    if (sizeof(unsigned long) > 4)
        QTest::newRow("1 in the low 32 bits") << 0x100000001ull;
}

void SupervisorPolicyTest::onlyOurCodesEndTheSession()
{
    QFETCH(qulonglong, status);
    QVERIFY(!endsSession((unsigned long)status));
    QVERIFY(!supervision::isSessionEnding(makeExit(Kind::Exited, (unsigned long)status)));
}

QTEST_GUILESS_MAIN(SupervisorPolicyTest)
#include "tst_supervisorpolicy.moc"
