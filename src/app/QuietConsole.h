#pragma once

#include <QString>

// Drops the web engine's start-up report and the runtime-directory notice, unless the user set
// logging rules of their own (QT_LOGGING_RULES or QT_LOGGING_CONF).
void installQuietConsole();

// The one line a started session prints.
void printSessionStartLine(const QString &logPath);
