/*
 * Renders the cluster header and the list of similar problems as rich text. The header is built
 * first and passed as a string into either the list or the failure text, so it stays visible in
 * both cases. The list is made by flattening the groups, sorting by similarity and printing the
 * head of the result.
 */
#include "problems/SimilarTab.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <algorithm>

namespace {

// Used for both sorting and display, so the order agrees with the printed figures; a missing or
// non-numeric similarity counts as 0.
double similarityOf(const QJsonObject &candidate)
{
    return candidate.value(QLatin1String("similarity")).toDouble(0);
}

} // namespace

QString renderClusterHeader(const QJsonObject &cluster)
{
    const QString name = cluster.value(QLatin1String("sectorName")).toString();
    if (name.isEmpty())
        return QString();
    const QString description = cluster.value(QLatin1String("sectorDescription")).toString();
    // Both values go into one arg() call, so a "%2" inside the name is not taken for a
    // placeholder.
    return QStringLiteral("<b>Cluster: %1</b><br><span style='color:#999;'>%2</span><br><br>")
        .arg(name.toHtmlEscaped(), description.toHtmlEscaped());
}

QString renderSimilarTab(const QString &clusterHeader, const QJsonObject &series)
{
    // Every occurrence counts: a problem listed in two groups is shown twice.
    QList<QJsonObject> candidates;
    const QJsonArray groups = series.value(QLatin1String("groups")).toArray();
    for (const QJsonValue &group : groups) {
        const QJsonArray problems = group.toObject().value(QLatin1String("problems")).toArray();
        for (const QJsonValue &problem : problems)
            candidates.append(problem.toObject());
    }
    if (candidates.isEmpty())
        return clusterHeader + QStringLiteral("No similar problems found.");

    // The sort is not stable: candidates with equal similarity may come out in an order other than
    // that of the groups.
    std::sort(candidates.begin(), candidates.end(),
              [](const QJsonObject &a, const QJsonObject &b) { return similarityOf(a) > similarityOf(b); });

    QString html = clusterHeader;
    // With 14 candidates 10 are shown, with 3 all 3. The template argument is spelled out because
    // size() and the literal differ in type.
    const qsizetype shown = std::min<qsizetype>(candidates.size(), 10);
    for (qsizetype i = 0; i < shown; ++i) {
        const QJsonObject &candidate = candidates.at(i);
        const QJsonValue titleValue = candidate.value(QLatin1String("title"));
        const QString title = titleValue.isString() ? titleValue.toString()
                                                    : candidate.value(QLatin1String("titleSlug")).toString();
        html += QStringLiteral("&bull; <b>%1</b>").arg(title.toHtmlEscaped());
        // The difficulty is tracker markup and is shown as such.
        const QString difficulty = candidate.value(QLatin1String("difficulty")).toString();
        if (!difficulty.isEmpty())
            html += QStringLiteral(" <span style='color:#999;'>(%1)</span>").arg(difficulty);
        // Similarity is a fraction here: 0.873 is scaled to 87.3 and printed without decimals as
        // 87%.
        html += QStringLiteral(" <span style='color:#6c9;'>%1%</span><br>")
                    .arg(QString::number(similarityOf(candidate) * 100, 'f', 0));
    }
    return html;
}

QString renderSimilarFailure(const QString &clusterHeader, const QString &errorText)
{
    return clusterHeader + QStringLiteral("Couldn't load similar problems: %1").arg(errorText);
}
