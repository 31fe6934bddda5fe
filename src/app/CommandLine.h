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

// The --config value of a command line as given, empty when there is none.
QString configFromArguments(const QStringList &arguments);

inline constexpr int maxCandidateIdLength = 256;

// Why a (trimmed, non-empty) candidate identifier cannot stand in the log and the watermark, empty
// when it can: a bidirectional control reorders the watermark's line, its time stamp included,
// and other characters that print nothing hide what the identifier says.
QString candidateIdRefusal(const QString &candidateId);
