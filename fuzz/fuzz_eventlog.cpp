#include "core/SecurityEventLog.h"
#include "FuzzCheck.h"

#include <QJsonDocument>
#include <QJsonObject>

// Input: type, a zero byte, detail. Whatever they hold, the line is one compact JSON object with
// exactly the four keys, no line break inside, and the texts come back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int split = bytes.indexOf('\0');
    const QString type = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString detail = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);

    const QByteArray line = SecurityEventLog::formatLine(QStringLiteral("cand"), type, detail, when);
    FUZZ_CHECK(!line.contains('\n'));
    FUZZ_CHECK(!line.contains('\r'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(document.isObject());
    const QJsonObject object = document.object();
    FUZZ_CHECK(object.size() == 4);
    FUZZ_CHECK(object.value(QStringLiteral("type")).toString() == type);
    FUZZ_CHECK(object.value(QStringLiteral("detail")).toString() == detail);
    FUZZ_CHECK(object.value(QStringLiteral("candidateId")).toString() == QLatin1String("cand"));
    FUZZ_CHECK(object.value(QStringLiteral("timestamp")).toString() ==
               QLatin1String("2023-11-14T22:13:20.123Z"));
    return 0;
}
