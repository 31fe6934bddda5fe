/*
 * Checks the pure functions behind the exam lock: the reading of the tracker's answer and the
 * fixed texts. The body of an answer goes through examstatus::runningFromBody(), which has three
 * outcomes: running, not running, or an empty optional when the body is not a JSON object. A row
 * table feeds that function, while the event names, tray texts and refusal box are compared word
 * for word. The end-to-end test looks for some of the same words, so a change of wording has to be
 * made in both places.
 */
#include "core/EventType.h"
#include "exam/ExamStatus.h"

#include <QtTest>

#include <optional>

// QTest::addColumn and QFETCH need the type registered with Qt's meta-type system, and the macro
// has to stand at namespace scope ahead of their use.
Q_DECLARE_METATYPE(std::optional<bool>)

// What the exam lock makes of the tracker's answer, and the texts it shows: no window or socket.
class ExamRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void examRule_data();
    void examRule();
    void examTexts();
};

// An exam counts as running only when active is the JSON value true and status is exactly
// "active". An object that falls short in either is a clear no.
void ExamRulesTest::examRule_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<bool>>("running");
    // The empty optional is different from false: the body gave no verdict.
    const std::optional<bool> keep;
    QTest::newRow("running") << QByteArray(R"({"active":true,"status":"active"})")
                             << std::optional<bool>(true);
    QTest::newRow("extra fields") << QByteArray(R"({"active":true,"status":"active","id":7})")
                                  << std::optional<bool>(true);
    QTest::newRow("status case") << QByteArray(R"({"active":true,"status":"Active"})")
                                 << std::optional<bool>(false);
    QTest::newRow("status only") << QByteArray(R"({"status":"active"})") << std::optional<bool>(false);
    QTest::newRow("active only") << QByteArray(R"({"active":true})") << std::optional<bool>(false);
    QTest::newRow("active as string")
        << QByteArray(R"({"active":"true","status":"active"})") << std::optional<bool>(false);
    QTest::newRow("active as number")
        << QByteArray(R"({"active":1,"status":"active"})") << std::optional<bool>(false);
    QTest::newRow("status padded") << QByteArray(R"({"active":true,"status":"active "})")
                                   << std::optional<bool>(false);
    QTest::newRow("inactive") << QByteArray(R"({"active":false,"status":"idle"})")
                              << std::optional<bool>(false);
    QTest::newRow("empty object") << QByteArray("{}") << std::optional<bool>(false);
    // Valid JSON is not enough. Null, an array or a bare string gives no verdict, even when the
    // array holds an object that would count as running.
    QTest::newRow("null") << QByteArray("null") << keep;
    QTest::newRow("array") << QByteArray(R"([{"active":true,"status":"active"}])") << keep;
    QTest::newRow("scalar") << QByteArray(R"("active")") << keep;
    QTest::newRow("html") << QByteArray("<html><body>502 Bad Gateway</body></html>") << keep;
    QTest::newRow("empty body") << QByteArray() << keep;
    // A body cut off in the middle does not parse, so its readable "active":true must not count.
    QTest::newRow("truncated") << QByteArray(R"({"active":true,"status":"act)") << keep;
}

void ExamRulesTest::examRule()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<bool>, running);
    // The optionals are compared as a whole, so an empty one does not pass for false.
    QCOMPARE(examstatus::runningFromBody(body), running);
}

void ExamRulesTest::examTexts()
{
    QCOMPARE(eventTypeName(examstatus::eventType(true)), QStringLiteral("exam_lockdown_engaged"));
    QCOMPARE(eventTypeName(examstatus::eventType(false)), QStringLiteral("exam_lockdown_released"));
    QCOMPARE(examstatus::trayText(true),
             QStringLiteral("Timed exam started - exit is locked until it ends."));
    QCOMPARE(examstatus::trayText(false), QStringLiteral("Exam ended - exit unlocked."));
    QCOMPARE(examstatus::refusalTitle(), QStringLiteral("Exam in progress"));
    QCOMPARE(examstatus::refusalText(),
             QStringLiteral(
                 "You can't exit while a timed exam is running on the tracker. This unlocks automatically "
                 "the moment the exam ends or is submitted."));
}

QTEST_GUILESS_MAIN(ExamRulesTest)
#include "tst_examrules.moc"
