/*
 * Tests a URL's host against the entries in turn and stops at the first match.
 */
#include "core/HostMatch.h"

#include <QHostAddress>

bool hostMatches(const QString &host, const QString &entry)
{
    // Without this, an empty entry would equal the empty host of a URL without one.
    if (entry.isEmpty())
        return false;
    if (host == entry)
        return true;
    // An address has no subdomains: "0.1" must not admit 127.0.0.1.
    const QHostAddress hostAddress(host);
    const QHostAddress entryAddress(entry);
    if (!hostAddress.isNull() || !entryAddress.isNull())
        return !hostAddress.isNull() && hostAddress == entryAddress;
    return host.size() > entry.size() && host.endsWith(entry) &&
           host.at(host.size() - entry.size() - 1) == u'.';
}

bool urlHostAllowed(const QUrl &url, const QStringList &entries)
{
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    for (const QString &entry : entries) {
        if (hostMatches(host, entry))
            return true;
    }
    return false;
}
