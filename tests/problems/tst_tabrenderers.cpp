/*
 * Checks the functions that turn JSON answers into the HTML of the Status, Similar and
 * Prerequisites tabs, and the texts shown when a request fails. Most tests are tables that pair a
 * JSON input with the complete expected HTML, so a change to one tag, space or colour in a
 * renderer has to be repeated here. Small helpers build the inputs and the expected strings
 * independently of the renderers. Many rows feed in missing fields or wrong types, because the
 * renderers are expected to fall back to a defined text and not to fail. Nothing here needs a
 * network, a window or an application object.
 */
#include "problems/JsonText.h"
#include "problems/PrerequisitesTab.h"
#include "problems/SimilarTab.h"
#include "problems/StatusTab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Parses a fixture and aborts the run if it is not a valid object. Without that check a typing
// error would give an empty object, which the renderers accept, and the row would fail or even
// pass for the wrong reason.
QJsonObject object(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad fixture: %s", json);
    return document.object();
}

// The Status tab's lines, typed out as the tracker panel shows them.
struct StatusLines
{
    QString grade = QStringLiteral("-");
    QString label;
    // Holds the complete markup of the line, with its italics and closing break, because a missing
    // narrative leaves out those tags as well.
    QString narrativeLine;
    QString streak;
    QString best;
    QString rating;
    QString games;
    QString easy;
    QString medium;
    QString hard;
    QString last7;
    QString last30;
    QString scr = QStringLiteral("0.0");
    QString confidence;
    // These two are lists already formatted and escaped. An empty one drops its whole line,
    // heading included, unlike the fields above, whose labels stay.
    QString strongest;
    QString weakest;

    // Joined with plus signs and not with arg(), so a value such as "%2" stays as it is. Values go
    // in unchanged, which means a test must supply text that is already escaped.
    QString profilePart() const
    {
        return QStringLiteral("<b style='font-size:16px;'>") + grade +
               QStringLiteral("</b> &nbsp; <span style='color:#9c9;'>") + label +
               QStringLiteral("</span><br>") + narrativeLine + QStringLiteral("<br>Streak: <b>") + streak +
               QStringLiteral("</b> (best: ") + best + QStringLiteral(")<br><br>");
    }
    // The profile part comes first, then the coverage part. The break tags belong to the expected
    // text: one ends a line and two end a block.
    QString html() const
    {
        QString text = profilePart();
        text += QStringLiteral("Elo rating: <b>") + rating +
                QStringLiteral("</b> <span style='color:#999;'>(") + games +
                QStringLiteral(" games)</span><br>");
        text += QStringLiteral("Solved &mdash; Easy: <b>") + easy +
                QStringLiteral("</b> &nbsp; Medium: <b>") + medium + QStringLiteral("</b> &nbsp; Hard: <b>") +
                hard + QStringLiteral("</b><br>");
        text += QStringLiteral("Last 7 days: <b>") + last7 + QStringLiteral("</b> &nbsp; Last 30 days: <b>") +
                last30 + QStringLiteral("</b><br><br>");
        text += QStringLiteral("SCR score: <b>") + scr + QStringLiteral("</b> <span style='color:#999;'>(") +
                confidence + QStringLiteral(" confidence)</span><br><br>");
        // Strongest comes before weakest, whichever of the two is present.
        if (!strongest.isEmpty())
            text += QStringLiteral("<span style='color:#6c9;'>Strongest:</span> ") + strongest +
                    QStringLiteral("<br>");
        if (!weakest.isEmpty())
            text += QStringLiteral("<span style='color:#c96;'>Weakest:</span> ") + weakest +
                    QStringLiteral("<br>");
        return text;
    }
};

// One line of the Similar tab. An empty difficulty removes its brackets and span entirely, while
// the percentage is shown in each case. The percentage is passed as finished digits, so rounding
// is worked out in the test rows and not repeated here.
QString bullet(const QString &title, const QString &difficulty, const QString &percent)
{
    QString text = QStringLiteral("&bull; <b>") + title + QStringLiteral("</b>");
    if (!difficulty.isEmpty())
        text += QStringLiteral(" <span style='color:#999;'>(") + difficulty + QStringLiteral(")</span>");
    return text + QStringLiteral(" <span style='color:#6c9;'>") + percent + QStringLiteral("%</span><br>");
}

// The difficulty is "Easy" for each candidate, so the expected bullets built for them must say
// "Easy" too.
QJsonObject candidate(const QString &title, double similarity)
{
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("titleSlug"), title.toLower()},
                       {QStringLiteral("difficulty"), QStringLiteral("Easy")},
                       {QStringLiteral("similarity"), similarity}};
}

} // namespace

class TabRenderersTest : public QObject
{
    Q_OBJECT
private slots:
    void textForm_data();
    void textForm();
    void topicList_data();
    void topicList();
    void statusEmptyAnswersAreExact();
    void status_data();
    void status();
    void statusCoverageFailure();
    void clusterHeader_data();
    void clusterHeader();
    void similar_data();
    void similar();
    void similarFailure();
    void prerequisites_data();
    void prerequisites();
    void prerequisitesFailure();
};

// Numbers appear in their shortest form, so 12.0 becomes "12" and 0.1 stays "0.1", while null,
// arrays and objects give empty text. A null QString equals an empty one in a comparison, so the
// rows do not tell these two apart.
void TabRenderersTest::textForm_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << QByteArray("\"a <b>\"") << QStringLiteral("a <b>");
    QTest::newRow("whole number") << QByteArray("12") << QStringLiteral("12");
    QTest::newRow("whole number written with fraction") << QByteArray("12.0") << QStringLiteral("12");
    QTest::newRow("negative") << QByteArray("-3") << QStringLiteral("-3");
    QTest::newRow("fraction") << QByteArray("72.5") << QStringLiteral("72.5");
    QTest::newRow("shortest form") << QByteArray("0.1") << QStringLiteral("0.1");
    QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("array") << QByteArray("[1,2]") << QString();
    QTest::newRow("object") << QByteArray("{\"a\":1}") << QString();
}

void TabRenderersTest::textForm()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    // The value is wrapped in an object because a JSON document from this parser has an object or
    // an array at its top, not a bare number or string.
    const QJsonValue value =
        QJsonDocument::fromJson("{\"v\":" + json + "}").object().value(QStringLiteral("v"));
    QCOMPARE(jsonTextForm(value), text);
    // A missing key gives an undefined value, which is distinct from null in Qt but must also give
    // empty text. This check does not depend on the row and simply repeats.
    QCOMPARE(jsonTextForm(QJsonObject().value(QStringLiteral("missing"))), QString());
}

// Covers the comma-separated topic list that the Status tab uses for its strongest and weakest
// topics. The limit counts array entries from the front; the list is not sorted by pKnow.
void TabRenderersTest::topicList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("withPKnow");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray("[]") << 5 << true << QString();
    QTest::newRow("names only") << QByteArray(R"([{"topic":"Arrays","pKnow":0.9},{"topic":"DP"}])") << 5
                                << false << QStringLiteral("Arrays, DP");
    // The share is rounded to a whole percent: 0.8765 is 87.65 percent and shows as 88. The second
    // topic has no pKnow and counts as 0.
    QTest::newRow("with pKnow") << QByteArray(R"([{"topic":"Arrays","pKnow":0.8765},{"topic":"DP"}])") << 5
                                << true << QStringLiteral("Arrays (88%), DP (0%)");
    // The topics run from g down to a, so a sorted list would give a different five. Entries b and
    // a fall outside the limit.
    QTest::newRow("seven gives first five in array order")
        << QByteArray(R"([{"topic":"g","pKnow":0.1},{"topic":"f"},{"topic":"e"},{"topic":"d"},{"topic":"c"},
                          {"topic":"b"},{"topic":"a"}])")
        << 5 << false << QStringLiteral("g, f, e, d, c");
    // Only the name is escaped; 0.456 is 45.6 percent and rounds to 46.
    QTest::newRow("ampersand escaped with percentage")
        << QByteArray(R"([{"topic":"Hash & Map","pKnow":0.456}])") << 5 << true
        << QStringLiteral("Hash &amp; Map (46%)");
    QTest::newRow("markup escaped") << QByteArray(R"([{"topic":"<b>x</b>"}])") << 5 << false
                                    << QStringLiteral("&lt;b&gt;x&lt;/b&gt;");
    // The number 7 is read as an object without fields. It keeps its place in the list, which is
    // why the result starts with a comma.
    QTest::newRow("non-object counts as empty topic")
        << QByteArray(R"([7,{"topic":"X"}])") << 5 << false << QStringLiteral(", X");
    // The two empty entries use up the limit of 2, so "C" is not reached and only the separator
    // between two empty names is left.
    QTest::newRow("empty topic counts toward the limit")
        << QByteArray(R"([{},{},{"topic":"C"}])") << 2 << false << QStringLiteral(", ");
    // Neither field is converted: the number 5 gives an empty name and the text "0.5" gives 0
    // percent, leaving a space before the bracket.
    QTest::newRow("topic not a string")
        << QByteArray(R"([{"topic":5,"pKnow":"0.5"}])") << 5 << true << QStringLiteral(" (0%)");
    QTest::newRow("limit zero") << QByteArray(R"([{"topic":"A"}])") << 0 << false << QString();
    QTest::newRow("pKnow one") << QByteArray(R"([{"topic":"A","pKnow":1}])") << 5 << true
                               << QStringLiteral("A (100%)");
}

void TabRenderersTest::topicList()
{
    QFETCH(QByteArray, json);
    QFETCH(int, limit);
    QFETCH(bool, withPKnow);
    QFETCH(QString, text);
    QCOMPARE(formatTopicList(QJsonDocument::fromJson(json).array(), limit, withPKnow), text);
}

// The expected text is written out in full here, on purpose without the helper. Comparing the
// helper with the same literal ties its defaults to a fixed text, so the table below does not rest
// on an unchecked builder.
void TabRenderersTest::statusEmptyAnswersAreExact()
{
    const QString expected =
        QStringLiteral("<b style='font-size:16px;'>-</b> &nbsp; <span style='color:#9c9;'></span><br>"
                       "<br>Streak: <b></b> (best: )<br><br>"
                       "Elo rating: <b></b> <span style='color:#999;'>( games)</span><br>"
                       "Solved &mdash; Easy: <b></b> &nbsp; Medium: <b></b> &nbsp; Hard: <b></b><br>"
                       "Last 7 days: <b></b> &nbsp; Last 30 days: <b></b><br><br>"
                       "SCR score: <b>0.0</b> <span style='color:#999;'>( confidence)</span><br><br>");
    QCOMPARE(renderStatusTab(QJsonObject(), QJsonObject()), expected);
    QCOMPARE(StatusLines().html(), expected);
}

// The same variable is reused for many rows. Each row takes its text from html() at the moment it
// is added, so later changes do not reach earlier rows, but the variable must be reset before a
// new case or old values would leak into it.
void TabRenderersTest::status_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QJsonObject>("summary");
    QTest::addColumn<QString>("html");

    StatusLines lines;
    QTest::newRow("empty objects") << QJsonObject() << QJsonObject() << lines.html();

    // Grade and label must be strings. A number is not turned into text here, unlike the streaks
    // further down, so the dash and the empty label remain.
    QTest::newRow("grade as number shows dash")
        << object(R"({"grade":3,"label":7})") << QJsonObject() << lines.html();

    lines = StatusLines();
    lines.grade = QStringLiteral("<u>A</u>");
    lines.label = QStringLiteral("<i>Rising</i>");
    lines.confidence = QStringLiteral("<b>high</b>");
    QTest::newRow("grade, label and confidence rendered as markup")
        << object(R"({"grade":"<u>A</u>","label":"<i>Rising</i>"})")
        << object(R"({"scr":{"confidence":"<b>high</b>"}})") << lines.html();

    // The dash stands for a missing grade or one of the wrong type; an empty string is a real
    // value and is shown as it is.
    lines = StatusLines();
    lines.grade = QString();
    QTest::newRow("empty grade string stays empty")
        << object(R"({"grade":""})") << QJsonObject() << lines.html();

    // The text is escaped first and then put inside the italics, so the tags of the line itself
    // stay working markup.
    lines = StatusLines();
    lines.narrativeLine = QStringLiteral("<i>&lt;script&gt;a &amp; b&lt;/script&gt;</i><br>");
    QTest::newRow("narrative escaped")
        << object(R"({"narrative":"<script>a & b</script>"})") << QJsonObject() << lines.html();
    lines = StatusLines();
    QTest::newRow("narrative not a string left out")
        << object(R"({"narrative":["x"]})") << QJsonObject() << lines.html();

    // If the values were filled in one after another, the "%2" inside the grade would be replaced
    // by a later value. The expected text keeps both markers, so all values have to go in during a
    // single pass.
    lines = StatusLines();
    lines.grade = QStringLiteral("%2");
    lines.label = QStringLiteral("L%1");
    QTest::newRow("one-pass fill") << object(R"({"grade":"%2","label":"L%1"})") << QJsonObject()
                                   << lines.html();

    lines = StatusLines();
    lines.streak = QStringLiteral("3");
    lines.best = QStringLiteral("12");
    QTest::newRow("streaks") << object(R"({"activity":{"currentStreak":3,"longestStreak":12}})")
                             << QJsonObject() << lines.html();
    // No reset is needed because both changed fields are overwritten. Streaks follow the rules of
    // jsonTextForm, so a string is shown unchanged and a boolean as "true".
    lines.streak = QStringLiteral("3 days");
    lines.best = QStringLiteral("true");
    QTest::newRow("streaks as text form")
        << object(R"({"activity":{"currentStreak":"3 days","longestStreak":true}})") << QJsonObject()
        << lines.html();
    // With an array in place of the activity object both streaks are empty, and so they are in the
    // next row, where null and an object have no text form.
    lines = StatusLines();
    QTest::newRow("activity not an object")
        << object(R"({"activity":[3,12]})") << QJsonObject() << lines.html();
    QTest::newRow("streaks null") << object(R"({"activity":{"currentStreak":null,"longestStreak":{}}})")
                                  << QJsonObject() << lines.html();

    // The score is rounded to one decimal, 72.36 to 72.4, while the other numbers are shown as
    // received, so 34.5 solved keeps its fraction. The profile is empty in this row, so the grade
    // stays a dash.
    lines = StatusLines();
    lines.rating = QStringLiteral("1684");
    lines.games = QStringLiteral("47");
    lines.easy = QStringLiteral("88");
    lines.medium = QStringLiteral("121");
    lines.hard = QStringLiteral("23");
    lines.last7 = QStringLiteral("9");
    lines.last30 = QStringLiteral("34.5");
    lines.scr = QStringLiteral("72.4");
    lines.confidence = QStringLiteral("medium");
    QTest::newRow("coverage numbers")
        << QJsonObject()
        << object(R"({"yourRating":1684,"gamesPlayed":47,"solvedByDifficulty":{"EASY":{"solved":88},
                      "MEDIUM":{"solved":121},"HARD":{"solved":23}},"solvedInLast7Days":9,"solvedInLast30Days":34.5,
                      "scr":{"overallSCR":72.36,"confidence":"medium"}})")
        << lines.html();

    // The lookup is case-sensitive: "easy" and "Medium" are not found, and both counts stay empty.
    lines = StatusLines();
    QTest::newRow("difficulty keys are upper case")
        << QJsonObject() << object(R"({"solvedByDifficulty":{"easy":{"solved":1},"Medium":{"solved":2}}})")
        << lines.html();
    // Each count is read from the "solved" field of an object, so a bare number, an array or a
    // string in that place gives nothing.
    QTest::newRow("solved entries not objects")
        << QJsonObject() << object(R"({"solvedByDifficulty":{"EASY":4,"MEDIUM":[1],"HARD":"x"}})")
        << lines.html();
    // The score must be a number because it is formatted with a decimal; the string "80" therefore
    // falls back to 0.0.
    QTest::newRow("scr score as string shows 0.0")
        << QJsonObject() << object(R"({"scr":{"overallSCR":"80"}})") << lines.html();
    QTest::newRow("scr not an object") << QJsonObject() << object(R"({"scr":72})") << lines.html();

    // One decimal is shown even for a whole score.
    lines = StatusLines();
    lines.scr = QStringLiteral("100.0");
    QTest::newRow("scr whole") << QJsonObject() << object(R"({"scr":{"overallSCR":100}})") << lines.html();

    // The first topic has a pKnow of 0.9, yet no percentage is expected, because only the weakest
    // list shows one.
    lines = StatusLines();
    lines.strongest = QStringLiteral("Arrays, Hash &amp; Map");
    QTest::newRow("strongest without percentages")
        << QJsonObject()
        << object(R"({"strongestTopics":[{"topic":"Arrays","pKnow":0.9},{"topic":"Hash & Map"}]})")
        << lines.html();

    // The first five entries are taken in array order, so f and g are dropped. The third value,
    // 30, is lower than the second, 46, which shows that the list is not sorted.
    lines = StatusLines();
    lines.weakest = QStringLiteral("a (10%), Hash &amp; Map (46%), c (30%), d (40%), e (50%)");
    QTest::newRow("seven weakest give five")
        << QJsonObject()
        << object(
               R"({"weakestTopicsWithEnoughEvidence":[{"topic":"a","pKnow":0.1},{"topic":"Hash & Map","pKnow":0.456},
                      {"topic":"c","pKnow":0.3},{"topic":"d","pKnow":0.4},{"topic":"e","pKnow":0.5},
                      {"topic":"f","pKnow":0.6},{"topic":"g","pKnow":0.7}]})")
        << lines.html();

    // The weakest list is written first in the JSON, but the order on the tab is fixed.
    lines = StatusLines();
    lines.strongest = QStringLiteral("S");
    lines.weakest = QStringLiteral("W (88%)");
    QTest::newRow("both topic lines, strongest first")
        << QJsonObject()
        << object(
               R"({"weakestTopicsWithEnoughEvidence":[{"topic":"W","pKnow":0.8765}],"strongestTopics":[{"topic":"S"}]})")
        << lines.html();

    // An empty array and a value of the wrong type are treated alike: the heading goes too, so no
    // label is left without topics.
    lines = StatusLines();
    QTest::newRow("topic lists empty or wrong type left out")
        << QJsonObject()
        << object(R"({"strongestTopics":[],"weakestTopicsWithEnoughEvidence":{"topic":"x"}})")
        << lines.html();
}

void TabRenderersTest::status()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QJsonObject, summary);
    QFETCH(QString, html);
    QCOMPARE(renderStatusTab(profile, summary), html);
}

// When the summary request fails, the profile part is still shown in full and the message takes
// the place of the whole coverage part. The error text is added at the end as it was passed in.
void TabRenderersTest::statusCoverageFailure()
{
    const QString expected = QStringLiteral(
        "<b style='font-size:16px;'>B</b> &nbsp; <span style='color:#9c9;'>ok</span><br><i>n</i><br>"
        "<br>Streak: <b>1</b> (best: 2)<br><br>"
        "<span style='color:#c96;'>Couldn't load detailed coverage: Connection refused</span>");
    QCOMPARE(renderStatusCoverageFailure(object(R"({"grade":"B","label":"ok","narrative":"n",
                                                  "activity":{"currentStreak":1,"longestStreak":2}})"),
                                         QStringLiteral("Connection refused")),
             expected);
}

// The sector name decides whether there is a header at all. Without a usable name the result is
// empty even if a description exists, so the Similar tab can put the result in front of its list
// without a check.
void TabRenderersTest::clusterHeader_data()
{
    QTest::addColumn<QJsonObject>("cluster");
    QTest::addColumn<QString>("html");
    QTest::newRow("no sector") << QJsonObject() << QString();
    QTest::newRow("empty sector") << object(R"({"sectorName":"","sectorDescription":"d"})") << QString();
    QTest::newRow("sector not a string") << object(R"({"sectorName":4})") << QString();
    // A missing description leaves an empty span and its breaks in place, so the list below starts
    // at the same distance in both cases.
    QTest::newRow("name only")
        << object(R"({"sectorName":"Sliding Window"})")
        << QStringLiteral("<b>Cluster: Sliding Window</b><br><span style='color:#999;'></span><br><br>");
    QTest::newRow("both escaped")
        << object(R"({"sectorName":"Hashing & Lookup","sectorDescription":"O(1) <fast>"})")
        << QStringLiteral("<b>Cluster: Hashing &amp; Lookup</b><br><span style='color:#999;'>O(1) "
                          "&lt;fast&gt;</span><br><br>");
    // The name contains a marker that would be replaced by "D" if the description were filled in
    // after it.
    QTest::newRow("one-pass fill") << object(R"({"sectorName":"%2","sectorDescription":"D"})")
                                   << QStringLiteral(
                                          "<b>Cluster: %2</b><br><span style='color:#999;'>D</span><br><br>");
}

void TabRenderersTest::clusterHeader()
{
    QFETCH(QJsonObject, cluster);
    QFETCH(QString, html);
    QCOMPARE(renderClusterHeader(cluster), html);
}

// Each row gives the header, the search answer and the full tab. The header is placed in front
// unchanged, also when there is nothing to list.
void TabRenderersTest::similar_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QJsonObject>("series");
    QTest::addColumn<QString>("html");

    const QString none = QStringLiteral("No similar problems found.");
    QTest::newRow("empty answer") << QString() << QJsonObject() << none;
    QTest::newRow("empty answer keeps header")
        << QStringLiteral("H") << QJsonObject() << QStringLiteral("H") + none;
    QTest::newRow("groups not an array")
        << QString() << object(R"({"groups":{"problems":[{"title":"x"}]}})") << none;
    // A group without the field, a group with an empty array and an entry that is not an object
    // all add no candidates, so the result is the same as for no groups.
    QTest::newRow("groups without problems")
        << QString() << object(R"({"groups":[{},{"problems":[]},3]})") << none;

    // Two groups of eight: the ten highest of all sixteen, not the first ten in answer order.
    const QList<double> first = {0.10, 0.30, 0.50, 0.70, 0.90, 0.11, 0.31, 0.51};
    const QList<double> second = {0.95, 0.85, 0.75, 0.65, 0.55, 0.45, 0.35, 0.25};
    QJsonArray a;
    QJsonArray b;
    for (int i = 0; i < 8; ++i) {
        // Names count from 1, so index 4 of the first list, 0.90, becomes A5.
        a.append(candidate(QStringLiteral("A%1").arg(i + 1), first.at(i)));
        b.append(candidate(QStringLiteral("B%1").arg(i + 1), second.at(i)));
    }
    const QJsonObject sixteen{
        {QStringLiteral("groups"), QJsonArray{QJsonObject{{QStringLiteral("problems"), a}},
                                              QJsonObject{{QStringLiteral("problems"), b}}}}};
    // Five of these come from each group except for the balance set by value: a limit applied per
    // group would not give this order.
    const QList<QPair<QString, QString>> topTen = {{"B1", "95"}, {"A5", "90"}, {"B2", "85"}, {"B3", "75"},
                                                   {"A4", "70"}, {"B4", "65"}, {"B5", "55"}, {"A8", "51"},
                                                   {"A3", "50"}, {"B6", "45"}};
    QString expected = QStringLiteral("<b>Cluster: X</b><br><span style='color:#999;'></span><br><br>");
    // Copied before the bullets are appended, because the row needs the bare header as input and
    // the header with bullets as output.
    const QString header = expected;
    for (const auto &entry : topTen)
        expected += bullet(entry.first, QStringLiteral("Easy"), entry.second);
    QTest::newRow("two groups of eight give top ten of sixteen") << header << sixteen << expected;

    // The entry without a similarity comes first in the input but counts as 0, so sorting moves it
    // to the end. It is still listed.
    QTest::newRow("0.8765 shows 88%, missing similarity 0% and last")
        << QString() << object(R"({"groups":[{"problems":[{"title":"None","difficulty":"Hard"},
                      {"title":"Some","similarity":0.8765,"difficulty":"Medium"}]}]})")
        << bullet(QStringLiteral("Some"), QStringLiteral("Medium"), QStringLiteral("88")) +
               bullet(QStringLiteral("None"), QStringLiteral("Hard"), QStringLiteral("0"));

    // The slug replaces the title only when the title is missing or not a string, as the next row
    // shows with a number.
    QTest::newRow("title falls back to slug")
        << QString() << object(R"({"groups":[{"problems":[{"titleSlug":"two-sum","similarity":0.5}]}]})")
        << bullet(QStringLiteral("two-sum"), QString(), QStringLiteral("50"));
    QTest::newRow("title not a string falls back to slug")
        << QString() << object(R"({"groups":[{"problems":[{"title":12,"titleSlug":"s","similarity":0.5}]}]})")
        << bullet(QStringLiteral("s"), QString(), QStringLiteral("50"));
    // An empty string is a valid title and does not trigger the fallback, although a slug is
    // available.
    QTest::newRow("empty title stays empty")
        << QString() << object(R"({"groups":[{"problems":[{"title":"","titleSlug":"s","similarity":0.5}]}]})")
        << bullet(QString(), QString(), QStringLiteral("50"));
    // Written out instead of using the helper, so that the form of a line with every field missing
    // is fixed independently of it.
    QTest::newRow("no title nor slug")
        << QString() << object(R"({"groups":[{"problems":[{}]}]})")
        << QStringLiteral("&bull; <b></b> <span style='color:#6c9;'>0%</span><br>");
    // The number 7 is treated as an empty object and still takes up a line. This differs from a
    // group that is not an object, which adds nothing.
    QTest::newRow("non-object candidate is an empty one")
        << QString() << object(R"({"groups":[{"problems":[7]}]})")
        << bullet(QString(), QString(), QStringLiteral("0"));
    QTest::newRow("title escaped, difficulty rendered")
        << QString()
        << object(
               R"({"groups":[{"problems":[{"title":"a < b & c","difficulty":"<i>Hard</i>","similarity":1}]}]})")
        << bullet(QStringLiteral("a &lt; b &amp; c"), QStringLiteral("<i>Hard</i>"), QStringLiteral("100"));
    // The text "0.9" is not converted to a number, so it sorts and shows as 0.
    QTest::newRow("similarity as string is 0")
        << QString() << object(R"({"groups":[{"problems":[{"title":"T","similarity":"0.9"}]}]})")
        << bullet(QStringLiteral("T"), QString(), QStringLiteral("0"));
    // Candidates are not merged across groups, so an equal title gives two lines and would take up
    // two of the ten places.
    QTest::newRow("problem in two groups shown twice")
        << QString()
        << object(
               R"({"groups":[{"problems":[{"title":"T","similarity":0.4}]},{"problems":[{"title":"T","similarity":0.4}]}]})")
        << bullet(QStringLiteral("T"), QString(), QStringLiteral("40")) +
               bullet(QStringLiteral("T"), QString(), QStringLiteral("40"));
    // Both the title and the difficulty hold markers, so a second pass over either would change
    // the line.
    QTest::newRow("placeholders in title not refilled")
        << QString()
        << object(R"({"groups":[{"problems":[{"title":"%1 %2","difficulty":"%1","similarity":0.2}]}]})")
        << bullet(QStringLiteral("%1 %2"), QStringLiteral("%1"), QStringLiteral("20"));

    QJsonArray twelve;
    QString firstTen;
    // Builds P12 with 0.12 down to P1 with 0.01, already in falling order, so this row tests the
    // cut alone. The condition keeps 12 to 3, which is ten bullets, and leaves out P2 and P1.
    for (int i = 12; i >= 1; --i) {
        twelve.append(candidate(QStringLiteral("P%1").arg(i), i / 100.0));
        if (i > 2)
            firstTen += bullet(QStringLiteral("P%1").arg(i), QStringLiteral("Easy"), QString::number(i));
    }
    QTest::newRow("one group of twelve cut to ten")
        << QString()
        << QJsonObject{{QStringLiteral("groups"),
                        QJsonArray{QJsonObject{{QStringLiteral("problems"), twelve}}}}}
        << firstTen;
}

void TabRenderersTest::similar()
{
    QFETCH(QString, header);
    QFETCH(QJsonObject, series);
    QFETCH(QString, html);
    QCOMPARE(renderSimilarTab(header, series), html);
}

// The header survives a failed search because it comes from a separate request. With no header the
// message stands alone.
void TabRenderersTest::similarFailure()
{
    QCOMPARE(renderSimilarFailure(QString(), QStringLiteral("Host not found")),
             QStringLiteral("Couldn't load similar problems: Host not found"));
    QCOMPARE(
        renderSimilarFailure(QStringLiteral("<b>Cluster: X</b><br><span style='color:#999;'></span><br><br>"),
                             QStringLiteral("E")),
        QStringLiteral("<b>Cluster: X</b><br><span style='color:#999;'></span><br><br>"
                       "Couldn't load similar problems: E"));
    // A failed cluster request followed by an empty search answer shows only the empty text.
    QCOMPARE(renderSimilarTab(QString(), object(R"({"groups":[]})")),
             QStringLiteral("No similar problems found."));
}

// Each pattern is expected as one block: title, fit, an optional reason, the prerequisites and two
// breaks. If there is no pattern, one fixed sentence replaces them all.
void TabRenderersTest::prerequisites_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("html");

    const QString none = QStringLiteral("No matching pattern found for this problem.");
    QTest::newRow("empty answer") << QJsonObject() << none;
    QTest::newRow("empty patterns") << object(R"({"patterns":[]})") << none;
    QTest::newRow("patterns not an array") << object(R"({"patterns":{"topicTitle":"x"}})") << none;

    // The first prerequisite has a title and a slug, and the title is used. The reason is escaped,
    // and it stands between the fit and the prerequisites.
    QTest::newRow("full pattern")
        << object(
               R"({"patterns":[{"topicTitle":"Two Pointers","fitScore":72,"fitReason":"Sort, then <move> inward & meet",
                      "prerequisites":[{"title":"Arrays","slug":"arrays"},{"title":"Sorting"}]}]})")
        << QStringLiteral("<b>Two Pointers</b> <span style='color:#999;'>(fit 72%)</span>"
                          "<br><span style='color:#999;'>Sort, then &lt;move&gt; inward &amp; meet</span>"
                          "<br>Needs: Arrays, Sorting<br><br>");
    // The flag replaces the score with a remark, so the 40 in the input must not appear.
    QTest::newRow("closest match hides the score")
        << object(R"({"patterns":[{"topicTitle":"DP","isClosestMatchOnly":true,"fitScore":40}]})")
        << QStringLiteral("<b>DP</b> <span style='color:#c96;'>(closest match, not confident)</span>"
                          "<br>No prerequisites.<br><br>");
    // Only a JSON true sets the flag. The string "true" does not, and the score is shown again.
    QTest::newRow("closest match as string counts as false")
        << object(R"({"patterns":[{"topicTitle":"DP","isClosestMatchOnly":"true","fitScore":40}]})")
        << QStringLiteral(
               "<b>DP</b> <span style='color:#999;'>(fit 40%)</span><br>No prerequisites.<br><br>");
    // The score follows the text form rules: 72.5 keeps its fraction, with no rounding as in the
    // Similar tab.
    QTest::newRow("fractional score as received")
        << object(R"({"patterns":[{"topicTitle":"T","fitScore":72.5}]})")
        << QStringLiteral(
               "<b>T</b> <span style='color:#999;'>(fit 72.5%)</span><br>No prerequisites.<br><br>");
    // The brackets and the percent sign stay even when there is no score to put between them.
    QTest::newRow("missing score is empty")
        << object(R"({"patterns":[{"topicTitle":"T"}]})")
        << QStringLiteral("<b>T</b> <span style='color:#999;'>(fit %)</span><br>No prerequisites.<br><br>");
    // A string is accepted as a score, so it has to be escaped like the other text.
    QTest::newRow("score text escaped like every other field")
        << object(R"({"patterns":[{"topicTitle":"T","fitScore":"<b>9</b>"}]})")
        << QStringLiteral("<b>T</b> <span style='color:#999;'>(fit &lt;b&gt;9&lt;/b&gt;%)</span><br>No "
                          "prerequisites.<br><br>");
    QTest::newRow("topic title escaped")
        << object(R"({"patterns":[{"topicTitle":"<T> & U","fitScore":1}]})")
        << QStringLiteral("<b>&lt;T&gt; &amp; U</b> <span style='color:#999;'>(fit 1%)</span><br>No "
                          "prerequisites.<br><br>");
    // An empty array gives the same sentence as a missing one, and it does not depend on whether a
    // reason was shown.
    QTest::newRow("no prerequisites after the reason")
        << object(R"({"patterns":[{"topicTitle":"T","fitScore":5,"fitReason":"R","prerequisites":[]}]})")
        << QStringLiteral(
               "<b>T</b> <span style='color:#999;'>(fit 5%)</span><br><span style='color:#999;'>R</span>"
               "<br>No prerequisites.<br><br>");
    // Names fall back to the slug by the same rule as in the Similar tab. The empty object in the
    // middle keeps its place, which leaves two commas with only a space between them.
    QTest::newRow("prerequisite named by slug, then empty name")
        << object(
               R"({"patterns":[{"topicTitle":"T","fitScore":5,"prerequisites":[{"slug":"hash-maps"},{},{"title":7,"slug":"s"}]}]})")
        << QStringLiteral(
               "<b>T</b> <span style='color:#999;'>(fit 5%)</span><br>Needs: hash-maps, , s<br><br>");
    // The names are joined as given, so a repeated one appears twice.
    QTest::newRow("ampersand escaped in the joined list, names not de-duplicated")
        << object(
               R"({"patterns":[{"topicTitle":"T","fitScore":5,"prerequisites":[{"title":"Hash & Map"},{"title":"Hash & Map"}]}]})")
        << QStringLiteral("<b>T</b> <span style='color:#999;'>(fit 5%)</span><br>Needs: Hash &amp; Map, Hash "
                          "&amp; Map<br><br>");
    // There is no limit on patterns, and they stay in the order of the answer. Each block carries
    // its own remark or score, so a closest match does not affect its neighbours.
    QTest::newRow("three patterns all listed")
        << object(R"({"patterns":[{"topicTitle":"A","fitScore":90},{"topicTitle":"B","fitScore":60},
                      {"topicTitle":"C","isClosestMatchOnly":true}]})")
        << QStringLiteral("<b>A</b> <span style='color:#999;'>(fit 90%)</span><br>No prerequisites.<br><br>"
                          "<b>B</b> <span style='color:#999;'>(fit 60%)</span><br>No prerequisites.<br><br>"
                          "<b>C</b> <span style='color:#c96;'>(closest match, not confident)</span><br>No "
                          "prerequisites.<br><br>");
    // An entry that is not an object counts as an empty pattern. It still produces a full block,
    // so the sentence for no patterns is not used.
    QTest::newRow("non-object pattern")
        << object(R"({"patterns":["x"]})")
        << QStringLiteral("<b></b> <span style='color:#999;'>(fit %)</span><br>No prerequisites.<br><br>");
    // An object where the array should be counts as no prerequisites, although it has a title.
    QTest::newRow("prerequisites not an array")
        << object(R"({"patterns":[{"topicTitle":"T","fitScore":5,"prerequisites":{"title":"x"}}]})")
        << QStringLiteral("<b>T</b> <span style='color:#999;'>(fit 5%)</span><br>No prerequisites.<br><br>");
    // A reason of the wrong type drops its whole line, break included, just as the narrative does
    // on the Status tab.
    QTest::newRow("reason not a string left out")
        << object(R"({"patterns":[{"topicTitle":"T","fitScore":5,"fitReason":["r"]}]})")
        << QStringLiteral("<b>T</b> <span style='color:#999;'>(fit 5%)</span><br>No prerequisites.<br><br>");
}

void TabRenderersTest::prerequisites()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QString, html);
    QCOMPARE(renderPrerequisitesTab(answer), html);
}

// Unlike the Similar tab this one has no header to keep, so the message is the complete text.
void TabRenderersTest::prerequisitesFailure()
{
    QCOMPARE(renderPrerequisitesFailure(QStringLiteral("Operation canceled")),
             QStringLiteral("Couldn't load prerequisites: Operation canceled"));
}

// The renderers only build strings, so no application object is created and the tests can run
// without a display.
QTEST_APPLESS_MAIN(TabRenderersTest)
#include "tst_tabrenderers.moc"
