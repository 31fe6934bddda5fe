/*
 * Maps the values kept between runs to their settings keys and names the web profile. Each call
 * opens its own QSettings, so the organisation and application names must be set before the first
 * one.
 */
#include "core/StoredSettings.h"

#include <QCryptographicHash>
#include <QSettings>

namespace storedsettings {

namespace {

QString geometryKey(const QString &name)
{
    return QStringLiteral("popupGeometry/%1").arg(name);
}

// An empty name gives the shared "lastUrl"; a named profile gets its own entry below it.
QString lastUrlKey(const QString &profileName)
{
    return profileName.isEmpty() ? QStringLiteral("lastUrl") : QStringLiteral("lastUrl/%1").arg(profileName);
}

} // namespace

QString profileStorageName(ProfileMode mode, const QString &candidateId)
{
    switch (mode) {
    case ProfileMode::Persistent:
        return QStringLiteral("Veltrana");
    case ProfileMode::PerCandidate:
        // The hex digest is 64 characters from 0-9 and a-f, whatever the identifier contains. The
        // same identifier gives the same name, so a candidate finds the profile again.
        return QStringLiteral("Veltrana-") +
               QString::fromLatin1(
                   QCryptographicHash::hash(candidateId.toUtf8(), QCryptographicHash::Sha256).toHex());
    case ProfileMode::OffTheRecord:
        break;
    }
    return QString();
}

QString lastUrl(const QString &profileName)
{
    // A key that was never stored reads as an empty string.
    return QSettings().value(lastUrlKey(profileName)).toString();
}

void setLastUrl(const QString &url, const QString &profileName)
{
    QSettings().setValue(lastUrlKey(profileName), url);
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
