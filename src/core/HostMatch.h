#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The one admission rule for host names: the entry itself or any subdomain of it. Both sides are
// expected in lower case and compared as text, except that an IP address on either side matches
// only the same address (IPv6 without brackets, as QUrl::host gives it).
bool hostMatches(const QString &host, const QString &entry);

// True when the URL's host, fully decoded and lower-cased, matches any entry.
bool urlHostAllowed(const QUrl &url, const QStringList &entries);

// The navigation rule: HTTPS (any case) to an entry or a subdomain of one. Port, user information,
// path, query and fragment play no part.
template <typename Entries> bool httpsUrlAllowed(const QUrl &url, const Entries &entries)
{
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    for (const QString &entry : entries) {
        if (hostMatches(host, entry))
            return true;
    }
    return false;
}
