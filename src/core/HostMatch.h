#pragma once

#include <QHostAddress>
#include <QList>
#include <QSet>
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

// hostMatches against a whole list, prepared once: the request filter asks for every request of
// every page, and a list of a thousand entries must not cost a thousand comparisons (and address
// parses) each time. Gives the same answer as hostMatches with any of the entries.
class HostRule
{
public:
    HostRule() = default;
    explicit HostRule(const QStringList &entries);

    bool matches(const QString &host) const;
    // httpsUrlAllowed with this rule's entries.
    bool allowsHttps(const QUrl &url) const;

private:
    // Every entry as written, for the equal-text case.
    QSet<QString> exact;
    // Entries that are no address: the host or a parent domain of it must be one of them.
    QSet<QString> names;
    // Entries that are addresses: a host that is an address must be one of them.
    QList<QHostAddress> addresses;
};
