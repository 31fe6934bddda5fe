/*
 * Chooses between the stored and the start URL, then adjusts the query only when the chosen host
 * equals the start host.
 */
#include "core/FirstPage.h"

#include "core/HostMatch.h"

#include <QUrlQuery>

QUrl chooseFirstPage(const QUrl &startUrl, const QStringList &allowedHosts, bool rememberLastUrl,
                     const QString &storedLastUrl)
{
    QUrl candidate = startUrl;
    if (rememberLastUrl && !storedLastUrl.isEmpty()) {
        const QUrl stored(storedLastUrl, QUrl::TolerantMode);
        if (stored.isValid() && urlHostAllowed(stored, allowedHosts))
            candidate = stored;
    }

    const QString embedded = QStringLiteral("embedded");
    const bool startHasEmbedded = QUrlQuery(startUrl).hasQueryItem(embedded);
    const QString startHost = startUrl.host().toLower();
    if (!startHost.isEmpty() && startHost == candidate.host().toLower()) {
        QUrlQuery query(candidate);
        // Removed first, so a stale marker cannot survive or double: with "?embedded=1" on the
        // start URL, a stored "?a=1&embedded=0" becomes "?a=1&embedded=true".
        query.removeQueryItem(embedded);
        if (startHasEmbedded)
            query.addQueryItem(embedded, QStringLiteral("true"));
        // A null string removes the query together with its "?".
        if (query.isEmpty())
            candidate.setQuery(QString());
        else
            candidate.setQuery(query);
    }
    return candidate;
}
