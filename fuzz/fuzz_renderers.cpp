#include "FuzzCheck.h"
#include "problems/PrerequisitesTab.h"
#include "problems/SimilarTab.h"
#include "problems/StatusTab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Arbitrary JSON answers through the three tab renderers: they always produce text and never
// crash, whatever the types and sizes. The answer is also fed as every argument at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    const QJsonArray array = document.isArray() ? document.array() : QJsonArray();

    FUZZ_CHECK(!renderStatusProfile(object).isNull());
    FUZZ_CHECK(!renderStatusTab(object, object).isNull());
    FUZZ_CHECK(!renderStatusCoverageFailure(object, QString::fromUtf8(bytes.left(64))).isNull());
    (void)formatTopicList(array, 5, true);
    (void)formatTopicList(object.value(QStringLiteral("weakTopics")).toArray(), 5, false);
    const QString header = renderClusterHeader(object);
    FUZZ_CHECK(!renderSimilarTab(header, object).isNull());
    FUZZ_CHECK(!renderSimilarFailure(header, QString::fromUtf8(bytes.left(64))).isNull());
    FUZZ_CHECK(!renderPrerequisitesTab(object).isNull());
    FUZZ_CHECK(!renderPrerequisitesFailure(QString::fromUtf8(bytes.left(64))).isNull());
    return 0;
}
