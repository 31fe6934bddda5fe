/*
 * Judges the tracker's answer about a timed exam and supplies the texts and event type for the
 * lock. runningFromBody parses a body and leaves the verdict to isRunning; pollFailureReason words
 * the polls that brought no answer. All functions are stateless.
 */
#include "exam/ExamStatus.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace examstatus {

// Missing or wrongly typed values count as not running, not as an error: an empty object gives
// false.
bool isRunning(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("active")).toBool(false) &&
           answer.value(QStringLiteral("status")).toString() == QLatin1String("active");
}

// Test for a value before using it: an empty result means no usable answer, while false is an
// answer saying that no exam runs.
std::optional<bool> runningFromBody(const QByteArray &body, QString *whyNot)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (whyNot)
            *whyNot =
                error.error != QJsonParseError::NoError
                    ? QStringLiteral("bad JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset)
                    : QStringLiteral("bad JSON: not an object");
        return std::nullopt;
    }
    return isRunning(document.object());
}

QString pollFailureReason(QNetworkReply::NetworkError error, int httpStatus, const QString &errorText)
{
    // The status alone: the library's text for it carries the whole address.
    if (httpStatus >= 400)
        return QStringLiteral("HTTP %1").arg(httpStatus);
    // Reached only for a status below 400, such as 0 without a response or 200 with a broken
    // transfer.
    switch (error) {
    // TimeoutError is reported as a timeout whatever its text. A cancelled request is one only
    // with the two texts below; any other text, such as a size refusal, is passed on unchanged.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // A transfer timeout cancels the reply; the deadline, size and redirect refusals say so
        // in their own text.
        if (errorText.startsWith(QLatin1String("No complete answer")) ||
            errorText == QLatin1String("Operation canceled") || error == QNetworkReply::TimeoutError)
            return QStringLiteral("timeout: no complete answer in time");
        return errorText;
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS error: %1").arg(errorText);
    default:
        return QStringLiteral("network error: %1").arg(errorText);
    }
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

QString proctorCodeButtonText()
{
    return QStringLiteral("Proctor code\u2026");
}

} // namespace examstatus
