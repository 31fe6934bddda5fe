#include "exam/ExamStatus.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

// The exam-status answer: a body that is not a JSON object leaves the lock alone; an object means
// "running" only with "active" true and "status" exactly "active".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const std::optional<bool> running = examstatus::runningFromBody(body);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    FUZZ_CHECK(running.has_value() == isObject);
    if (running.has_value()) {
        const QJsonObject object = document.object();
        FUZZ_CHECK(*running == examstatus::isRunning(object));
        if (*running) {
            FUZZ_CHECK(object.value(QStringLiteral("active")).toBool(false));
            FUZZ_CHECK(object.value(QStringLiteral("status")).isString());
        }
    }
    return 0;
}
