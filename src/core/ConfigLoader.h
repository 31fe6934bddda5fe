#pragma once

#include "core/AppConfig.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

struct BoundedRead;

// Reads the file (a regular file of at most 1 MiB) and hands its bytes to parseConfig. Throws
// std::runtime_error with the text to show.
AppConfig loadConfig(const QString &path);

// Why the configuration at `path` could not be read as loadConfig reads it.
QString configReadError(const BoundedRead &read, const QString &path);

// The loader without the file: every rule from bytes to record. Throws like loadConfig.
AppConfig parseConfig(const QByteArray &bytes);

// Strings only, trimmed, lower-cased, empty ones dropped; order and duplicates kept.
QStringList jsonStringList(const QJsonArray &array);
