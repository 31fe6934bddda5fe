#include "CommandLine.h"

CommandLineOptions commandLineOptions()
{
    return {QCommandLineOption(QStringList{QStringLiteral("c"), QStringLiteral("candidate")},
                               QStringLiteral("Candidate/session identifier"), QStringLiteral("id")),
            QCommandLineOption(QStringList{QStringLiteral("f"), QStringLiteral("config")},
                               QStringLiteral("Configuration JSON path"), QStringLiteral("path"))};
}

void configureParser(QCommandLineParser &parser, const CommandLineOptions &options)
{
    parser.setApplicationDescription(QStringLiteral("Windows secure assessment browser prototype"));
    parser.addHelpOption();
    parser.addOption(options.candidate);
    parser.addOption(options.config);
    parser.addOption(
        QCommandLineOption(QStringLiteral("check-config"),
                           QStringLiteral("Check the configuration file and exit (no session)")));
}

QString candidateFromArguments(const QStringList &arguments)
{
    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    parser.parse(arguments);
    return parser.value(options.candidate).trimmed();
}
