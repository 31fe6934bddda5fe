#pragma once

#include "core/EventType.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QString>

#include <optional>

// The tracker's answer about a timed exam and what the lock makes of it.
namespace examstatus {

// "active" must be the boolean true and "status" exactly "active".
bool isRunning(const QJsonObject &answer);

// Nothing when the body is not a JSON object: such an answer leaves the lock as it is. `whyNot`
// then says what was wrong with it.
std::optional<bool> runningFromBody(const QByteArray &body, QString *whyNot = nullptr);

// Why a poll got no answer, for the log: "HTTP 500", "timeout: …", "TLS error: …",
// "network error: …". `errorText` is the request's own (network::Reply::errorText); `httpStatus` 0 when
// none came.
QString pollFailureReason(QNetworkReply::NetworkError error, int httpStatus, const QString &errorText);

EventType eventType(bool engaged);
QString trayText(bool engaged);
QString refusalTitle();
QString refusalText();
// The refusal box's way to the proctor's code, when one is configured.
QString proctorCodeButtonText();

} // namespace examstatus
