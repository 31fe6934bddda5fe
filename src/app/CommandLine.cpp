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

namespace {

bool isBidirectionalControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

bool printsNothing(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString codePointName(char32_t c)
{
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

} // namespace

QString candidateIdRefusal(const QString &candidateId)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < candidateId.size(); ++i, ++length) {
        char32_t c = candidateId.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < candidateId.size() &&
            QChar::isLowSurrogate(candidateId.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), candidateId.at(i + 1).unicode());
            ++i;
        }
        if (isBidirectionalControl(c))
            return QStringLiteral("--candidate holds a bidirectional control character (%1)")
                .arg(codePointName(c));
        if (printsNothing(c))
            return QStringLiteral("--candidate holds a non-printing character (%1)").arg(codePointName(c));
    }
    if (length > maxCandidateIdLength)
        return QStringLiteral("--candidate is longer than %1 characters").arg(maxCandidateIdLength);
    return QString();
}

QString configFromArguments(const QStringList &arguments)
{
    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    parser.parse(arguments);
    return parser.value(options.config);
}

QString candidateFromArguments(const QStringList &arguments)
{
    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    parser.parse(arguments);
    return parser.value(options.candidate).trimmed();
}
