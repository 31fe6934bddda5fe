/*
 * Checks three functions of the problem list: parseProblemList(), which turns JSON bytes into
 * entries, matchingProblems(), which filters them by a query, and problemItemText(), which writes
 * the line for one entry. For the parser, pair() and document() build the input, and describe()
 * flattens the result to strings, so that a row can state its expectation in one line. The matcher
 * runs over the entries of fixture() or over generated ones, and its answer is a list of indices,
 * not of problem numbers. The tests share no state and need no order among themselves.
 */
#include "ProblemRoutes.h"
#include "problems/ProblemList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// QTest columns carry their values by meta type; this declares the type of the "ids" column in
// match_data().
Q_DECLARE_METATYPE(QList<int>)

namespace {

// The arguments are QJsonValue rather than int or QString, so that a row can also put a wrong type
// into a field. The paid flag goes beside "stat", not inside it.
QJsonObject pair(const QJsonValue &id, const QJsonValue &title, const QJsonValue &slug,
                 const QJsonValue &paid = false)
{
    QJsonObject stat;
    stat.insert(QStringLiteral("frontend_question_id"), id);
    stat.insert(QStringLiteral("question__title"), title);
    stat.insert(QStringLiteral("question__title_slug"), slug);
    QJsonObject element;
    element.insert(QStringLiteral("stat"), stat);
    element.insert(QStringLiteral("paid_only"), paid);
    return element;
}

// Compact output has no spaces or line breaks, which keeps byte positions predictable for the row
// that cuts the text short.
QByteArray document(const QJsonArray &pairs)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("stat_status_pairs"), pairs}})
        .toJson(QJsonDocument::Compact);
}

// "id|title|slug|paid" per entry, for compact expectations.
QStringList describe(const QList<ProblemEntry> &entries)
{
    QStringList lines;
    // The four-argument arg() fills the places in one pass, so a "%1" inside a title would come
    // out unchanged.
    for (const ProblemEntry &entry : entries)
        lines.append(QStringLiteral("%1|%2|%3|%4")
                         .arg(QString::number(entry.frontendId), entry.title, entry.slug,
                              entry.paidOnly ? QStringLiteral("paid") : QStringLiteral("free")));
    return lines;
}

// The numbers overlap on purpose: 42 is part of 142 and 1042, and the title of 900 contains "42".
// A query can therefore tell an exact number hit from a partial one and from a title hit.
QList<ProblemEntry> fixture()
{
    // List order is the API's order; the walk never sorts.
    const QList<QPair<int, QString>> rows = {
        {1042, QStringLiteral("Flower Planting With No Adjacent")},
        {142, QStringLiteral("Linked List Cycle II")},
        {7, QStringLiteral("Reverse Integer")},
        {900, QStringLiteral("Problem 42 Variants")},
        {42, QStringLiteral("Trapping Rain Water")},
        {1, QStringLiteral("Two Sum")},
        {11, QStringLiteral("Container With Most Water")},
        {21, QStringLiteral("Merge Two Sorted Lists")},
        {156, QStringLiteral("Binary Tree Upside Down")},
    };
    QList<ProblemEntry> entries;
    for (const auto &row : rows) {
        ProblemEntry entry;
        entry.frontendId = row.first;
        entry.title = row.second;
        // "Two Sum" becomes "two-sum".
        entry.slug = row.second.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        // A single paid entry is enough to show that the matcher does not leave paid problems out.
        entry.paidOnly = row.first == 156;
        entries.append(entry);
    }
    return entries;
}

} // namespace

// Qt Test runs the private slots. A slot with a partner named with _data runs once per row added
// there; the others run once.
class ProblemListTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void parsesLargeListInOrder();
    void parsesDemoList();
    void match_data();
    void match();
    void matchStopsAtLimit();
    void itemText_data();
    void itemText();
};

// The rows fix what counts as success: ok is true when at least one usable entry is left. Usable
// means an object with a "stat" object whose title and slug are non-empty strings. A bad id or
// paid flag does not drop the entry but falls back to 0 or free.
void ProblemListTest::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("entries");

    const QJsonObject twoSum = pair(1, QStringLiteral("Two Sum"), QStringLiteral("two-sum"));
    QTest::newRow("one entry") << document({twoSum}) << true << QStringList{"1|Two Sum|two-sum|free"};
    QTest::newRow("empty bytes") << QByteArray() << false << QStringList();
    QTest::newRow("not json") << QByteArray("<html>rate limited</html>") << false << QStringList();
    // The prefix {"stat_status_pairs":[ takes 22 characters, so a cut at 30 falls inside the first
    // element.
    QTest::newRow("truncated") << document({twoSum}).left(30) << false << QStringList();
    QTest::newRow("top-level array") << QByteArray("[{\"stat_status_pairs\":[]}]") << false << QStringList();
    QTest::newRow("top-level string") << QByteArray("\"stat_status_pairs\"") << false << QStringList();
    QTest::newRow("no pairs member") << QByteArray("{\"num_total\":3}") << false << QStringList();
    QTest::newRow("pairs not an array")
        << QByteArray("{\"stat_status_pairs\":{\"0\":1}}") << false << QStringList();
    QTest::newRow("empty pairs") << document({}) << false << QStringList();
    QTest::newRow("elements not objects")
        << document({1, QStringLiteral("x"), QJsonValue::Null, QJsonArray{}}) << false << QStringList();
    QTest::newRow("stat missing") << document({QJsonObject{{QStringLiteral("paid_only"), true}}}) << false
                                  << QStringList();
    QTest::newRow("stat not an object")
        << document({QJsonObject{{QStringLiteral("stat"), QStringLiteral("two-sum")}}}) << false
        << QStringList();

    // toObject() returns a copy, so the changed "stat" has to be inserted again; twoSum itself
    // stays as it was for the later rows. The near-miss key with a trailing underscore must not be
    // taken for the slug.
    QJsonObject noSlugKey = twoSum;
    QJsonObject stat = noSlugKey.value(QStringLiteral("stat")).toObject();
    stat.remove(QStringLiteral("question__title_slug"));
    stat.insert(QStringLiteral("question__title_slug_"), QStringLiteral("two-sum"));
    noSlugKey.insert(QStringLiteral("stat"), stat);
    QTest::newRow("no slug key") << document({noSlugKey}) << false << QStringList();
    QTest::newRow("empty title") << document({pair(1, QString(), QStringLiteral("two-sum"))}) << false
                                 << QStringList();
    QTest::newRow("empty slug") << document({pair(1, QStringLiteral("Two Sum"), QString())}) << false
                                << QStringList();
    QTest::newRow("slug not a string")
        << document({pair(1, QStringLiteral("Two Sum"), 5)}) << false << QStringList();
    // Of the four elements, the first lacks a title, the second is a number and the last lacks a
    // slug. Such elements are skipped one by one and do not fail the whole list.
    QTest::newRow("bad ones skipped, good kept")
        << document(
               {pair(1, QString(), QStringLiteral("a")), 7, twoSum, pair(2, QStringLiteral("B"), QString())})
        << true << QStringList{"1|Two Sum|two-sum|free"};
    QTest::newRow("id as string gives 0")
        << document({pair(QStringLiteral("42"), QStringLiteral("T"), QStringLiteral("t"))}) << true
        << QStringList{"0|T|t|free"};
    // QJsonValue() is JSON null, so the id key is present here with a null value.
    QTest::newRow("id missing gives 0")
        << document({pair(QJsonValue(), QStringLiteral("T"), QStringLiteral("t"))}) << true
        << QStringList{"0|T|t|free"};
    // 1e12 is above the largest 32-bit int, 2147483647; the expected id is 0, not a truncated
    // number.
    QTest::newRow("id out of int range gives 0")
        << document({pair(1e12, QStringLiteral("T"), QStringLiteral("t"))}) << true
        << QStringList{"0|T|t|free"};
    QTest::newRow("id fraction gives 0") << document({pair(4.5, QStringLiteral("T"), QStringLiteral("t"))})
                                         << true << QStringList{"0|T|t|free"};
    QTest::newRow("negative id kept") << document({pair(-3, QStringLiteral("T"), QStringLiteral("t"))})
                                      << true << QStringList{"-3|T|t|free"};
    QTest::newRow("paid only") << document({pair(156, QStringLiteral("U"), QStringLiteral("u"), true)})
                               << true << QStringList{"156|U|u|paid"};
    QTest::newRow("paid only as string is free")
        << document({pair(156, QStringLiteral("U"), QStringLiteral("u"), QStringLiteral("true"))}) << true
        << QStringList{"156|U|u|free"};

    // Moves the flag from the element into "stat". The entry must come out free, since the flag
    // counts only at the element's own level.
    QJsonObject paidInStat = pair(3, QStringLiteral("P"), QStringLiteral("p"));
    QJsonObject paidStat = paidInStat.value(QStringLiteral("stat")).toObject();
    paidStat.insert(QStringLiteral("paid_only"), true);
    paidInStat.insert(QStringLiteral("stat"), paidStat);
    paidInStat.remove(QStringLiteral("paid_only"));
    QTest::newRow("paid_only inside stat is ignored")
        << document({paidInStat}) << true << QStringList{"3|P|p|free"};

    // Number 3 comes twice and before 1, so both sorting and removing duplicates would fail this
    // row.
    QTest::newRow("order kept, duplicates kept")
        << document({pair(3, QStringLiteral("C"), QStringLiteral("c")),
                     pair(1, QStringLiteral("A"), QStringLiteral("a")),
                     pair(3, QStringLiteral("C"), QStringLiteral("c"))})
        << true << QStringList{"3|C|c|free", "1|A|a|free", "3|C|c|free"};
    QTest::newRow("markup in title kept as text")
        << document({pair(9, QStringLiteral("<b>x</b> & y"), QStringLiteral("x-y"))}) << true
        << QStringList{"9|<b>x</b> & y|x-y|free"};
    // 5000 brackets that are never closed must end in a plain refusal, not in a stack overflow
    // from recursing into each level.
    QTest::newRow("deep nesting refused") << QByteArray(5000, '[') << false << QStringList();
    // The length is passed because the constructor would otherwise stop at the NUL: 21 characters
    // before it, the NUL itself and "[]}" make 25.
    QTest::newRow("nul bytes") << QByteArray("{\"stat_status_pairs\":\0[]}", 25) << false << QStringList();
}

void ProblemListTest::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QStringList, entries);
    // Starts as the opposite of the expected value, so a parser that never writes the flag fails
    // the row.
    bool parsedOk = !ok;
    const QList<ProblemEntry> parsed = parseProblemList(bytes, &parsedOk);
    QCOMPARE(parsedOk, ok);
    QCOMPARE(describe(parsed), entries);
}

void ProblemListTest::parsesLargeListInOrder()
{
    QJsonArray pairs;
    // Counts down, so a parser that sorted by number would put 1 first and fail the checks on
    // first() and last().
    for (int i = 4000; i >= 1; --i)
        pairs.append(
            pair(i, QStringLiteral("Problem %1").arg(i), QStringLiteral("problem-%1").arg(i), i % 5 == 0));
    bool ok = false;
    const QList<ProblemEntry> parsed = parseProblemList(document(pairs), &ok);
    QVERIFY(ok);
    QCOMPARE(parsed.size(), 4000);
    QCOMPARE(parsed.first().frontendId, 4000);
    QCOMPARE(parsed.last().slug, QStringLiteral("problem-1"));
    // Number n sits at index 4000 - n, so problem 10 is at 3990; it is paid because 10 is
    // divisible by 5.
    QCOMPARE(parsed.at(3999 - 9).paidOnly, true); // problem 10
}

void ProblemListTest::parsesDemoList()
{
    bool ok = false;
    const QList<ProblemEntry> parsed = parseProblemList(demoProblemListJson(), &ok);
    QVERIFY(ok);
    QVERIFY(parsed.size() >= 3000);
    // Equal numbers mean that the parser kept as many demo entries as the demo list reports, with
    // none skipped as unusable.
    QCOMPARE(parsed.size(), demoProblemCount());
    // The demo list is deterministic and carries the practice problems under their numbers.
    QCOMPARE(demoProblemListJson(), demoProblemListJson());
    const auto twoSum =
        std::find_if(parsed.cbegin(), parsed.cend(), [](const ProblemEntry &e) { return e.frontendId == 1; });
    // QVERIFY returns from the test on failure, so the iterator is not dereferenced when nothing
    // was found.
    QVERIFY(twoSum != parsed.cend());
    QCOMPARE(twoSum->slug, QStringLiteral("two-sum"));
    // A set drops repeats, so its size equals the list's only when no slug occurs twice.
    QSet<QString> slugs;
    for (const ProblemEntry &entry : parsed)
        slugs.insert(entry.slug);
    QCOMPARE(slugs.size(), parsed.size());
}

// A query is trimmed and then hits an entry whose number equals it or whose title contains it,
// ignoring case. Hits keep the list order.
void ProblemListTest::match_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("empty shows all in order")
        << QString() << QList<int>{1042, 142, 7, 900, 42, 1, 11, 21, 156};
    QTest::newRow("blank shows all") << QStringLiteral("   ")
                                     << QList<int>{1042, 142, 7, 900, 42, 1, 11, 21, 156};
    // 900 is hit by its title and 42 by its number. 900 comes first because it stands earlier in
    // the list, although 42 is the exact hit.
    QTest::newRow("42 exact, not 142 or 1042, no ranking") << QStringLiteral("42") << QList<int>{900, 42};
    QTest::newRow("1 with spaces: number and titles") << QStringLiteral(" 1 ") << QList<int>{1};
    QTest::newRow("title substring, any case") << QStringLiteral("TWO") << QList<int>{1, 21};
    QTest::newRow("inner word") << QStringLiteral("list") << QList<int>{142, 21};
    QTest::newRow("words with space") << QStringLiteral("rain water") << QList<int>{42};
    QTest::newRow("no match") << QStringLiteral("zzzz") << QList<int>{};
    // "042" is not read as the number 42, and "Problem 42 Variants" does not contain it as text
    // either.
    QTest::newRow("number with leading zero is text") << QStringLiteral("042") << QList<int>{};
    QTest::newRow("premium matches like others") << QStringLiteral("upside") << QList<int>{156};
    QTest::newRow("roman numeral") << QStringLiteral("ii") << QList<int>{142};
}

void ProblemListTest::match()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, ids);
    const QList<ProblemEntry> problems = fixture();
    QList<int> found;
    // The limit of 200 is far above the nine entries, so it cannot hide a missing or extra hit
    // here.
    const QList<int> indices = matchingProblems(problems, query, 200);
    for (int index : indices)
        found.append(problems.at(index).frontendId);
    QCOMPARE(found, ids);
}

void ProblemListTest::matchStopsAtLimit()
{
    QList<ProblemEntry> problems;
    for (int i = 1; i <= 4000; ++i) {
        ProblemEntry entry;
        entry.frontendId = i;
        entry.title = QStringLiteral("Problem %1").arg(i);
        entry.slug = QStringLiteral("p-%1").arg(i);
        problems.append(entry);
    }
    QCOMPARE(matchingProblems(problems, QString(), 200).size(), 200);
    // Indices count from 0, so the 200th hit of an empty query is index 199.
    QCOMPARE(matchingProblems(problems, QString(), 200).last(), 199);
    // "1" hits problem 1 and every title containing 1: the walk stops at 200 in list order.
    const QList<int> ones = matchingProblems(problems, QStringLiteral("1"), 200);
    QCOMPARE(ones.size(), 200);
    QCOMPARE(ones.first(), 0);
    // After problem 1, the next title with a "1" in it is "Problem 10", at index 9.
    QCOMPARE(problems.at(ones.at(1)).frontendId, 10);
    // Problem 3999 matches by number and by title but may appear once only, as index 3998.
    QCOMPARE(matchingProblems(problems, QStringLiteral("3999"), 200), QList<int>{3998});
}

void ProblemListTest::itemText_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("paid");
    QTest::addColumn<QString>("text");
    QTest::newRow("free") << 1 << QStringLiteral("Two Sum") << false << QStringLiteral("1. Two Sum");
    QTest::newRow("premium") << 156 << QStringLiteral("Binary Tree Upside Down") << true
                             << QStringLiteral("156. Binary Tree Upside Down (premium)");
    QTest::newRow("no fill") << 7 << QStringLiteral("R") << false << QStringLiteral("7. R");
    // The title must survive the fill as it is; with chained arg() calls, its "%1" and "%2" could
    // be taken for places to fill.
    QTest::newRow("placeholder text in title")
        << 3 << QStringLiteral("%1 %2") << false << QStringLiteral("3. %1 %2");
}

void ProblemListTest::itemText()
{
    QFETCH(int, id);
    QFETCH(QString, title);
    QFETCH(bool, paid);
    QFETCH(QString, text);
    ProblemEntry entry;
    entry.frontendId = id;
    entry.title = title;
    // The slug is set to a letter that no expected text shows on its own, since the item text is
    // made of number, title and paid mark.
    entry.slug = QStringLiteral("s");
    entry.paidOnly = paid;
    QCOMPARE(problemItemText(entry), text);
}

// These tests need no application object or event loop. The class with Q_OBJECT lives in a .cpp,
// so its moc output has to be included after it.
QTEST_APPLESS_MAIN(ProblemListTest)
#include "tst_problemlist.moc"
