#pragma once

#include <QString>

// Texts of the tray icon and the phase notifications (the menu's come from the session's shortcut
// table).
namespace pomodorotray {

QString toolTip();
QString notificationTitle();
QString phaseMessage(bool onBreak);
QString phaseDetail(bool onBreak);

} // namespace pomodorotray
