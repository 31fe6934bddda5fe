/*
 * Reads the tracker's exam answer and supplies the event type and texts that go with the lock.
 */
#include "focus/ExamStatus.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace examstatus {

bool isRunning(const QJsonObject &answer)
{
    // Both fields must agree. A missing "active", or the string "true" instead of a boolean,
    // counts as not running.
    return answer.value(QStringLiteral("active")).toBool(false) &&
           answer.value(QStringLiteral("status")).toString() == QLatin1String("active");
}

std::optional<bool> runningFromBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // No value means the answer could not be read, which callers can tell apart from false, an
    // exam that is not running. An empty object is readable and gives false.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return isRunning(document.object());
}

EventType eventType(bool engaged)
{
    return engaged ? EventType::ExamLockdownEngaged : EventType::ExamLockdownReleased;
}

QString trayText(bool engaged)
{
    return engaged ? QStringLiteral("Timed exam started - exit is locked until it ends.")
                   : QStringLiteral("Exam ended - exit unlocked.");
}

QString refusalTitle()
{
    return QStringLiteral("Exam in progress");
}

QString refusalText()
{
    return QStringLiteral("You can't exit while a timed exam is running on the tracker. This unlocks "
                          "automatically the moment the exam ends or is submitted.");
}

} // namespace examstatus
