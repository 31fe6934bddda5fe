/*
 * Builds the Status tab from two tracker answers, the profile and the coverage summary. The
 * profile part is a function of its own because both the full tab and the coverage-failure text
 * begin with it, so grade and streak still show when only the summary is missing. Absent objects
 * read as empty ones, and the rendering carries on with fallback values.
 */
#include "problems/StatusTab.h"

#include "problems/JsonText.h"

#include <QJsonValue>
#include <QStringList>

QString formatTopicList(const QJsonArray &array, int limit, bool withPKnow)
{
    QStringList entries;
    for (const QJsonValue &value : array) {
        // Checked before appending, so a limit of 0 gives an empty string, which callers can use
        // to drop the whole line.
        if (entries.size() >= limit)
            break;
        const QJsonObject topic = value.toObject();
        QString entry = topic.value(QLatin1String("topic")).toString();
        if (withPKnow) {
            // pKnow is a fraction: 0.42 adds " (42%)" to the topic, and a missing value adds "
            // (0%)".
            const double pKnow = topic.value(QLatin1String("pKnow")).toDouble(0);
            entry += QStringLiteral(" (%1%)").arg(QString::number(pKnow * 100, 'f', 0));
        }
        // An element without a topic name is not skipped; it still takes up one of the places
        // under the limit.
        entries.append(entry.toHtmlEscaped());
    }
    return entries.join(QStringLiteral(", "));
}

QString renderStatusProfile(const QJsonObject &profile)
{
    // Grade and label come from the tracker as markup and are shown as such.
    const QString grade = profile.value(QLatin1String("grade")).toString(QStringLiteral("-"));
    // A missing grade shows as "-", while a missing label leaves its span empty.
    const QString label = profile.value(QLatin1String("label")).toString();
    QString html =
        QStringLiteral("<b style='font-size:16px;'>%1</b> &nbsp; <span style='color:#9c9;'>%2</span><br>")
            .arg(grade, label);

    const QString narrative = profile.value(QLatin1String("narrative")).toString();
    if (!narrative.isEmpty())
        html += QStringLiteral("<i>%1</i><br>").arg(narrative.toHtmlEscaped());

    const QJsonObject activity = profile.value(QLatin1String("activity")).toObject();
    html += QStringLiteral("<br>Streak: <b>%1</b> (best: %2)<br><br>")
                .arg(jsonTextForm(activity.value(QLatin1String("currentStreak"))),
                     jsonTextForm(activity.value(QLatin1String("longestStreak"))));
    return html;
}

// Needs both answers; when the summary could not be loaded, renderStatusCoverageFailure() takes
// its place.
QString renderStatusTab(const QJsonObject &profile, const QJsonObject &summary)
{
    QString html = renderStatusProfile(profile);

    html += QStringLiteral("Elo rating: <b>%1</b> <span style='color:#999;'>(%2 games)</span><br>")
                .arg(jsonTextForm(summary.value(QLatin1String("yourRating"))),
                     jsonTextForm(summary.value(QLatin1String("gamesPlayed"))));

    const QJsonObject solved = summary.value(QLatin1String("solvedByDifficulty")).toObject();
    // Looks up solvedByDifficulty, then the difficulty, then "solved". A difficulty that is absent
    // gives an empty object, so jsonTextForm() receives an undefined value. The capture by
    // reference is fine because the lambda is used only within this function.
    const auto solvedText = [&solved](const char *difficulty) {
        return jsonTextForm(
            solved.value(QLatin1String(difficulty)).toObject().value(QLatin1String("solved")));
    };
    html +=
        QStringLiteral("Solved &mdash; Easy: <b>%1</b> &nbsp; Medium: <b>%2</b> &nbsp; Hard: <b>%3</b><br>")
            .arg(solvedText("EASY"), solvedText("MEDIUM"), solvedText("HARD"));

    html += QStringLiteral("Last 7 days: <b>%1</b> &nbsp; Last 30 days: <b>%2</b><br><br>")
                .arg(jsonTextForm(summary.value(QLatin1String("solvedInLast7Days"))),
                     jsonTextForm(summary.value(QLatin1String("solvedInLast30Days"))));

    const QJsonObject scr = summary.value(QLatin1String("scr")).toObject();
    // Shown with one decimal and not scaled, unlike pKnow: 7.25 stays in the sevens, and a missing
    // score prints as 0.0.
    const double overall = scr.value(QLatin1String("overallSCR")).toDouble(0);
    html += QStringLiteral("SCR score: <b>%1</b> <span style='color:#999;'>(%2 confidence)</span><br><br>")
                .arg(QString::number(overall, 'f', 1), scr.value(QLatin1String("confidence")).toString());

    const QString strongest =
        formatTopicList(summary.value(QLatin1String("strongestTopics")).toArray(), 5, false);
    // The heading appears only together with topics, so an empty or missing array leaves no
    // dangling label.
    if (!strongest.isEmpty())
        html += QStringLiteral("<span style='color:#6c9;'>Strongest:</span> %1<br>").arg(strongest);

    // Only the weakest topics carry the pKnow percentage; the strongest are listed by name alone.
    const QString weakest =
        formatTopicList(summary.value(QLatin1String("weakestTopicsWithEnoughEvidence")).toArray(), 5, true);
    if (!weakest.isEmpty())
        html += QStringLiteral("<span style='color:#c96;'>Weakest:</span> %1<br>").arg(weakest);

    return html;
}

QString renderStatusCoverageFailure(const QJsonObject &profile, const QString &errorText)
{
    return renderStatusProfile(profile) +
           QStringLiteral("<span style='color:#c96;'>Couldn't load detailed coverage: %1</span>")
               .arg(errorText);
}
