/*
 * Checks the JSON that SessionReport::body() builds by filling a report's public fields and
 * comparing the result byte for byte, or parsing it back to look at single values. The exact
 * comparisons rely on Qt writing object keys in sorted order, so a new key must go into the
 * expected text at its alphabetical place. Each test builds its own report with fixed times, so no
 * state passes between them and the clock plays no part.
 */
#include "report/SessionReport.h"

#include <QtTest>

// The body of the report the tracker is sent when a session ends.
class SessionReportTest : public QObject
{
    Q_OBJECT
private slots:
    void reportBody_data();
    void reportBody();
    void reportDurationTruncates();
    void reportTellsOfTerminationDuringExam();
};

void SessionReportTest::reportBody_data()
{
    QTest::addColumn<QString>("urlAtStart");
    QTest::addColumn<bool>("hasPage");
    QTest::addColumn<QString>("expected");

    const QString head = QString::fromUtf8(
        R"({"durationSeconds":1530,"endedAt":"2025-03-01T09:25:30.999Z","focusLostCount":3,)"
        R"("pomodoroBreakIntervals":1,"pomodoroWorkIntervals":2,"startedAt":"2025-03-01T09:00:00.000Z")");
    QTest::newRow("both urls") << "https://t.example/?embedded=true" << true
                               << head + QString::fromUtf8(
                                             R"(,"urlAtEnd":"https://t.example/x?a=1&b=2",)"
                                             R"("urlAtStart":"https://t.example/?embedded=true"})");
    // An empty start address drops the key altogether instead of writing an empty string.
    QTest::newRow("empty start url") << QString() << true
                                     << head + QString::fromUtf8(
                                                   R"(,"urlAtEnd":"https://t.example/x?a=1&b=2"})");
    QTest::newRow("no page") << "https://t.example/" << false
                             << head + QString::fromUtf8(R"(,"urlAtStart":"https://t.example/"})");
}

void SessionReportTest::reportBody()
{
    QFETCH(QString, urlAtStart);
    QFETCH(bool, hasPage);
    SessionReport report;
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
    // 25 min 30.999 s after the start: 25 * 60 + 30 = 1530, and the 999 ms show only in endedAt.
    report.endedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 25, 30, 999), Qt::UTC);
    report.pomodoroWorkIntervals = 2;
    report.pomodoroBreakIntervals = 1;
    report.focusLostCount = 3;
    report.urlAtStart = urlAtStart;
    report.hasUrlAtEnd = hasPage;
    // Set in every row, even "no page", so that row proves the flag alone decides whether urlAtEnd
    // is written.
    report.urlAtEnd = QStringLiteral("https://t.example/x?a=1&b=2");
    const QByteArray body = report.body();
    QFETCH(QString, expected);
    QCOMPARE(QString::fromUtf8(body), expected);

    // Parsing the body again checks the JSON types. The -1 default tells a missing or non-numeric
    // value from a real count.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QVERIFY(object.value(QStringLiteral("durationSeconds")).isDouble());
    QVERIFY(object.value(QStringLiteral("startedAt")).isString());
    QCOMPARE(object.value(QStringLiteral("pomodoroWorkIntervals")).toInt(-1), 2);
}

void SessionReportTest::reportDurationTruncates()
{
    SessionReport report;
    // A local-time start is still reported in UTC.
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0, 0), Qt::UTC).toLocalTime();
    // 59.999 s must give 59; rounding would give 60.
    report.endedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 59, 999), Qt::UTC);
    const QJsonObject object = QJsonDocument::fromJson(report.body()).object();
    QCOMPARE(object.value(QStringLiteral("durationSeconds")).toInt(-1), 59);
    QCOMPARE(object.value(QStringLiteral("startedAt")).toString(),
             QStringLiteral("2025-03-01T09:00:00.000Z"));
    // Six keys are always there: the duration, both times and the three counts. The addresses and
    // the termination keys stay out while their fields are unset.
    QCOMPARE(object.size(), 6);
}

void SessionReportTest::reportTellsOfTerminationDuringExam()
{
    SessionReport report;
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
    report.endedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 1, 0, 0), Qt::UTC);
    report.terminatedDuringExam = true;
    report.terminationCause = QStringLiteral("SIGTERM");
    // Counts of zero are still written, while the two termination keys appear only because they
    // were set above.
    QCOMPARE(QString::fromUtf8(report.body()),
             QStringLiteral(
                 "{\"durationSeconds\":60,\"endedAt\":\"2025-03-01T09:01:00.000Z\",\"focusLostCount\":0,"
                 "\"pomodoroBreakIntervals\":0,\"pomodoroWorkIntervals\":0,"
                 "\"startedAt\":\"2025-03-01T09:00:00.000Z\",\"terminatedDuringExam\":true,"
                 "\"terminationCause\":\"SIGTERM\"}"));
}

QTEST_GUILESS_MAIN(SessionReportTest)
#include "tst_sessionreport.moc"
