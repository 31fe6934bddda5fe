#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The one admission rule for host names: the entry itself or any subdomain of it.
// Both sides are expected in lower case; the comparison is purely textual.
bool hostMatches(const QString &host, const QString &entry);

// True when the URL's host, fully decoded and lower-cased, matches any entry.
bool urlHostAllowed(const QUrl &url, const QStringList &entries);
