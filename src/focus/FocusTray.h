#pragma once

#include <QString>
#include <QStringList>

// Texts of the tray icon, its menu and the phase notifications.
namespace focustray {

QString toolTip();
QString notificationTitle();
// The menu's item texts in order; an empty entry stands for a separator.
QStringList menuTexts();
QString phaseMessage(bool onBreak);
QString phaseDetail(bool onBreak);

} // namespace focustray
