#pragma once

#include "app/EngineEnvironment.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

// The program's options, shared by the session and the supervisor (which only reads the candidate).
struct CommandLineOptions
{
    QCommandLineOption candidate;
    QCommandLineOption config;
};

CommandLineOptions commandLineOptions();
// --ask-candidate: the candidate types the identifier into a full-screen entry before the session.
QCommandLineOption askCandidateOption();
void configureParser(QCommandLineParser &parser, const CommandLineOptions &options);

// The trimmed candidate identifier of a command line, empty when there is none.
QString candidateFromArguments(const QStringList &arguments);

// The process arguments as strings; argument 0 is the program.
QStringList argumentList(int argc, char **argv);

// The arguments no start may carry, as written up to any '=': Qt's own options (the application
// object's, the widgets', the platform plugins': "-platform", "--style=fusion") and, for an ordinary
// user, the engine's no-sandbox switches. Qt reads its options wherever they stand, so every
// argument after the program is judged, values and what follows "--" included.
QStringList refusedOptions(const QStringList &arguments, engineenv::Privilege privilege);

// The startup error naming each refused option.
QString optionRefusalText(const QStringList &refused);

// The command line an application object is built from: the program alone, so nothing the user
// passed is ever parsed by Qt. Lives as long as the application object.
class ProgramOnlyArguments
{
public:
    explicit ProgramOnlyArguments(char *program) : values{program, nullptr} {}
    int &count() { return argc; }
    char **vector() { return values; }

private:
    int argc = 1;
    char *values[2];
};

// The --config value of a command line as given, empty when there is none.
QString configFromArguments(const QStringList &arguments);

inline constexpr int maxCandidateIdLength = 256;

// Whether a (trimmed, non-empty) candidate identifier can stand in the log and the watermark; when
// not, `refusal` says why: a bidirectional control reorders the watermark's line, its time stamp
// included, and other characters that print nothing hide what the identifier says.
// `subject` names the identifier in the text: the option, or the entry's field.
bool candidateIdAccepted(const QString &candidateId, QString *refusal,
                         const QString &subject = QStringLiteral("--candidate"));
