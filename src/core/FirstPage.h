#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The page a session opens with: the stored last page when it lies on an allowed host, else the
// start page; then the "embedded" marker of the start URL is carried over on the start host.
QUrl chooseFirstPage(const QUrl &startUrl, const QStringList &allowedHosts, bool rememberLastUrl,
                     const QString &storedLastUrl);
