/*
 * Defines the program's command-line options and judges what arrives through them.
 * configFromArguments and candidateFromArguments each build a fresh parser through configureParser
 * and read one value from it. candidateIdAccepted applies the identifier rules separately, to any
 * text it is given. For refusals, argumentList converts argv, refusedOptions picks out the options
 * that may not be passed, and optionRefusalText words the message.
 */
#include "CommandLine.h"

CommandLineOptions commandLineOptions()
{
    return {QCommandLineOption(QStringList{QStringLiteral("c"), QStringLiteral("candidate")},
                               QStringLiteral("Candidate/session identifier"), QStringLiteral("id")),
            QCommandLineOption(QStringList{QStringLiteral("f"), QStringLiteral("config")},
                               QStringLiteral("Configuration JSON path"), QStringLiteral("path"))};
}

QCommandLineOption askCandidateOption()
{
    return QCommandLineOption(
        QStringLiteral("ask-candidate"),
        QStringLiteral("Ask for the candidate identifier on screen before the session"));
}

// Call once per parser: QCommandLineParser does not accept a second option with a name already in
// use. The caller keeps `options` to look the values up afterwards.
void configureParser(QCommandLineParser &parser, const CommandLineOptions &options)
{
    parser.setApplicationDescription(QStringLiteral("Windows secure assessment browser prototype"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.candidate);
    parser.addOption(options.config);
    parser.addOption(askCandidateOption());
    parser.addOption(
        QCommandLineOption(QStringLiteral("check-config"),
                           QStringLiteral("Check the configuration file and exit (no session)")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("check-machine"),
        QStringLiteral(
            "Check this machine against the configuration's session requirements and exit: 0 when "
            "all pass, 3 when one fails (no session, no display needed). Without a display of this "
            "machine the monitor and window checks are reported as not checked and do not "
            "fail; run over SSH, so is the remote-session check")));
}

namespace {

// The embedding and override controls, the isolates, and the three single direction marks. They
// are format characters too, so printsNothing would also catch them; candidateIdAccepted asks here
// first to give the more exact message.
bool isBidirectionalControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

// Judges by Unicode category. Separator_Space is not listed, so an ordinary space inside an
// identifier passes, while a tab is a control character and is refused.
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

// At least four hexadecimal digits, upper case: 0x9 gives "U+0009", 0x202e gives "U+202E", and a
// longer value such as 0xE0001 keeps its five digits.
QString codePointName(char32_t c)
{
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

// Returns false in every case, so a caller can set the reason and return in one statement. A null
// `refusal` drops the text.
bool refuse(QString *refusal, const QString &text)
{
    if (refusal)
        *refusal = text;
    return false;
}

} // namespace

// An empty identifier passes; enteredCandidateAccepted tests for that itself. The first offending
// character decides the message, and the length is judged only after the loop, so a bad character
// is reported ahead of excess length.
bool candidateIdAccepted(const QString &candidateId, QString *refusal, const QString &subject)
{
    // Counts code points, not UTF-16 units: a surrogate pair takes two positions in the string but
    // adds one here, because the inner ++i skips its second half.
    qsizetype length = 0;
    for (qsizetype i = 0; i < candidateId.size(); ++i, ++length) {
        // A surrogate without its partner stays as it is and is refused by printsNothing as
        // Other_Surrogate.
        char32_t c = candidateId.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < candidateId.size() &&
            QChar::isLowSurrogate(candidateId.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), candidateId.at(i + 1).unicode());
            ++i;
        }
        if (isBidirectionalControl(c))
            return refuse(refusal, QStringLiteral("%1 holds a bidirectional control character (%2)")
                                       .arg(subject, codePointName(c)));
        if (printsNothing(c))
            return refuse(
                refusal,
                QStringLiteral("%1 holds a non-printing character (%2)").arg(subject, codePointName(c)));
    }
    if (length > maxCandidateIdLength)
        return refuse(
            refusal,
            QStringLiteral("%1 is longer than %2 characters").arg(subject).arg(maxCandidateIdLength));
    return true;
}

QString configFromArguments(const QStringList &arguments)
{
    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    // parse, unlike process, neither exits nor prints on an unknown option, and its result is not
    // looked at. A missing option gives an empty string, a repeated one its last value.
    parser.parse(arguments);
    return parser.value(options.config);
}

QString candidateFromArguments(const QStringList &arguments)
{
    const CommandLineOptions options = commandLineOptions();
    QCommandLineParser parser;
    configureParser(parser, options);
    parser.parse(arguments);
    // Trimmed, so an identifier of blanks alone comes back empty. The identifier rules are not
    // applied here.
    return parser.value(options.candidate).trimmed();
}

namespace {

// Qt 6's reserved options without their dashes: QCoreApplication's, QGuiApplication's (with the
// X11 aliases), QApplication's and the xcb plugin's.
const char *const qtOptionNames[] = {
    "qmljsdebugger",
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "qwindowscreen",
    "reverse",
    "session",
    "display",
    "geometry",
    "title",
    "icon",
    "name",
    "testability",
    "nograb",
    "dograb",
    "sync",
    "visual",
    "ncols",
    "cmap",
    "im",
    "inputstyle",
    "xim",
    "fn",
    "font",
    "bg",
    "background",
    "fg",
    "foreground",
    "btn",
    "button",
    "style",
    "stylesheet",
    "widgetcount",
    "qdevel",
    "dialogs",
    "fontengine",
    "graphicssystem",
};

bool qtOption(const QString &argument)
{
    QString name = argument;
    // Qt takes "--platform" as "-platform"; "=value" is refused as well, though only some read it.
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    else
        return false;
    // Cuts the value before the comparison: "--platform=offscreen" becomes "platform". The
    // comparison ignores case but needs the whole name, so "--platforms" does not match.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        name.truncate(equals);
    for (const char *entry : qtOptionNames) {
        if (name.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Keeps the dashes and the case but drops the value, so "--Style=x" is reported as "--Style".
QString asWritten(const QString &argument)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    return equals >= 0 ? argument.left(equals) : argument;
}

} // namespace

// The program name stays at index 0; refusedOptions and QCommandLineParser both skip that entry.
QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QStringList refusedOptions(const QStringList &arguments, engineenv::Privilege privilege)
{
    QStringList refused;
    const QStringList judged = arguments.mid(1);
    // Sandbox switches are looked for only at Privilege::User; for Root the list is empty and only
    // Qt's options are refused.
    const QStringList sandbox =
        privilege == engineenv::Privilege::User ? engineenv::sandboxSwitches(judged) : QStringList();
    // Each argument is judged on its own, wherever it stands, so a value that looks like a Qt
    // option is refused too.
    for (const QString &argument : judged) {
        if (qtOption(argument) || sandbox.contains(asWritten(argument).trimmed()))
            refused.append(asWritten(argument));
    }
    // "--platform=a --platform=b" is named once, but "-platform" and "--platform" are different
    // texts and both stay.
    refused.removeDuplicates();
    return refused;
}

// Expects a non-empty list. Two entries give "Command-line options not allowed: --platform,
// -style".
QString optionRefusalText(const QStringList &refused)
{
    return QStringLiteral("Command-line option%1 not allowed: %2")
        .arg(refused.size() == 1 ? QString() : QStringLiteral("s"), refused.join(QStringLiteral(", ")));
}
