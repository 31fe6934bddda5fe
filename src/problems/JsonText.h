#pragma once

#include <QJsonValue>
#include <QString>

// The text form the tabs show for a tracker value: a string unchanged, a whole number without a
// decimal point, another number in its shortest form, "true"/"false", and empty text for null,
// arrays, objects and missing values.
QString jsonTextForm(const QJsonValue &value);
