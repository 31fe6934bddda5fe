#include "update/InstallerDownload.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInfo.h"

#include <QtTest>

class UpdateVersionTest : public QObject
{
    Q_OBJECT
private slots:
    void newerVersion_data();
    void newerVersion();
    void parseInfo_data();
    void parseInfo();
    void installerName_data();
    void installerName();
    void installerArguments();
};

void UpdateVersionTest::newerVersion_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    // Parts compare as numbers: 10 beats 3 in the third place, while a text comparison would put
    // "2.5.10" before "2.5.3".
    QTest::newRow("numeric not textual") << "2.5.10"
                                         << "2.5.3" << true;
    QTest::newRow("minor") << "2.6"
                           << "2.5.3" << true;
    // The first differing part decides, so 3 against 2 settles it although the candidate has no
    // further parts.
    QTest::newRow("major") << "3"
                           << "2.5.3" << true;
    // A part missing on one side counts as 0, so the fourth place compares 0 with 0 and nothing is
    // newer.
    QTest::newRow("trailing zero equal") << "2.5.3.0"
                                         << "2.5.3" << false;
    QTest::newRow("equal") << "2.5.3"
                           << "2.5.3" << false;
    // "3-beta" is not a number as a whole and counts as 0, which makes this 2.5.0 against 2.5.3.
    QTest::newRow("suffix part is 0") << "2.5.3-beta"
                                      << "2.5.3" << false;
    // "v2" counts as 0 for the same reason, so the first part already loses, 0 against 2, although
    // 2.6.0 would win.
    QTest::newRow("leading v is 0") << "v2.6.0"
                                    << "2.5.3" << false;
    QTest::newRow("older") << "2.5.2"
                           << "2.5.3" << false;
    QTest::newRow("extra part") << "2.5.3.1"
                                << "2.5.3" << true;
    // Read as 2, 0, 6, this loses at 0 against 5. Skipping the empty part would give 2.6, which
    // would wrongly win.
    QTest::newRow("empty part kept") << "2..6"
                                     << "2.5.3" << false;
    QTest::newRow("trailing dot") << "2.5.3."
                                  << "2.5.3" << false;
    // The empty first part holds its place as 0. Dropping it would leave 9, which beats 2.
    QTest::newRow("leading dot") << ".9"
                                 << "2.5.3" << false;
    // 99999999999 does not fit a 32-bit integer, so the part falls back to 0 instead of wrapping
    // to some other number.
    QTest::newRow("overflow part is 0") << "2.5.99999999999"
                                        << "2.5.3" << false;
    QTest::newRow("empty candidate") << ""
                                     << "2.5.3" << false;
    // An empty current version acts as 0 in each place, so the 1 in the third part is enough to
    // win.
    QTest::newRow("against empty current") << "0.0.1"
                                           << "" << true;
    QTest::newRow("current longer") << "2.5.9"
                                    << "2.5.10" << false;
    // The largest signed 32-bit value still has to parse, and a difference of one at that size has
    // to count.
    QTest::newRow("large numbers") << "2.5.2147483647"
                                   << "2.5.2147483646" << true;
}

void UpdateVersionTest::newerVersion()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(candidate, current), newer);
}

void UpdateVersionTest::parseInfo_data()
{
    QTest::addColumn<QByteArray>("body");
    // Serves two purposes: an empty reason marks a row that must parse, any other text is the
    // exact failure message expected.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("notes");

    // The unknown member "extra" must be ignored, and the digest must come back with its letter
    // case unchanged.
    const QByteArray full =
        R"({"version":"2.6.0","url":"https://u.example/Setup.exe","sha256":"AbC1","notes":"Fixes","extra":1})";
    QTest::newRow("all members") << full << ""
                                 << "2.6.0"
                                 << "https://u.example/Setup.exe"
                                 << "AbC1"
                                 << "Fixes";
    QTest::newRow("only version") << QByteArray(R"({"version":"3"})") << ""
                                  << "3"
                                  << ""
                                  << ""
                                  << "";
    // A member of the wrong type reads as empty and does not fail the parse, as long as the
    // version is a usable string.
    QTest::newRow("non-string members read empty")
        << QByteArray(R"({"version":"3","url":7,"sha256":["x"],"notes":null})") << ""
        << "3"
        << ""
        << ""
        << "";
    // A raw space in the address is accepted and shows up as %20 in the encoded form that
    // parseInfo() compares.
    QTest::newRow("lenient url") << QByteArray(R"({"version":"3","url":"https://u.example/a b.exe"})") << ""
                                 << "3"
                                 << "https://u.example/a%20b.exe"
                                 << ""
                                 << "";
    // This is valid JSON, so the parser has no error to report. The row fails because the top
    // level is an array, hence the odd ending "no error occurred".
    QTest::newRow("array") << QByteArray(R"([{"version":"9"}])") << "Malformed update info: no error occurred"
                           << ""
                           << ""
                           << ""
                           << "";
    // The text after the colon is the wording of Qt's own JSON parser, so these rows depend on it
    // as well as on the prefix.
    QTest::newRow("html") << QByteArray("<html>maintenance</html>") << "Malformed update info: illegal value"
                          << ""
                          << ""
                          << ""
                          << "";
    QTest::newRow("truncated") << QByteArray(R"({"version":"2.6)")
                               << "Malformed update info: unterminated string"
                               << ""
                               << ""
                               << ""
                               << "";
    QTest::newRow("empty body") << QByteArray() << "Malformed update info: illegal value"
                                << ""
                                << ""
                                << ""
                                << "";
    QTest::newRow("string document") << QByteArray(R"("2.6.0")") << "Malformed update info: illegal value"
                                     << ""
                                     << ""
                                     << ""
                                     << "";
    // The url and digest are readable here, yet the expected columns are empty: a failed parse
    // must not hand back a half-filled UpdateInfo.
    QTest::newRow("missing version with url and digest")
        << QByteArray(R"({"url":"https://u.example/s.exe","sha256":"ab"})")
        << "Update info missing 'version' field"
        << ""
        << ""
        << ""
        << "";
    QTest::newRow("empty version") << QByteArray(R"({"version":"","url":"https://u.example/s.exe"})")
                                   << "Update info missing 'version' field"
                                   << ""
                                   << ""
                                   << ""
                                   << "";
    // The number 2.6 is not a string, so it is treated like an absent version and not converted.
    QTest::newRow("numeric version") << QByteArray(R"({"version":2.6})")
                                     << "Update info missing 'version' field"
                                     << ""
                                     << ""
                                     << ""
                                     << "";
}

void UpdateVersionTest::parseInfo()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, sha256);
    QFETCH(QString, notes);

    QString failure;
    const std::optional<UpdateInfo> parsed = parseUpdateInfo(body, &failure);
    const UpdateInfo info = parsed.value_or(UpdateInfo());
    QCOMPARE(parsed.has_value(), reason.isEmpty());
    QCOMPARE(failure, reason);
    QCOMPARE(info.version, version);
    QCOMPARE(info.url.toString(QUrl::FullyEncoded), url);
    QCOMPARE(info.sha256, sha256);
    QCOMPARE(info.notes, notes);
}

void UpdateVersionTest::installerName_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("plain");
    QTest::newRow("release") << "2.6.0" << true;
    QTest::newRow("pre-release") << "2.6.0-beta_1" << true;
    QTest::newRow("letters") << "v3" << true;
    // This row and the next pin the length limit from both sides: 64 characters pass, 65 do not.
    QTest::newRow("64 characters") << QString(64, QLatin1Char('7')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('7')) << false;
    QTest::newRow("empty") << "" << false;
    // Dots are fine inside a version, as in 2.6.0, but not as its first character.
    QTest::newRow("leading dot") << ".2.6" << false;
    // The version becomes part of a file name, so path separators and drive colons must be refused
    // or the name could point to another directory.
    QTest::newRow("parent directory") << "../../evil" << false;
    QTest::newRow("slash") << "9.0/../../x" << false;
    QTest::newRow("backslash") << "9.0\\..\\x" << false;
    QTest::newRow("drive colon") << "C:evil" << false;
    QTest::newRow("space") << "2.6 0" << false;
    QTest::newRow("shell text") << "2.6;rm -rf" << false;
    // A regular expression ending in $ would still match before a final line break, so the check
    // has to cover the very end of the text.
    QTest::newRow("line break") << "2.6\n" << false;
    // The nul is appended as a QChar because a plain char literal converted to QString would end
    // at it.
    QTest::newRow("nul") << QStringLiteral("2.6") + QChar(0) << false;
    // Unicode counts this as a letter, and the next row's character as a digit, so
    // QChar::isLetter() or isDigit() would let them through. The accepted set is ASCII.
    QTest::newRow("non-ascii letter") << QStringLiteral("2.6.\u00e9") << false;
    QTest::newRow("fullwidth digit") << QStringLiteral("2.\uff16") << false;
}

void UpdateVersionTest::installerName()
{
    QFETCH(QString, version);
    QFETCH(bool, plain);
    QCOMPARE(InstallerDownload::isPlainVersionToken(version), plain);
    // A file name is built just for accepted versions; the rows make no statement about what a
    // refused one would produce.
    if (plain)
        QCOMPARE(InstallerDownload::installerFileName(version),
                 QStringLiteral("Veltrana-Setup-%1.exe").arg(version));
}

void UpdateVersionTest::installerArguments()
{
    // The whole list is compared, so an added, missing or reordered switch fails the test.
    QCOMPARE(InstallerDownload::installerArguments(),
             (QStringList{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                          QStringLiteral("/NORESTART")}));
    QCOMPARE(InstallerDownload::installerFileName(QStringLiteral("2.6.0")),
             QStringLiteral("Veltrana-Setup-2.6.0.exe"));
}

// Creates a QCoreApplication, so the test runs without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(UpdateVersionTest)
#include "tst_updateversion.moc"
