/*
 * Parses the problem-list JSON into entries, selects entries by search text and formats one entry
 * for display. The matcher returns positions, not copies, so its result holds only for the same
 * list in unchanged order.
 */
#include "problems/ProblemList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

QList<ProblemEntry> parseProblemList(const QByteArray &bytes, bool *ok)
{
    QList<ProblemEntry> entries;
    // Cleared before the first early return, so a failed parse cannot leave an old true behind;
    // callers may pass null.
    if (ok)
        *ok = false;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return entries;

    const QJsonArray pairs = document.object().value(QLatin1String("stat_status_pairs")).toArray();
    entries.reserve(pairs.size());
    for (const QJsonValue &pairValue : pairs) {
        const QJsonObject pair = pairValue.toObject();
        const QJsonObject stat = pair.value(QLatin1String("stat")).toObject();
        if (!stat.contains(QLatin1String("question__title_slug")))
            continue;
        ProblemEntry entry;
        // A missing or non-integer number becomes 0 and the entry is still kept.
        entry.frontendId = stat.value(QLatin1String("frontend_question_id")).toInt(0);
        entry.title = stat.value(QLatin1String("question__title")).toString();
        entry.slug = stat.value(QLatin1String("question__title_slug")).toString();
        entry.paidOnly = pair.value(QLatin1String("paid_only")).toBool(false);
        // The key check above passes a null or empty slug, which is caught here.
        if (entry.slug.isEmpty() || entry.title.isEmpty())
            continue;
        entries.append(entry);
    }
    // A well-formed document without one usable pair counts as a failure too.
    if (ok)
        *ok = !entries.isEmpty();
    return entries;
}

QList<int> matchingProblems(const QList<ProblemEntry> &problems, const QString &searchText, int limit)
{
    QList<int> matches;
    const QString query = searchText.trimmed().toLower();
    // The limit is tested before each entry, so a limit of 0 yields no matches.
    for (int i = 0; i < problems.size() && matches.size() < limit; ++i) {
        const ProblemEntry &entry = problems.at(i);
        // Numbers are compared as whole text: "1" matches number 1 but not 10, and "01" matches no
        // number, though either can still match inside a title.
        const bool numberMatch = !query.isEmpty() && query == QString::number(entry.frontendId);
        // No ranking: an exact number match keeps its place in the list.
        if (numberMatch || query.isEmpty() || entry.title.toLower().contains(query))
            matches.append(i);
    }
    return matches;
}

QString problemItemText(const ProblemEntry &entry)
{
    const QString number = QString::number(entry.frontendId);
    if (entry.paidOnly)
        return QStringLiteral("%1. %2 (premium)").arg(number, entry.title);
    return QStringLiteral("%1. %2").arg(number, entry.title);
}
