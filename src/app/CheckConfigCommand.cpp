/*
 * Checks a configuration file from the console and turns the findings into an exit status.
 * checkConfigRequested looks only at the raw arguments, so it works before a Qt application object
 * exists. runCheckConfig then refuses Qt's own options, creates the application object, parses the
 * arguments, resolves the path and prints what configcheck::checkFile returns. Findings and the OK
 * line go to stdout, a refusal to stderr.
 */
#include "app/CheckConfigCommand.h"

#include "app/CommandLine.h"

#include "core/ConfigCheck.h"
#include "core/ConfigLocation.h"
#include "core/ExitCode.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

bool checkConfigRequested(int argc, char *argv[])
{
    // Starts at 1 to pass over the program name. Only the exact text counts: "--check-config=1"
    // does not.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check-config") == 0)
            return true;
    }
    return false;
}

int runCheckConfig(int argc, char *argv[])
{
    const QStringList arguments = argumentList(argc, argv);
    // A check runs as the operator; only Qt's own options are refused, as for a session.
    if (const QStringList refused = refusedOptions(arguments, engineenv::Privilege::Root);
        !refused.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(optionRefusalText(refused)));
        return exitStatus(ExitCode::Error);
    }
    // Declared before app so that it is destroyed after it: QCoreApplication needs its argument
    // count and vector for its whole lifetime.
    ProgramOnlyArguments applicationArguments(argv[0]);
    QCoreApplication app(applicationArguments.count(), applicationArguments.vector());
    QCoreApplication::setApplicationName(QStringLiteral("Veltrana"));
    QCoreApplication::setOrganizationName(QStringLiteral("YourOrganization"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption checkOption(QStringLiteral("check-config"),
                                         QStringLiteral("Check the configuration file and exit"));
    const QCommandLineOption configOption(QStringList{QStringLiteral("f"), QStringLiteral("config")},
                                          QStringLiteral("Configuration JSON path"), QStringLiteral("path"));
    // Accepted so that a check can be run with the session's own command line.
    const QCommandLineOption candidateOption(QStringList{QStringLiteral("c"), QStringLiteral("candidate")},
                                             QStringLiteral("Candidate/session identifier"),
                                             QStringLiteral("id"));
    parser.addOption(checkOption);
    parser.addOption(configOption);
    parser.addOption(candidateOption);
    parser.addOption(askCandidateOption());
    // Ends the process itself on --help or on an option not added above, so nothing below runs
    // then.
    parser.process(arguments);

    // applicationDirPath needs the application object, so the path is resolved only after app
    // exists.
    const QString path =
        configPathOrDefault(parser.value(configOption), QCoreApplication::applicationDirPath());
    const QList<configcheck::Finding> findings = configcheck::checkFile(path);
    for (const configcheck::Finding &finding : findings)
        std::fprintf(stdout, "%s: %s\n", qUtf8Printable(path),
                     qUtf8Printable(configcheck::formatFinding(finding)));
    if (findings.isEmpty())
        std::fprintf(stdout, "%s: OK\n", qUtf8Printable(path));
    std::fflush(stdout);
    return configcheck::exitCode(findings);
}
