#pragma once

#include "core/EventType.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The tracker's answer about a timed exam and what the lock makes of it.
namespace examstatus {

// "active" must be the boolean true and "status" exactly "active".
bool isRunning(const QJsonObject &answer);

// Nothing when the body is not a JSON object: such an answer leaves the lock as it is.
std::optional<bool> runningFromBody(const QByteArray &body);

EventType eventType(bool engaged);
QString trayText(bool engaged);
QString refusalTitle();
QString refusalText();

} // namespace examstatus
