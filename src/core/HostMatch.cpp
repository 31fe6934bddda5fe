#include "core/HostMatch.h"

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

HostRule::HostRule(const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            continue;
        exact.insert(entry);
        const QHostAddress address(entry);
        if (address.isNull())
            names.insert(entry);
        else
            addresses.append(address);
    }
}

bool HostRule::matches(const QString &host) const
{
    if (exact.contains(host))
        return true;
    // An address matches only the same address; a name entry never admits one.
    const QHostAddress hostAddress(host);
    if (!hostAddress.isNull())
        return addresses.contains(hostAddress);
    // A name below an entry: the text after one of its dots is that entry. (An address entry
    // never matches a name, and is not among the names.)
    for (qsizetype dot = host.indexOf(u'.'); dot >= 0; dot = host.indexOf(u'.', dot + 1)) {
        if (dot + 1 < host.size() && names.contains(host.mid(dot + 1)))
            return true;
    }
    return false;
}

bool HostRule::allowsHttps(const QUrl &url) const
{
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    return matches(url.host(QUrl::FullyDecoded).toLower());
}
