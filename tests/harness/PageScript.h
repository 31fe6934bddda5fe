#pragma once

#include "TestSupport.h"

#include <QString>
#include <QVariant>
#include <QWebEnginePage>

namespace testsupport {

// The value of a script run in the page's main world, waiting up to `timeoutMs` for it; null when
// the page did not answer in time.
inline QVariant evaluateJavaScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, 0, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; }, timeoutMs);
    return result;
}

} // namespace testsupport
