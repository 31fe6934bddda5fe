/*
 * Builds a synthetic problem list as compact JSON without any random source, so that benchmark
 * runs work on identical input. For each number, counting down, a hash of that number picks the
 * words of the title, the submission figures, the difficulty and the paid flag. The finished
 * entries go into one array, which is then wrapped in a document with fixed account and category
 * fields.
 */
#include "ProblemListFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Scrambles the bits so that neighbouring numbers give unrelated results. Unsigned arithmetic
// wraps, and each step can be undone, so different inputs never collide. Zero stays zero.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

QByteArray problemListJson(int count)
{
    // This list and the next two must keep at least 12 words each, because the index below is
    // taken modulo 12.
    const QStringList verbs = {
        QStringLiteral("Count"),   QStringLiteral("Find"),    QStringLiteral("Minimum"),
        QStringLiteral("Maximum"), QStringLiteral("Longest"), QStringLiteral("Shortest"),
        QStringLiteral("Sum of"),  QStringLiteral("Split"),   QStringLiteral("Reorder"),
        QStringLiteral("Merge"),   QStringLiteral("Remove"),  QStringLiteral("Design")};
    const QStringList adjectives = {
        QStringLiteral("Balanced"),    QStringLiteral("Sorted"),      QStringLiteral("Distinct"),
        QStringLiteral("Alternating"), QStringLiteral("Special"),     QStringLiteral("Beautiful"),
        QStringLiteral("Valid"),       QStringLiteral("Palindromic"), QStringLiteral("Binary"),
        QStringLiteral("Weighted"),    QStringLiteral("Circular"),    QStringLiteral("Consecutive")};
    const QStringList nouns = {
        QStringLiteral("Subarrays"), QStringLiteral("Substrings"), QStringLiteral("Paths"),
        QStringLiteral("Intervals"), QStringLiteral("Pairs"),      QStringLiteral("Islands"),
        QStringLiteral("Queries"),   QStringLiteral("Partitions"), QStringLiteral("Trees"),
        QStringLiteral("Nodes"),     QStringLiteral("Meetings"),   QStringLiteral("Words")};
    // Two of the six are empty, so about a third of the titles end after the noun.
    const QStringList tails = {QString(),
                               QString(),
                               QStringLiteral(" With Limits"),
                               QStringLiteral(" in a Grid"),
                               QStringLiteral(" II"),
                               QStringLiteral(" III")};

    QJsonArray pairs;
    // Counts down to put the highest number first. A count of zero or less leaves the array empty.
    for (int id = count; id >= 1; --id) {
        const quint32 r = mix(quint32(id) * 2654435761U + 17U);
        // Each word uses a different shift of the hash. For r = 0x1234 the indexes are 4, 3, 6 and
        // 1, which gives "Longest Alternating Queries" with an empty tail.
        const QString title = QStringLiteral("%1 %2 %3%4")
                                  .arg(verbs.at(int(r % 12)), adjectives.at(int((r >> 4) % 12)),
                                       nouns.at(int((r >> 8) % 12)), tails.at(int((r >> 12) % 6)));
        // Titles can repeat, so the number at the end keeps the slugs unique, as in
        // "longest-alternating-queries-7".
        const QString slug = title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QLatin1Char('-') +
                             QString::number(id);
        QJsonObject stat;
        // Deliberately unequal to the number in frontend_question_id: entry 3999 gets 4099 here.
        stat.insert(QStringLiteral("question_id"), id + 100);
        stat.insert(QStringLiteral("question__article__live"), QJsonValue::Null);
        stat.insert(QStringLiteral("question__article__slug"), QJsonValue::Null);
        stat.insert(QStringLiteral("question__article__has_video_solution"), QJsonValue::Null);
        stat.insert(QStringLiteral("question__title"), title);
        stat.insert(QStringLiteral("question__title_slug"), slug);
        stat.insert(QStringLiteral("question__hide"), false);
        const int submitted = 20000 + int(r % 900000);
        // Between 35 and 64 percent of the submissions. For r = 4660 that is 24660 / 100 = 246,
        // times 45, or 11070. Dividing first keeps the product small.
        stat.insert(QStringLiteral("total_acs"), submitted / 100 * (35 + int(r % 30)));
        stat.insert(QStringLiteral("total_submitted"), submitted);
        stat.insert(QStringLiteral("frontend_question_id"), id);
        // True for the 20 highest numbers, 3981 to 4000 in a list of 4000, or for all entries of a
        // shorter list.
        stat.insert(QStringLiteral("is_new_question"), id > count - 20);
        QJsonObject pair;
        pair.insert(QStringLiteral("stat"), stat);
        pair.insert(QStringLiteral("status"), QJsonValue::Null);
        // Levels run from 1 to 3. As 3 divides 12, entries with the same verb also share a level.
        pair.insert(QStringLiteral("difficulty"), QJsonObject{{QStringLiteral("level"), int(r % 3) + 1}});
        pair.insert(QStringLiteral("paid_only"), (r >> 20) % 6 == 0);
        pair.insert(QStringLiteral("is_favor"), false);
        pair.insert(QStringLiteral("frequency"), 0);
        pair.insert(QStringLiteral("progress"), 0);
        pairs.append(pair);
    }
    QJsonObject document;
    document.insert(QStringLiteral("user_name"), QString());
    document.insert(QStringLiteral("num_solved"), 0);
    document.insert(QStringLiteral("num_total"), count);
    document.insert(QStringLiteral("ac_easy"), 0);
    document.insert(QStringLiteral("ac_medium"), 0);
    document.insert(QStringLiteral("ac_hard"), 0);
    document.insert(QStringLiteral("stat_status_pairs"), pairs);
    document.insert(QStringLiteral("frequency_high"), 0);
    document.insert(QStringLiteral("frequency_mid"), 0);
    document.insert(QStringLiteral("category_slug"), QStringLiteral("all"));
    // QJsonObject keeps its keys sorted, so the order of the inserts above does not affect the
    // bytes.
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}
