#include "core/StoredSettings.h"

#include <QSettings>

namespace storedsettings {

namespace {

QString geometryKey(const QString &name)
{
    return QStringLiteral("popupGeometry/%1").arg(name);
}

} // namespace

QString lastUrl()
{
    return QSettings().value(QStringLiteral("lastUrl")).toString();
}

void setLastUrl(const QString &url)
{
    QSettings().setValue(QStringLiteral("lastUrl"), url);
}

QByteArray popupGeometry(const QString &name)
{
    return QSettings().value(geometryKey(name)).toByteArray();
}

void setPopupGeometry(const QString &name, const QByteArray &geometry)
{
    QSettings().setValue(geometryKey(name), geometry);
}

} // namespace storedsettings
