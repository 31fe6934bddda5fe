// What the supervising process does when the session child ends.
#include "app/SupervisorPolicy.h"

#include <QtTest>

using sessionprocess::ChildExit;
using Kind = sessionprocess::ChildExit::Kind;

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
    void decisions_data();
    void decisions();
    void crashesBeyondTheBoundGiveUp();
    void oldCrashesAreForgotten();
    void details_data();
    void details();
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
    QTest::newRow("exit 5") << int(Kind::Exited) << 5ull << false << Action::Restart;
    QTest::newRow("exit 127: not executed") << int(Kind::Exited) << 127ull << false << Action::Restart;
    QTest::newRow("access violation") << int(Kind::Exited) << 0xC0000005ull << false << Action::Restart;
    QTest::newRow("SIGSEGV") << int(Kind::Signalled) << 11ull << false << Action::Restart;
    QTest::newRow("SIGKILL") << int(Kind::Signalled) << 9ull << false << Action::Restart;
    QTest::newRow("not started") << int(Kind::NotStarted) << 0ull << false << Action::Restart;
    QTest::newRow("crash while stopping: no restart")
        << int(Kind::Signalled) << 11ull << true << Action::GiveUp;
}

void SupervisorPolicyTest::decisions()
{
    QFETCH(int, kind);
    QFETCH(qulonglong, code);
    QFETCH(bool, stopping);
    QFETCH(supervision::Action, action);
    std::deque<std::int64_t> crashes;
    QCOMPARE(supervision::decide(makeExit(Kind(kind), (unsigned long)code), crashes, 1000, stopping), action);
}

void SupervisorPolicyTest::crashesBeyondTheBoundGiveUp()
{
    std::deque<std::int64_t> crashes;
    const ChildExit segv = makeExit(Kind::Signalled, 11);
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
        now += supervision::restartWindowMs / supervision::maxRestarts + 1;
        QCOMPARE(supervision::decide(segv, crashes, now, false), supervision::Action::Restart);
    }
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
    QTest::newRow("unnamed signal") << int(Kind::Signalled) << 40ull << "signal 40";
    QTest::newRow("exit code") << int(Kind::Exited) << 70ull << "exit code 70";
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

QTEST_GUILESS_MAIN(SupervisorPolicyTest)
#include "tst_supervisorpolicy.moc"
