/*
 * Answers the console options of an operator and turns the outcome into the process's exit status.
 * consoleCommandRequested looks at the raw arguments, so it needs no application object;
 * runConsoleCommand then builds a core application, lets the parser deal with help, version and
 * bad input, and passes what remains to checkMachine. That prints one verdict per check and a
 * closing result line to standard output, while errors go to standard error.
 */
#include "app/ConsoleCommands.h"

#include "app/CommandLine.h"

#include "core/ConfigLoader.h"
#include "core/ConfigLocation.h"
#include "core/ExitCode.h"
#include "integrity/ConsoleProbeSource.h"
#include "integrity/RequirementChecks.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Compared whole and with regard to case: "--help" matches, "--help=x" does not.
const char *const consoleOptions[] = {"-h", "-?",        "--help",         "--help-all",
                                      "-v", "--version", "--check-machine"};

void printLine(std::FILE *stream, const QString &line)
{
    std::fprintf(stream, "%s\n", qUtf8Printable(line));
}

// The session's requirements, each judged on its own against the session's own configuration.
int checkMachine(const QString &configPath)
{
    AppConfig config;
    try {
        config = loadConfig(configPath);
    } catch (const std::exception &exception) {
        printLine(stderr,
                  QStringLiteral("Cannot check the machine: %1").arg(QString::fromUtf8(exception.what())));
        // Error, not RequirementFailed: without a configuration no check has been judged yet.
        return exitStatus(ExitCode::Error);
    }
    ConsoleProbeSource probes;
    const std::vector<CheckVerdict> verdicts = judgeEveryCheck(config, probes, probes.limits());
    // Only Fail counts against the machine; with 2 failures among 9 verdicts the last line reads
    // "2 of 9 checks" and the status is RequirementFailed.
    int failed = 0;
    printLine(stdout, QStringLiteral("Session requirements of %1:").arg(configPath));
    for (const CheckVerdict &verdict : verdicts) {
        printLine(stdout, formatVerdict(verdict));
        if (verdict.outcome == CheckVerdict::Outcome::Fail)
            ++failed;
    }
    if (failed == 0)
        printLine(stdout, QStringLiteral("result: pass"));
    else
        printLine(stdout, QStringLiteral("result: FAIL (%1 of %2 checks): a session would not start here")
                              .arg(failed)
                              .arg(verdicts.size()));
    std::fflush(stdout);
    return exitStatus(failed == 0 ? ExitCode::Success : ExitCode::RequirementFailed);
}

} // namespace

bool consoleCommandRequested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : consoleOptions) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

int runConsoleCommand(int argc, char *argv[])
{
    const QStringList arguments = argumentList(argc, argv);
    // Run as the operator; only Qt's own options are refused, as for a session.
    if (const QStringList refused = refusedOptions(arguments, engineenv::Privilege::Root);
        !refused.isEmpty()) {
        printLine(stderr, optionRefusalText(refused));
        return exitStatus(ExitCode::Error);
    }
    // Qt keeps references to this count and vector, so the object is declared before the
    // application and outlives it.
    ProgramOnlyArguments applicationArguments(argv[0]);
    QCoreApplication app(applicationArguments.count(), applicationArguments.vector());
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));
    // Set before the parser runs, since its version output reads it from the application.
    QCoreApplication::setApplicationVersion(QStringLiteral(VELTRANA_VERSION));

    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    // Help and version are printed here, and the process ends; so is a command line it refuses.
    parser.process(arguments);

    const QString configPath =
        configPathOrDefault(parser.value(options.config), QCoreApplication::applicationDirPath());
    return checkMachine(configPath);
}
