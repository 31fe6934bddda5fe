/*
 * Checks the rules a candidate ID has to pass, in three table-driven tests: the characters and
 * length allowed for --candidate, the match against a pattern, and both together for text typed
 * into the entry. Qt Test runs each test once per row of the _data function with the same name. In
 * the first and last table the expected text also carries the verdict, as an empty one means
 * accepted.
 */
#include "app/CandidateEntry.h"
#include "app/CommandLine.h"

#include <QtTest>

class CandidateIdTest : public QObject
{
    Q_OBJECT
private slots:
    void refusal_data();
    void refusal();
    void pattern_data();
    void pattern();
    void entered_data();
    void entered();
};

void CandidateIdTest::refusal_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reason"); // empty: accepted
    const QString bidi = QStringLiteral("--candidate holds a bidirectional control character (%1)");
    const QString blank = QStringLiteral("--candidate holds a non-printing character (%1)");

    QTest::newRow("ASCII") << "cand-42" << QString();
    QTest::newRow("Chinese") << QStringLiteral("李小龍") << QString();
    QTest::newRow("accented letters") << QStringLiteral("Zoë Ångström-Ñúñez") << QString();
    QTest::newRow("spaces inside") << "Jane Doe 2026" << QString();
    QTest::newRow("Arabic letters") << QStringLiteral("مريم") << QString();
    // Stored as two surrogates, which are fine as a pair; the lone one further down is refused.
    QTest::newRow("emoji outside the basic plane") << QStringLiteral("cand-\U0001F600") << QString();
    QTest::newRow("256 characters") << QString(256, u'a') << QString();
    // Each of these characters takes two UTF-16 units, so the string has size() 512 and is still
    // accepted: the limit counts characters, not units.
    QTest::newRow("256 characters outside the basic plane")
        << QString::fromUcs4(std::u32string(256, U'\U00020000').c_str()) << QString();

    // One past the limit; with the accepted 256 above it pins the exact boundary.
    QTest::newRow("257 characters") << QString(257, u'a') << "--candidate is longer than 256 characters";
    QTest::newRow("right-to-left override") << QStringLiteral("cand\u202E42-1") << bidi.arg("U+202E");
    QTest::newRow("left-to-right embedding") << QStringLiteral("\u202Acand") << bidi.arg("U+202A");
    QTest::newRow("pop directional formatting") << QStringLiteral("cand\u202C") << bidi.arg("U+202C");
    QTest::newRow("right-to-left isolate") << QStringLiteral("ca\u2067nd") << bidi.arg("U+2067");
    QTest::newRow("pop directional isolate") << QStringLiteral("cand\u2069") << bidi.arg("U+2069");
    QTest::newRow("left-to-right mark") << QStringLiteral("cand\u200E") << bidi.arg("U+200E");
    QTest::newRow("right-to-left mark") << QStringLiteral("cand\u200F") << bidi.arg("U+200F");
    QTest::newRow("Arabic letter mark") << QStringLiteral("cand\u061C") << bidi.arg("U+061C");
    QTest::newRow("bell") << QStringLiteral("cand\a") << blank.arg("U+0007");
    QTest::newRow("tab") << QStringLiteral("cand\tx") << blank.arg("U+0009");
    QTest::newRow("line feed") << QStringLiteral("cand\nx") << blank.arg("U+000A");
    QTest::newRow("delete") << QStringLiteral("cand\x7F") << blank.arg("U+007F");
    QTest::newRow("C1 control") << QStringLiteral("cand\u0085") << blank.arg("U+0085");
    // Invisible when drawn: this ID would look just like "cand" on screen and yet be a different
    // one.
    QTest::newRow("zero width space") << QStringLiteral("ca\u200Bnd") << blank.arg("U+200B");
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFcand") << blank.arg("U+FEFF");
    QTest::newRow("line separator") << QStringLiteral("cand\u2028x") << blank.arg("U+2028");
    QTest::newRow("paragraph separator") << QStringLiteral("cand\u2029x") << blank.arg("U+2029");
    QTest::newRow("private use") << QStringLiteral("cand\uE000") << blank.arg("U+E000");
    // Built from a QChar because a string literal cannot name a surrogate by itself.
    QTest::newRow("lone surrogate") << QString(QStringLiteral("cand") + QChar(0xD800)) << blank.arg("U+D800");
    // Above U+FFFF the reason has to give the whole code point, not its halves U+DB40 and U+DC41.
    QTest::newRow("tag character") << QStringLiteral("cand\U000E0041") << blank.arg("U+E0041");
    // The reason found first is given, even for an identifier that is also too long.
    QTest::newRow("long and reversed") << QString(300, u'a') + QStringLiteral("\u202E") << bidi.arg("U+202E");
}

void CandidateIdTest::refusal()
{
    QFETCH(QString, id);
    QFETCH(QString, reason);
    QString refusal;
    QCOMPARE(candidateIdAccepted(id, &refusal), reason.isEmpty());
    QCOMPARE(refusal, reason);
}

void CandidateIdTest::pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("admitted");
    // An empty pattern means no restriction; matched as an expression against the whole ID it
    // would admit only an empty one.
    QTest::newRow("no pattern") << QString() << "anything at all" << true;
    QTest::newRow("whole match") << "[A-Z]{2}[0-9]{4}"
                                 << "AB1234" << true;
    QTest::newRow("prefix only") << "[A-Z]{2}[0-9]{4}"
                                 << "AB1234x" << false;
    QTest::newRow("suffix only") << "[A-Z]{2}[0-9]{4}"
                                 << "xAB1234" << false;
    QTest::newRow("inside only") << "[0-9]+"
                                 << "a12b" << false;
    // An alternation must not leave one side unanchored.
    QTest::newRow("alternation, left part of a longer id") << "A1|B2"
                                                           << "A1-extra" << false;
    // With ^A1|B2$ each anchor would bind to one side only: "A1-extra" would pass on the left and
    // "extra-B2" on the right. The alternatives have to be grouped before they are anchored.
    QTest::newRow("alternation, right part of a longer id") << "A1|B2"
                                                            << "extra-B2" << false;
    QTest::newRow("alternation, whole") << "A1|B2"
                                        << "B2" << true;
    QTest::newRow("case matters") << "cand-[0-9]+"
                                  << "CAND-7" << false;
    QTest::newRow("Unicode letter class") << "\\p{L}+" << QStringLiteral("Zoë") << true;
    // The range covers the code points a to z, and ë (U+00EB) lies outside it; names with accents
    // need a class such as \p{L}.
    QTest::newRow("ASCII class, accented letter") << "[a-z]+" << QStringLiteral("zoë") << false;
}

void CandidateIdTest::pattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, id);
    QFETCH(bool, admitted);
    QCOMPARE(candidateMatchesPattern(id, pattern), admitted);
}

void CandidateIdTest::entered_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message"); // empty: a session starts
    const QString pattern = QStringLiteral("[A-Z]{2}[0-9]{4}");
    const QString empty = QStringLiteral("Type your candidate ID, then press Enter.");
    QTest::newRow("valid") << "AB1234" << pattern << QString();
    QTest::newRow("valid with blanks around") << "  AB1234 " << pattern << QString();
    QTest::newRow("nothing typed") << QString() << pattern << empty;
    // Same text as for nothing typed: blanks are dropped before the test for empty, so the
    // pattern's message does not appear.
    QTest::newRow("only blanks") << "   " << pattern << empty;
    QTest::newRow("not the pattern")
        << "AB12" << pattern
        << QStringLiteral("\"AB12\" is not a valid candidate ID. Check it and type it again.");
    // The identifier rules apply on top of the pattern, whatever the pattern lets through.
    QTest::newRow("reversing control, pattern open")
        << QStringLiteral("cand\u202E1") << ".*"
        << QStringLiteral("The candidate ID holds a bidirectional control character (U+202E).");
    // The length rule of refusal_data again, but worded for the person typing, without
    // --candidate. The pattern .* admits the ID, so the refusal cannot come from there.
    QTest::newRow("too long, pattern open")
        << QString(257, u'a') << ".*" << QStringLiteral("The candidate ID is longer than 256 characters.");
    QTest::newRow("no pattern") << QStringLiteral("李小龍") << QString() << QString();
}

void CandidateIdTest::entered()
{
    QFETCH(QString, typed);
    QFETCH(QString, pattern);
    QFETCH(QString, message);
    QString refusal;
    QCOMPARE(enteredCandidateAccepted(typed, pattern, &refusal), message.isEmpty());
    QCOMPARE(refusal, message);
}

// No widget is created here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(CandidateIdTest)
#include "tst_candidateid.moc"
