/*
 * Filters Qt's log messages through a handler that drops known start-up noise and passes the rest
 * to the handler that was there before. The two statics hold that chain for the whole process and
 * are set once by installQuietConsole. printSessionStartLine stands apart and writes straight to
 * standard output, past the filter.
 */
#include "app/QuietConsole.h"

#include "session/SessionShortcuts.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;
bool quietInstalled = false;

bool isEngineChatter(const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "";
    if (std::strcmp(category, "qt.webenginecontext") == 0)
        return true;
    if (std::strcmp(category, "default") != 0)
        return false;
    // The prefix alone is not enough: one of the two phrases must come with it, while the sandbox
    // line must match exactly.
    return (message.startsWith(QLatin1String("QStandardPaths: ")) &&
            (message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
             message.contains(QLatin1String("runtime directory")))) ||
           message == QLatin1String("Sandboxing disabled by user.");
}

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A fatal message passes whatever its text, as it is the last word before the process aborts.
    if (type != QtFatalMsg && isEngineChatter(context, message))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

} // namespace

void installQuietConsole()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        return;
    // The forked session inherits the supervisor's handler; a second one would call itself.
    if (quietInstalled)
        return;
    quietInstalled = true;
    previousHandler = qInstallMessageHandler(quietHandler);
}

void printSessionStartLine(const QString &logPath)
{
    std::fprintf(stdout,
                 "Veltrana: session started; security log: %s; end it with %s or "
                 "\"End session\" in the toolbar or tray menu.\n",
                 qUtf8Printable(logPath),
                 qUtf8Printable(SessionShortcuts::keyLabel(SessionCommand::EndSession)));
    std::fflush(stdout);
}
