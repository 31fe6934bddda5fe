#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

// The program's options, shared by the session and the supervisor (which only reads the candidate).
struct CommandLineOptions
{
    QCommandLineOption candidate;
    QCommandLineOption config;
};

CommandLineOptions commandLineOptions();
void configureParser(QCommandLineParser &parser, const CommandLineOptions &options);

// The trimmed candidate identifier of a command line, empty when there is none.
QString candidateFromArguments(const QStringList &arguments);
