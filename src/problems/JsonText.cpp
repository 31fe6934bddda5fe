#include "problems/JsonText.h"

#include <QVariant>

QString jsonTextForm(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined() || value.isArray() || value.isObject())
        return QString();
    return value.toVariant().toString();
}
