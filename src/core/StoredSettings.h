#pragma once

#include <QByteArray>
#include <QString>

// What the program keeps between runs, in the platform's settings store under the organisation
// and application names the entry point sets. The one place that knows the keys.
namespace storedsettings {

QString lastUrl();
void setLastUrl(const QString &url);

// A companion or problem window's saved geometry (QWidget::saveGeometry), by window name.
QByteArray popupGeometry(const QString &name);
void setPopupGeometry(const QString &name, const QByteArray &geometry);

} // namespace storedsettings
