/*
 * Turns a pattern-fit answer into one HTML string, with a block per pattern: title, fit, optional
 * reason and prerequisites. Text taken from the answer is HTML-escaped before it joins the markup,
 * and missing fields fall back to empty values instead of stopping the rendering.
 */
#include "problems/PrerequisitesTab.h"

#include "problems/JsonText.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

QString renderPrerequisitesTab(const QJsonObject &patternFit)
{
    const QJsonArray patterns = patternFit.value(QLatin1String("patterns")).toArray();
    // A missing key or a value that is not an array also reads as an empty array and ends here.
    if (patterns.isEmpty())
        return QStringLiteral("No matching pattern found for this problem.");

    QString html;
    for (const QJsonValue &patternValue : patterns) {
        // An element that is not an object reads as an empty one and still gets its own block.
        const QJsonObject pattern = patternValue.toObject();
        html += QStringLiteral("<b>%1</b>")
                    .arg(pattern.value(QLatin1String("topicTitle")).toString().toHtmlEscaped());

        // Only a JSON true counts; the score is a percentage already and is shown as received.
        if (pattern.value(QLatin1String("isClosestMatchOnly")).toBool(false))
            html += QStringLiteral(" <span style='color:#c96;'>(closest match, not confident)</span>");
        else
            html += QStringLiteral(" <span style='color:#999;'>(fit %1%)</span>")
                        .arg(jsonTextForm(pattern.value(QLatin1String("fitScore"))).toHtmlEscaped());

        const QString reason = pattern.value(QLatin1String("fitReason")).toString();
        // The reason line is left out entirely when empty, so no blank line appears.
        if (!reason.isEmpty())
            html += QStringLiteral("<br><span style='color:#999;'>%1</span>").arg(reason.toHtmlEscaped());

        const QJsonArray prerequisites = pattern.value(QLatin1String("prerequisites")).toArray();
        if (prerequisites.isEmpty()) {
            html += QStringLiteral("<br>No prerequisites.");
        } else {
            QStringList names;
            for (const QJsonValue &prerequisiteValue : prerequisites) {
                const QJsonObject prerequisite = prerequisiteValue.toObject();
                const QJsonValue title = prerequisite.value(QLatin1String("title"));
                // The slug stands in when the title is missing or not a string; an empty string
                // title is kept as it is.
                names.append(title.isString() ? title.toString()
                                              : prerequisite.value(QLatin1String("slug")).toString());
            }
            // Escaping once after joining covers every name, and the ", " separators contain
            // nothing that escaping changes.
            html += QStringLiteral("<br>Needs: ") + names.join(QStringLiteral(", ")).toHtmlEscaped();
        }
        html += QStringLiteral("<br><br>");
    }
    return html;
}

QString renderPrerequisitesFailure(const QString &errorText)
{
    return QStringLiteral("Couldn't load prerequisites: %1").arg(errorText);
}
