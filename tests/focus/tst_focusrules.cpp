/*
 * Feeds fixed inputs to the pure functions behind the focus tools and compares what comes back
 * with exact JSON, rectangles, URLs and texts. Rules with several cases come as a pair: the method
 * ending in _data fills a table, and Qt Test runs the method of the same name once per row. The
 * tests share no state, so their order doesn't matter. Expected results are spelled out in full,
 * so a change of wording, key order or rounding shows up here.
 */
#include "browser/ToolbarOverlay.h"
#include "focus/CompanionWindows.h"
#include "focus/ExamStatus.h"
#include "focus/FocusSessionReport.h"
#include "focus/FocusTray.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <QUrlQuery>

#include <optional>

// Test columns travel inside QVariant, so the type has to be known to the meta-object system
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<bool>)

// Decisions of the focus tools that need no window, socket or clock.
class FocusRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void reportBody_data();
    void reportBody();
    void reportDurationTruncates();
    void reportTellsOfTerminationDuringExam();
    void examRule_data();
    void examRule();
    void examTexts();
    void tiling_data();
    void tiling();
    void chatGptPrompt();
    void chatGptUrl_data();
    void chatGptUrl();
    void revealRule_data();
    void revealRule();
    void trackerViews();
    void switchViewScript();
    void trayTexts();
};

void FocusRulesTest::reportBody_data()
{
    QTest::addColumn<QString>("urlAtStart");
    QTest::addColumn<bool>("hasPage");
    QTest::addColumn<QString>("expected");

    // The keys are in alphabetical order, the order in which QJsonObject writes them. The URL keys
    // sort last, so each row can append its own tail and the closing brace. From 09:00:00.000 to
    // 09:25:30.999 is 25 * 60 + 30 = 1530 whole seconds, while endedAt keeps its milliseconds.
    const QString head = QString::fromUtf8(
        R"({"durationSeconds":1530,"endedAt":"2025-03-01T09:25:30.999Z","focusLostCount":3,)"
        R"("pomodoroBreakIntervals":1,"pomodoroWorkIntervals":2,"startedAt":"2025-03-01T09:00:00.000Z")");
    QTest::newRow("both urls") << "https://t.example/?embedded=true" << true
                               << head + QString::fromUtf8(
                                             R"(,"urlAtEnd":"https://t.example/x?a=1&b=2",)"
                                             R"("urlAtStart":"https://t.example/?embedded=true"})");
    QTest::newRow("empty start url") << QString() << true
                                     << head + QString::fromUtf8(
                                                   R"(,"urlAtEnd":"https://t.example/x?a=1&b=2"})");
    // Without a page urlAtEnd is missing, even though reportBody() sets that field for this row as
    // well: hasUrlAtEnd decides, not the text.
    QTest::newRow("no page") << "https://t.example/" << false
                             << head + QString::fromUtf8(R"(,"urlAtStart":"https://t.example/"})");
}

void FocusRulesTest::reportBody()
{
    QFETCH(QString, urlAtStart);
    QFETCH(bool, hasPage);
    FocusSessionReport report;
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
    report.endedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 25, 30, 999), Qt::UTC);
    report.pomodoroWorkIntervals = 2;
    report.pomodoroBreakIntervals = 1;
    report.focusLostCount = 3;
    report.urlAtStart = urlAtStart;
    report.hasUrlAtEnd = hasPage;
    report.urlAtEnd = QStringLiteral("https://t.example/x?a=1&b=2");
    const QByteArray body = report.body();
    QFETCH(QString, expected);
    // Comparing the raw text pins the key order and the unescaped & in the URLs, which a
    // comparison of parsed objects would miss.
    QCOMPARE(QString::fromUtf8(body), expected);

    // Parsing the body again checks the JSON types. toInt(-1) returns -1 for a missing or
    // non-integer value, so a wrong key can't pass as a count.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QVERIFY(object.value(QStringLiteral("durationSeconds")).isDouble());
    QVERIFY(object.value(QStringLiteral("startedAt")).isString());
    QCOMPARE(object.value(QStringLiteral("pomodoroWorkIntervals")).toInt(-1), 2);
}

void FocusRulesTest::reportDurationTruncates()
{
    FocusSessionReport report;
    // A local-time start is still reported in UTC.
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0, 0), Qt::UTC).toLocalTime();
    // 59.999 seconds must give 59; rounding to the nearest second would give 60.
    report.endedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 59, 999), Qt::UTC);
    const QJsonObject object = QJsonDocument::fromJson(report.body()).object();
    QCOMPARE(object.value(QStringLiteral("durationSeconds")).toInt(-1), 59);
    QCOMPARE(object.value(QStringLiteral("startedAt")).toString(),
             QStringLiteral("2025-03-01T09:00:00.000Z"));
    // Four numbers and two times make six keys; the URL and termination keys stay out while their
    // fields are unset.
    QCOMPARE(object.size(), 6);
}

void FocusRulesTest::reportTellsOfTerminationDuringExam()
{
    FocusSessionReport report;
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0, 0), Qt::UTC);
    report.endedAt = QDateTime(QDate(2025, 3, 1), QTime(9, 1, 0, 0), Qt::UTC);
    report.terminatedDuringExam = true;
    report.terminationCause = QStringLiteral("SIGTERM");
    // The two termination keys sort after startedAt, and the counts that are not set here come out
    // as 0 rather than being dropped.
    QCOMPARE(QString::fromUtf8(report.body()),
             QStringLiteral(
                 "{\"durationSeconds\":60,\"endedAt\":\"2025-03-01T09:01:00.000Z\",\"focusLostCount\":0,"
                 "\"pomodoroBreakIntervals\":0,\"pomodoroWorkIntervals\":0,"
                 "\"startedAt\":\"2025-03-01T09:00:00.000Z\",\"terminatedDuringExam\":true,"
                 "\"terminationCause\":\"SIGTERM\"}"));
}

void FocusRulesTest::examRule_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<bool>>("running");
    // An empty optional means that the body gives no answer at all, which is a different result
    // from an optional that holds false.
    const std::optional<bool> keep;
    QTest::newRow("running") << QByteArray(R"({"active":true,"status":"active"})")
                             << std::optional<bool>(true);
    QTest::newRow("extra fields") << QByteArray(R"({"active":true,"status":"active","id":7})")
                                  << std::optional<bool>(true);
    QTest::newRow("status case") << QByteArray(R"({"active":true,"status":"Active"})")
                                 << std::optional<bool>(false);
    QTest::newRow("status only") << QByteArray(R"({"status":"active"})") << std::optional<bool>(false);
    QTest::newRow("active only") << QByteArray(R"({"active":true})") << std::optional<bool>(false);
    // The active field must be a JSON boolean: neither the string nor the number 1 is converted.
    QTest::newRow("active as string")
        << QByteArray(R"({"active":"true","status":"active"})") << std::optional<bool>(false);
    QTest::newRow("active as number")
        << QByteArray(R"({"active":1,"status":"active"})") << std::optional<bool>(false);
    QTest::newRow("status padded") << QByteArray(R"({"active":true,"status":"active "})")
                                   << std::optional<bool>(false);
    QTest::newRow("inactive") << QByteArray(R"({"active":false,"status":"idle"})")
                              << std::optional<bool>(false);
    // An object without the two fields still gives an answer, false, unlike the bodies below.
    QTest::newRow("empty object") << QByteArray("{}") << std::optional<bool>(false);
    // Valid JSON that is not an object gives no answer, not even an array whose element describes
    // a running exam.
    QTest::newRow("null") << QByteArray("null") << keep;
    QTest::newRow("array") << QByteArray(R"([{"active":true,"status":"active"}])") << keep;
    QTest::newRow("scalar") << QByteArray(R"("active")") << keep;
    // Bodies that do not parse give no answer either. The truncated row breaks off inside the
    // status text, and the active flag before it must not be used.
    QTest::newRow("html") << QByteArray("<html><body>502 Bad Gateway</body></html>") << keep;
    QTest::newRow("empty body") << QByteArray() << keep;
    QTest::newRow("truncated") << QByteArray(R"({"active":true,"status":"act)") << keep;
}

void FocusRulesTest::examRule()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<bool>, running);
    QCOMPARE(examstatus::runningFromBody(body), running);
}

void FocusRulesTest::examTexts()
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

void FocusRulesTest::tiling_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("companion");
    // The main half gets the width divided by two and rounded down: 1921 / 2 = 960. The companion
    // starts where it ends and takes the rest, 1921 - 960 = 961, so the odd pixel isn't lost.
    QTest::newRow("1921 wide") << QRect(0, 0, 1921, 1040) << QRect(0, 0, 960, 1040)
                               << QRect(960, 0, 961, 1040);
    QTest::newRow("1920 wide") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 960, 1080)
                               << QRect(960, 0, 960, 1080);
    QTest::newRow("offset screen") << QRect(100, 30, 1280, 770) << QRect(100, 30, 640, 770)
                                   << QRect(740, 30, 640, 770);
    // Halving the width and not a coordinate keeps the rounding the same left of zero: 1279 / 2 =
    // 639, so the companion starts at -1280 + 639 = -641 and gets 640.
    QTest::newRow("negative origin") << QRect(-1280, 0, 1279, 800) << QRect(-1280, 0, 639, 800)
                                     << QRect(-641, 0, 640, 800);
}

void FocusRulesTest::tiling()
{
    QFETCH(QRect, available);
    const companion::TileLayout layout = companion::tileLayout(available);
    QTEST(layout.main, "main");
    QTEST(layout.companion, "companion");
}

void FocusRulesTest::chatGptPrompt()
{
    QCOMPARE(companion::chatGptPrompt(QStringLiteral("Two Sum"), QStringLiteral("https://t/x")),
             QStringLiteral("I'm working on: Two Sum (https://t/x)"));
    // One pass: a title that looks like a placeholder stays as it is.
    QCOMPARE(companion::chatGptPrompt(QStringLiteral("%2 off"), QStringLiteral("u%1")),
             QStringLiteral("I'm working on: %2 off (u%1)"));
}

void FocusRulesTest::chatGptUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("encoded");
    // The & and # of the prompt have to be percent-encoded: left bare, & would start another query
    // item and # the fragment, cutting the prompt short.
    QTest::newRow("site root") << "https://chatgpt.com"
                               << "I'm working on: Two Sum (https://t/p?a=1&b=2#x)"
                               << QByteArray(
                                      "https://chatgpt.com/?q=I%27m%20working%20on%3A%20Two%20Sum%20%28https"
                                      "%3A%2F%2Ft%2Fp%3Fa%3D1%26b%3D2%23x%29");
    QTest::newRow("root with slash") << "https://chatgpt.com/"
                                     << "a b" << QByteArray("https://chatgpt.com/?q=a%20b");
    // The port and path of the base stay, and the path gains a slash. A plus sign becomes %2B,
    // since form decoders read a bare + as a space.
    QTest::newRow("base with path") << "https://localhost:8443/chatgpt"
                                    << "x+y=z~_.-"
                                    << QByteArray("https://localhost:8443/chatgpt/?q=x%2By%3Dz~_.-");
    // Characters outside ASCII go out as their UTF-8 bytes: Ü is C3 9C, the dash E2 80 93. The
    // percent sign itself becomes %25.
    QTest::newRow("non-ascii") << "https://chatgpt.com" << QStringLiteral("Über – 100%")
                               << QByteArray("https://chatgpt.com/?q=%C3%9Cber%20%E2%80%93%20100%25");
    QTest::newRow("base query dropped") << "https://chatgpt.com/?model=x#frag"
                                        << "hi" << QByteArray("https://chatgpt.com/?q=hi");
}

void FocusRulesTest::chatGptUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, prompt);
    const QUrl url = companion::chatGptStartUrl(QUrl(base), prompt);
    QTEST(url.toEncoded(), "encoded");
    QVERIFY(url.isValid());
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), prompt);
}

void FocusRulesTest::revealRule_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("wanted");
    // The rule has two zones. While the toolbar is hidden, rows 0 to 6 reveal it; while it is
    // visible, its whole rectangle keeps it. Without the larger second zone it would vanish as
    // soon as the pointer moved down to a button.
    QTest::newRow("y 6 hidden") << QPoint(300, 6) << false << true;
    QTest::newRow("y 0 left edge") << QPoint(0, 0) << false << true;
    QTest::newRow("y 7 hidden") << QPoint(300, 7) << false << false;
    QTest::newRow("y 7 visible") << QPoint(300, 7) << true << true;
    // A rectangle of height 88 from y 0 covers rows 0 to 87, so 87 is inside and 88 outside.
    QTest::newRow("bottom row visible") << QPoint(300, 87) << true << true;
    QTest::newRow("below visible") << QPoint(300, 88) << true << false;
    QTest::newRow("right edge in") << QPoint(999, 3) << false << true;
    QTest::newRow("right edge out") << QPoint(1000, 3) << false << false;
    QTest::newRow("left of view") << QPoint(-1, 3) << false << false;
    QTest::newRow("above view") << QPoint(300, -1) << false << false;
    QTest::newRow("middle hidden") << QPoint(300, 50) << false << false;
}

void FocusRulesTest::revealRule()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, visible);
    QTEST(ToolbarOverlay::revealWanted(pointer, 1000, visible, QRect(0, 0, 1000, 88)), "wanted");
}

void FocusRulesTest::trackerViews()
{
    const QStringList expected = {
        QStringLiteral("dashboard=Today"),
        QStringLiteral("tracker=Tracker"),
        QStringLiteral("practice=Practice"),
        QStringLiteral("exam=Exam"),
        QStringLiteral("profile=Profile"),
        QStringLiteral("analytics=Interview Analytics"),
        QStringLiteral("revision=Revision"),
        QStringLiteral("mostasked=Most Asked"),
        QStringLiteral("studyplan=Study Plan"),
        QStringLiteral("dsaplaybook=Playbook"),
        QStringLiteral("notes=Notes"),
        QStringLiteral("interview=Interview"),
        QStringLiteral("systemdesign=System Design"),
        QStringLiteral("learn=Learn"),
        QStringLiteral("puzzles=Puzzles"),
        QStringLiteral("spotify=Spotify"),
        QStringLiteral("codeforces=Codeforces"),
        QStringLiteral("map=Map"),
    };
    QStringList actual;
    for (const auto &view : ToolbarOverlay::trackerViews())
        actual.append(view.first + QLatin1Char('=') + view.second);
    QCOMPARE(actual, expected);
    // The same address twice means that the list is returned by reference and not built anew on
    // each call.
    QCOMPARE(&ToolbarOverlay::trackerViews(), &ToolbarOverlay::trackerViews());
}

void FocusRulesTest::switchViewScript()
{
    // The && guard makes the script do nothing on a page that has no __trackerNav object.
    QCOMPARE(ToolbarOverlay::switchViewScript(QStringLiteral("analytics")),
             QStringLiteral("window.__trackerNav && window.__trackerNav.switchView('analytics');"));
}

void FocusRulesTest::trayTexts()
{
    QCOMPARE(focustray::toolTip(), QStringLiteral("Veltrana - focus session"));
    QCOMPARE(focustray::notificationTitle(), QStringLiteral("Focus session"));
    QCOMPARE(focustray::phaseMessage(true), QStringLiteral("Break time - step away for a bit."));
    QCOMPARE(focustray::phaseMessage(false), QStringLiteral("Break's over - back to focus."));
    QCOMPARE(focustray::phaseDetail(true), QStringLiteral("break"));
    QCOMPARE(focustray::phaseDetail(false), QStringLiteral("work"));
}

// This main creates a QCoreApplication without GUI support, so a test added here must not
// construct a widget. The .moc file is included because a class with Q_OBJECT is declared in a
// .cpp file.
QTEST_GUILESS_MAIN(FocusRulesTest)
#include "tst_focusrules.moc"
