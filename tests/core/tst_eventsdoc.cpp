// docs/events.md against the program's own list of event types: every type has its row, no row
// names a type the program does not write, and none has two.
#include "core/EventType.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// VELTRANA_SOURCE_DIR has to expand to a quoted string literal, because the compiler joins it with
// the path that follows.
const QString eventsDoc = QStringLiteral(VELTRANA_SOURCE_DIR "/docs/events.md");

// Casts each index from 0 to eventTypeCount - 1 to EventType, so the enumerators must run from
// zero without gaps. The names come back in enum order.
QStringList programTypes()
{
    QStringList types;
    for (std::size_t i = 0; i < eventTypeCount; ++i)
        types.append(eventTypeName(EventType(i)));
    return types;
}

// The types in the first cell of the document's table rows (`| "focus_lost" | ... |`).
QStringList documentedTypes(const QByteArray &markdown)
{
    // MultilineOption lets ^ match at the start of each line instead of just the start of the
    // text. Header and separator rows have no quoted first cell, so they are passed over, and the
    // capture leaves the quotes out.
    static const QRegularExpression row(QStringLiteral("^\\|\\s*\"([^\"]*)\"\\s*\\|"),
                                        QRegularExpression::MultilineOption);
    QStringList types;
    auto matches = row.globalMatch(QString::fromUtf8(markdown));
    while (matches.hasNext())
        types.append(matches.next().captured(1));
    return types;
}

// One line per disagreement, naming the type, so whoever adds a type knows what to write.
QStringList disagreements(const QStringList &program, const QStringList &documented)
{
    QStringList problems;
    for (const QString &type : program) {
        if (!documented.contains(type))
            problems.append(
                QStringLiteral("missing: event type \"%1\" has no row in docs/events.md").arg(type));
    }
    // Holds the rows already passed, so a repeat is reported at its second occurrence. A type with
    // three rows gives two "twice" lines, while an unknown type gives an "extra" line for each of
    // its rows and no "twice".
    QStringList seen;
    for (const QString &type : documented) {
        if (!program.contains(type))
            problems.append(
                QStringLiteral("extra: docs/events.md has a row for \"%1\", which is not an event type")
                    .arg(type));
        else if (seen.contains(type))
            problems.append(QStringLiteral("twice: docs/events.md has two rows for \"%1\"").arg(type));
        seen.append(type);
    }
    return problems;
}

// A file that cannot be opened and an empty file both give an empty array, which callers have to
// check for.
QByteArray readDoc()
{
    QFile file(eventsDoc);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class EventsDocTest : public QObject
{
    Q_OBJECT
private slots:
    void documentMatchesTheProgram();
    void disagreementIsNamed_data();
    void disagreementIsNamed();
};

void EventsDocTest::documentMatchesTheProgram()
{
    const QByteArray markdown = readDoc();
    // Without this stop, an unreadable document would be reported as every event type missing.
    QVERIFY2(!markdown.isEmpty(), qPrintable(eventsDoc + QStringLiteral(" cannot be read")));
    const QStringList problems = disagreements(programTypes(), documentedTypes(markdown));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // Catches what the list of problems cannot: if two enumerators shared one name, a single row
    // would satisfy both, yet the row count would be one short.
    QCOMPARE(documentedTypes(markdown).size(), int(eventTypeCount));
}

// The check itself: a changed document is caught, and the message says which type and how.
void EventsDocTest::disagreementIsNamed_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("expected");

    // Dropping the quotes is enough to lose the row, since the pattern accepts quoted names alone.
    QTest::newRow("row left out") << QByteArray("| \"focus_lost\" |") << QByteArray("| focus lost |")
                                  << QStringLiteral(
                                         "missing: event type \"focus_lost\" has no row in docs/events.md");
    QTest::newRow("row of an unknown type")
        << QByteArray("| \"close_blocked\" |")
        << QByteArray("| \"close_refused\" | x |\n| \"close_blocked\" |")
        << QStringLiteral(
               "extra: docs/events.md has a row for \"close_refused\", which is not an event type");
    // The added row becomes a duplicate because "popup_blocked" already has its own row elsewhere
    // in the real document.
    QTest::newRow("row twice") << QByteArray("| \"download_blocked\" |")
                               << QByteArray("| \"popup_blocked\" | twice |\n| \"download_blocked\" |")
                               << QStringLiteral("twice: docs/events.md has two rows for \"popup_blocked\"");
}

void EventsDocTest::disagreementIsNamed()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, expected);

    QByteArray markdown = readDoc();
    // The edit must hit exactly one place. With no hit the document would stay unchanged, and with
    // several one edit would cause several problems. An unreadable document also stops here, with
    // a count of 0.
    QVERIFY2(markdown.count(from) == 1, from.constData());
    markdown.replace(from, to);
    const QStringList problems = disagreements(programTypes(), documentedTypes(markdown));
    QVERIFY2(problems.contains(expected), qPrintable(problems.join(QLatin1Char('\n'))));
    // One edit must give one message, which also requires the unedited document to agree with the
    // program.
    QCOMPARE(problems.size(), 1);
}

QTEST_GUILESS_MAIN(EventsDocTest)
#include "tst_eventsdoc.moc"
