#include "pomodoro/FocusOverlay.h"
#include "pomodoro/PomodoroCycle.h"
#include "pomodoro/PomodoroTray.h"

#include <QtTest>

#include <limits>

// The focus timer's state machine, driven by direct ticks: no real time passes.
class PomodoroCycleTest : public QObject
{
    Q_OBJECT
private slots:
    void oneMinuteExample();
    void everyPhaseLastsLengthPlusOneTicks();
    void stateTable_data();
    void stateTable();
    void pausedValueStandsStill();
    void skipWhilePausedKeepsPause();
    void oversizedLengthsAreClamped();
    void formatDuration_data();
    void formatDuration();
    void badgeLines_data();
    void badgeLines();
    void trayTexts();
};

void PomodoroCycleTest::oneMinuteExample()
{
    PomodoroCycle cycle(1, 1);
    QCOMPARE(FocusOverlay::firstLineText(cycle.onBreak, cycle.remainingSeconds, cycle.paused),
             QStringLiteral("Focus  01:00"));
    for (int i = 0; i < 60; ++i)
        QVERIFY2(!cycle.tick(), qPrintable(QString::number(i)));
    QCOMPARE(FocusOverlay::firstLineText(cycle.onBreak, cycle.remainingSeconds, cycle.paused),
             QStringLiteral("Focus  00:00"));
    QVERIFY(cycle.tick());
    QVERIFY(cycle.onBreak);
    QCOMPARE(FocusOverlay::firstLineText(cycle.onBreak, cycle.remainingSeconds, cycle.paused),
             QStringLiteral("Break  01:00"));
}

void PomodoroCycleTest::everyPhaseLastsLengthPlusOneTicks()
{
    PomodoroCycle cycle(2, 1);
    QList<int> switchTicks;
    QList<bool> phases;
    for (int i = 1; i <= 500; ++i) {
        if (cycle.tick()) {
            switchTicks.append(i);
            phases.append(cycle.onBreak);
        }
    }
    // work 121 ticks, break 61, work 121, break 61 ...
    QCOMPARE(switchTicks, (QList<int>{121, 182, 303, 364, 485}));
    QCOMPARE(phases, (QList<bool>{true, false, true, false, true}));
}

void PomodoroCycleTest::stateTable_data()
{
    QTest::addColumn<bool>("onBreak");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("expectOnBreak");
    QTest::addColumn<bool>("expectPaused");
    QTest::addColumn<qint64>("expectRemaining");
    QTest::addColumn<bool>("switched");

    // work 5 min = 300 s, break 2 min = 120 s
    QTest::newRow("work tick >0") << false << false << qint64(10) << "tick" << false << false << qint64(9)
                                  << false;
    QTest::newRow("work tick 0") << false << false << qint64(0) << "tick" << true << false << qint64(120)
                                 << true;
    QTest::newRow("work tick <0") << false << false << qint64(-3) << "tick" << true << false << qint64(120)
                                  << true;
    QTest::newRow("break tick >0") << true << false << qint64(1) << "tick" << true << false << qint64(0)
                                   << false;
    QTest::newRow("break tick 0") << true << false << qint64(0) << "tick" << false << false << qint64(300)
                                  << true;
    QTest::newRow("running pause") << false << false << qint64(42) << "pause" << false << true << qint64(42)
                                   << false;
    QTest::newRow("paused tick") << true << true << qint64(0) << "tick" << true << true << qint64(0) << false;
    QTest::newRow("paused resume") << false << true << qint64(42) << "pause" << false << false << qint64(42)
                                   << false;
    QTest::newRow("work skip") << false << false << qint64(42) << "skip" << true << false << qint64(120)
                               << true;
    QTest::newRow("work skip paused")
        << false << true << qint64(42) << "skip" << true << true << qint64(120) << true;
    QTest::newRow("break skip") << true << false << qint64(7) << "skip" << false << false << qint64(300)
                                << true;
    QTest::newRow("break skip paused")
        << true << true << qint64(7) << "skip" << false << true << qint64(300) << true;
}

void PomodoroCycleTest::stateTable()
{
    QFETCH(bool, onBreak);
    QFETCH(bool, paused);
    QFETCH(qint64, remaining);
    QFETCH(QString, event);
    PomodoroCycle cycle(5, 2);
    cycle.onBreak = onBreak;
    cycle.paused = paused;
    cycle.remainingSeconds = remaining;

    bool switched = false;
    const bool wasOnBreak = cycle.onBreak;
    if (event == QLatin1String("tick")) {
        switched = cycle.tick();
    } else if (event == QLatin1String("pause")) {
        cycle.togglePause();
    } else {
        cycle.skipPhase();
        switched = cycle.onBreak != wasOnBreak;
    }
    QTEST(cycle.onBreak, "expectOnBreak");
    QTEST(cycle.paused, "expectPaused");
    QTEST(cycle.remainingSeconds, "expectRemaining");
    QTEST(switched, "switched");
}

void PomodoroCycleTest::pausedValueStandsStill()
{
    PomodoroCycle cycle(1, 1);
    for (int i = 0; i < 15; ++i)
        cycle.tick();
    cycle.togglePause();
    for (int i = 0; i < 100; ++i)
        QVERIFY(!cycle.tick());
    QCOMPARE(cycle.remainingSeconds, qint64(45));
    QCOMPARE(FocusOverlay::firstLineText(cycle.onBreak, cycle.remainingSeconds, cycle.paused),
             QStringLiteral("Focus  00:45 (paused)"));
    cycle.togglePause();
    cycle.tick();
    QCOMPARE(cycle.remainingSeconds, qint64(44));
}

void PomodoroCycleTest::skipWhilePausedKeepsPause()
{
    PomodoroCycle cycle(25, 10);
    cycle.togglePause();
    cycle.skipPhase();
    QVERIFY(cycle.paused);
    QCOMPARE(FocusOverlay::firstLineText(cycle.onBreak, cycle.remainingSeconds, cycle.paused),
             QStringLiteral("Break  10:00 (paused)"));
}

void PomodoroCycleTest::oversizedLengthsAreClamped()
{
    const int huge = std::numeric_limits<int>::max();
    PomodoroCycle cycle(huge, 40000000);
    QCOMPARE(cycle.workSeconds, huge);
    QCOMPARE(cycle.breakSeconds, huge);
    QCOMPARE(cycle.remainingSeconds, qint64(huge));
    QCOMPARE(PomodoroCycle::phaseSeconds(35791394), 35791394 * 60);
    QCOMPARE(PomodoroCycle::phaseSeconds(35791395), huge);
}

void PomodoroCycleTest::formatDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00";
    QTest::newRow("5:09") << qint64(309) << "05:09";
    QTest::newRow("59 s") << qint64(59) << "00:59";
    QTest::newRow("just under an hour") << qint64(3599) << "59:59";
    QTest::newRow("one hour") << qint64(3600) << "1:00:00";
    QTest::newRow("1:02:03") << qint64(3723) << "1:02:03";
    QTest::newRow("12 hours") << qint64(43200) << "12:00:00";
    QTest::newRow("100 hours") << qint64(360000) << "100:00:00";
    QTest::newRow("50 minutes") << qint64(3000) << "50:00";
}

void PomodoroCycleTest::formatDuration()
{
    QFETCH(qint64, seconds);
    QTEST(FocusOverlay::formatDuration(seconds), "text");
}

void PomodoroCycleTest::badgeLines_data()
{
    QTest::addColumn<bool>("onBreak");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("first");
    QTest::newRow("focus") << false << qint64(3000) << false << "Focus  50:00";
    QTest::newRow("break") << true << qint64(600) << false << "Break  10:00";
    QTest::newRow("paused") << false << qint64(61) << true << "Focus  01:01 (paused)";
    QTest::newRow("hour") << false << qint64(3600) << false << "Focus  1:00:00";
}

void PomodoroCycleTest::badgeLines()
{
    QFETCH(bool, onBreak);
    QFETCH(qint64, remaining);
    QFETCH(bool, paused);
    QTEST(FocusOverlay::firstLineText(onBreak, remaining, paused), "first");
    QCOMPARE(FocusOverlay::secondLineText(0), QStringLiteral("On this page: 00:00"));
    QCOMPARE(FocusOverlay::secondLineText(3600), QStringLiteral("On this page: 1:00:00"));
}

void PomodoroCycleTest::trayTexts()
{
    QCOMPARE(pomodorotray::toolTip(), QStringLiteral("Veltrana - focus session"));
    QCOMPARE(pomodorotray::notificationTitle(), QStringLiteral("Focus session"));
    QCOMPARE(pomodorotray::phaseMessage(true), QStringLiteral("Break time - step away for a bit."));
    QCOMPARE(pomodorotray::phaseMessage(false), QStringLiteral("Break's over - back to focus."));
    QCOMPARE(pomodorotray::phaseDetail(true), QStringLiteral("break"));
    QCOMPARE(pomodorotray::phaseDetail(false), QStringLiteral("work"));
}

QTEST_GUILESS_MAIN(PomodoroCycleTest)
#include "tst_pomodorocycle.moc"
