#include "core/HostMatch.h"

bool hostMatches(const QString &host, const QString &entry)
{
    if (entry.isEmpty())
        return false;
    if (host == entry)
        return true;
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
