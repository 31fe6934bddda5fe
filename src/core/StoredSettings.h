#pragma once

#include "core/AppConfig.h"

#include <QByteArray>
#include <QString>

// What the program keeps between runs, in the platform's settings store under the organisation
// and application names the entry point sets. The one place that knows the keys.
namespace storedsettings {

// The web engine's storage name of the session's profile: "Veltrana" when persistent; for a
// profile per candidate a digest of the identifier, so that no identifier can steer the path;
// empty when off the record.
QString profileStorageName(ProfileMode mode, const QString &candidateId);

// The page a session returns to. `profileName` is empty for the one shared value ("lastUrl") and
// a per-candidate storage name for that candidate's own.
QString lastUrl(const QString &profileName = QString());
void setLastUrl(const QString &url, const QString &profileName = QString());

// A companion or problem window's saved geometry (QWidget::saveGeometry), by window name.
QByteArray popupGeometry(const QString &name);
void setPopupGeometry(const QString &name, const QByteArray &geometry);

} // namespace storedsettings
