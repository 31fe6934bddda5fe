/*
 * Feeds configuration bytes and files to configcheck and compares the findings it returns, in
 * text, severity and order, with expected lists written out in the tests. Many rows start from
 * clean(), a JSON object that gives no finding, and change a key or two, so a row shows the effect
 * of that change alone. The expected lists come from error() and warning(), and describe() turns a
 * list into text so that a mismatch can be read. Further tests run the repository's own starter
 * and kiosk files through checkFile(), hold knownKeys() against the schema, and pick a default
 * path from a pretended set of existing files. Some rows create links and FIFOs in the home
 * directory, so the tests need a home they may write to.
 */
#include "core/ConfigCheck.h"
#include "core/ConfigLoader.h"
#include "core/ConfigLocation.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>

using configcheck::Finding;
using configcheck::Severity;

// Test data columns and QFETCH carry their values through Qt's meta-type system, so the list type
// has to be declared to it before a column can hold it.
Q_DECLARE_METATYPE(QList<Finding>)

namespace {

// A file that passes: every endpoint on a real-looking HTTPS host, nothing placeholder.
QJsonObject clean()
{
    // The start host tracker.school.test is covered by the allowed host school.test, so this
    // object also relies on subdomains of an allowed host being accepted.
    QJsonObject o;
    o.insert(QStringLiteral("startUrl"), QStringLiteral("https://tracker.school.test/"));
    o.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("school.test")});
    o.insert(QStringLiteral("focusSessionEndpoint"),
             QStringLiteral("https://tracker.school.test/actions/focus-sessions"));
    o.insert(QStringLiteral("examStatusUrl"),
             QStringLiteral("https://tracker.school.test/actions/exam-status"));
    o.insert(QStringLiteral("updateCheckUrl"), QStringLiteral("https://updates.school.test/version.json"));
    // The tokens are short but not empty. A row that moves an endpoint to plain http therefore
    // meets the token rules at once, and a row that wants no token has to blank it itself.
    o.insert(QStringLiteral("focusSessionToken"), QStringLiteral("f"));
    o.insert(QStringLiteral("trackerApiToken"), QStringLiteral("t"));
    o.insert(QStringLiteral("examStatusToken"), QStringLiteral("e"));
    return o;
}

// Works on a fresh copy of clean(), so rows cannot affect one another. A key that clean() already
// holds is replaced, any other key is added beside it.
QByteArray with(const QString &key, const QJsonValue &value)
{
    QJsonObject o = clean();
    o.insert(key, value);
    return QJsonDocument(o).toJson();
}

Finding error(const QString &text)
{
    return {Severity::Error, text};
}

Finding warning(const QString &text)
{
    return {Severity::Warning, text};
}

// Writes one formatted finding per line. An empty list gives an empty string, so an unexpected
// finding shows up as plain text against nothing.
QString describe(const QList<Finding> &findings)
{
    QStringList lines;
    for (const Finding &finding : findings)
        lines.append(configcheck::formatFinding(finding));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class ConfigCheckTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the table
    // first, then the test runs once for each row.
    void findings_data();
    void findings();
    void exitCodes_data();
    void exitCodes();
    void unopenableFile();
    void nonRegularFile_data();
    void nonRegularFile();
    void starterConfigurationOnlyNamesItsPlaceholders();
    void kioskConfigurationIsOffTheRecord();
    void keysMatchTheSchemaAndTheStarterFile();
    void defaultPath_data();
    void defaultPath();
};

// A row holds a whole configuration and the complete list expected for it, so an additional
// finding fails a row just as a missing one does. A new rule that fires on clean() would break the
// many rows built from it.
void ConfigCheckTest::findings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<Finding>>("expected");

    const QString pem = testsupport::caCertificatePath();
    QTest::newRow("clean") << QJsonDocument(clean()).toJson() << QList<Finding>{};
    QTest::newRow("readable CA file")
        << with(QStringLiteral("trustedCaCertificates"), QJsonArray{pem}) << QList<Finding>{};
    // The key bogus would earn an unknown-key warning in a file that loads, as the last row shows.
    // Here the http start address makes the loader refuse the file, and nothing after that refusal
    // is reported.
    QTest::newRow("loader refusal is the only finding")
        << QByteArray(R"({"startUrl":"http://a.org/","allowedHosts":["a.org"],"bogus":1})")
        << QList<Finding>{error(QStringLiteral("startUrl must be a valid HTTPS URL"))};
    // The parser's message is fetched from Qt at run time, so the expectation does not depend on
    // how the installed Qt words it.
    QJsonParseError parseError;
    QJsonDocument::fromJson("{", &parseError);
    QTest::newRow("not json") << QByteArray("{")
                              << QList<Finding>{error(QStringLiteral("Invalid configuration: ") +
                                                      parseError.errorString())};
    // A wrong word for a policy is an error, unlike a wrong type for a number or a switch further
    // down, which is a warning and leaves the default in use.
    QTest::newRow("clipboard policy misspelt")
        << with(QStringLiteral("clipboardPolicy"), QStringLiteral("System"))
        << QList<Finding>{error(QStringLiteral("clipboardPolicy must be \"isolated\" or \"system\""))};
    QTest::newRow("update policy misspelt")
        << with(QStringLiteral("updatePolicy"), QStringLiteral("never"))
        << QList<Finding>{error(QStringLiteral("updatePolicy must be \"prompt\", \"notify\" or \"off\""))};
    // The address is plain http and also at a placeholder host, and other rows show a warning for
    // either. With the policy off, neither is expected. The lambda is called on the spot because
    // two keys change.
    QTest::newRow("update policy off: the update address is not judged") << [] {
        QJsonObject o = clean();
        o.insert(QStringLiteral("updatePolicy"), QStringLiteral("off"));
        o.insert(QStringLiteral("updateCheckUrl"), QStringLiteral("http://updates.example.com/v.json"));
        return QJsonDocument(o).toJson();
    }() << QList<Finding>{};
    QTest::newRow("clipboard policy system")
        << with(QStringLiteral("clipboardPolicy"), QStringLiteral("system")) << QList<Finding>{};
    // The host other.test covers neither the start host nor a parent of it, so the file loads but
    // its own start page could not be opened.
    QTest::newRow("start host not allowed")
        << with(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("other.test")})
        << QList<Finding>{
               error(QStringLiteral("The host of startUrl (tracker.school.test) is not in allowedHosts, "
                                    "so the start page would be refused"))};
    QTest::newRow("unreadable CA file")
        << with(QStringLiteral("trustedCaCertificates"), QJsonArray{QStringLiteral("/nonexistent/ca.pem")})
        << QList<Finding>{error(QStringLiteral("Cannot read trusted CA certificate: /nonexistent/ca.pem"))};
    QTest::newRow("unreadable update signing key")
        << with(QStringLiteral("updateSigningKey"), QStringLiteral("/nonexistent/update-signing.pem"))
        << QList<Finding>{
               error(QStringLiteral("Cannot read update signing key: /nonexistent/update-signing.pem"))};
    // The device can be opened and read without end. The kind of file has to be judged before its
    // contents are read, or this row would never finish.
    QTest::newRow("CA file that is a device")
        << with(QStringLiteral("trustedCaCertificates"), QJsonArray{QStringLiteral("/dev/zero")})
        << QList<Finding>{error(QStringLiteral("Trusted CA certificate is not a regular file: /dev/zero"))};
    QTest::newRow("update signing key that is a device")
        << with(QStringLiteral("updateSigningKey"), QStringLiteral("/dev/zero"))
        << QList<Finding>{error(QStringLiteral("Update signing key is not a regular file: /dev/zero"))};
    QTest::newRow("relative security log path")
        << with(QStringLiteral("securityLogPath"), QStringLiteral("logs/events.jsonl"))
        << QList<Finding>{
               error(QStringLiteral("securityLogPath must be an absolute path: logs/events.jsonl"))};
    // The home directory serves as a directory that is sure to exist, so the path is absolute and
    // present but cannot be a log file.
    QTest::newRow("security log path is a directory")
        << with(QStringLiteral("securityLogPath"), QDir::homePath())
        << QList<Finding>{
               error(QStringLiteral("securityLogPath is not a regular file, so no session could log: ") +
                     QDir::homePath())};
    // Creating a link fails when the name is taken, so one left by an earlier run is removed
    // first.
    const QString logLink = QDir::homePath() + QStringLiteral("/linked-events.jsonl");
    QFile::remove(logLink);
    QFile::link(QStringLiteral("/dev/null"), logLink);
    // The link leads to a device, yet the expected finding is the warning about the link and not
    // the error about a non-regular file. The path itself is examined, not what it points to.
    QTest::newRow("security log path is a link")
        << with(QStringLiteral("securityLogPath"), logLink)
        << QList<Finding>{warning(
               QStringLiteral("securityLogPath is a symbolic link, which a session replaces with a file: ") +
               logLink)};
    // A log file that does not exist yet is no finding, even where its directory is absent too,
    // and a %u in the path is accepted.
    QTest::newRow("security log path not there yet")
        << with(QStringLiteral("securityLogPath"), QDir::homePath() + QStringLiteral("/new/%u/events.jsonl"))
        << QList<Finding>{};
    // The file is regular and readable but holds no certificate, which separates this error from
    // the two for unreadable files and devices.
    QTest::newRow("CA file without a certificate")
        << with(QStringLiteral("trustedCaCertificates"),
                QJsonArray{QStringLiteral(VELTRANA_SOURCE_DIR "/README.md")})
        << QList<Finding>{error(
               QStringLiteral("No certificate found in trusted CA file: " VELTRANA_SOURCE_DIR "/README.md"))};
    // The loader itself refuses a token bound for another machine over plain http.
    QTest::newRow("report token over http")
        << with(QStringLiteral("focusSessionEndpoint"),
                QStringLiteral("http://tracker.school.test/actions/focus-sessions"))
        << QList<Finding>{error(QStringLiteral("focusSessionEndpoint must use HTTPS (or point to this "
                                               "machine) when focusSessionToken is set"))};
    // The loader accepts plain http to this machine even with a token set, so the file gets as far
    // as the checker, which then only warns.
    QTest::newRow("exam token over http to this machine")
        << with(QStringLiteral("examStatusUrl"), QStringLiteral("http://127.0.0.1:8080/actions/exam-status"))
        << QList<Finding>{
               warning(QStringLiteral("examStatusToken would travel over plain http: examStatusUrl is "
                                      "http://127.0.0.1:8080/actions/exam-status"))};
    // Both tokens of the report endpoint; the API's goes to the endpoint's origin only.
    QTest::newRow("report and API tokens over http to this machine")
        << with(QStringLiteral("focusSessionEndpoint"),
                QStringLiteral("http://localhost:8080/actions/focus-sessions?via=1"))
        << QList<Finding>{warning(QStringLiteral("focusSessionToken would travel over plain http: "
                                                 "focusSessionEndpoint is "
                                                 "http://localhost:8080/actions/focus-sessions?via=1")),
                          warning(QStringLiteral("trackerApiToken would travel over plain http: "
                                                 "focusSessionEndpoint is http://localhost:8080"))};
    // Blanking the report token leaves the API token as the one that makes the loader refuse the
    // address. In the earlier row both were set and the message named focusSessionToken, so that
    // one is judged first.
    QTest::newRow("API token alone over http")
        <<
        [] {
            QJsonObject o = clean();
            o.insert(QStringLiteral("focusSessionToken"), QString());
            o.insert(QStringLiteral("focusSessionEndpoint"), QStringLiteral("http://tracker.school.test/r"));
            return QJsonDocument(o).toJson();
        }()
        << QList<Finding>{error(QStringLiteral("focusSessionEndpoint must use HTTPS (or point to this "
                                               "machine) when trackerApiToken is set"))};
    // The same kind of address earned a warning above. With lockdown off there is none for this
    // machine.
    QJsonObject lockdownOffHere = clean();
    lockdownOffHere.insert(QStringLiteral("enableExamLockdown"), false);
    lockdownOffHere.insert(QStringLiteral("examStatusUrl"), QStringLiteral("http://127.0.0.1:8080/x"));
    QTest::newRow("exam token over http to this machine with lockdown off")
        << QJsonDocument(lockdownOffHere).toJson() << QList<Finding>{};
    // Lockdown makes no difference to the loader's refusal: a token bound for another machine over
    // http is an error either way.
    QJsonObject lockdownOff = clean();
    lockdownOff.insert(QStringLiteral("enableExamLockdown"), false);
    lockdownOff.insert(QStringLiteral("examStatusUrl"), QStringLiteral("http://tracker.school.test/x"));
    QTest::newRow("exam token over http refused even when lockdown is off")
        << QJsonDocument(lockdownOff).toJson()
        << QList<Finding>{error(QStringLiteral(
               "examStatusUrl must use HTTPS (or point to this machine) when examStatusToken is set"))};
    // Without a token there is nothing to expose, so http to another machine passes the loader and
    // the checker alike.
    QTest::newRow("empty token over http is fine") << [] {
        QJsonObject o = clean();
        o.insert(QStringLiteral("examStatusToken"), QString());
        o.insert(QStringLiteral("examStatusUrl"), QStringLiteral("http://tracker.school.test/x"));
        return QJsonDocument(o).toJson();
    }() << QList<Finding>{};
    QTest::newRow("update description over http")
        << with(QStringLiteral("updateCheckUrl"), QStringLiteral("http://updates.school.test/version.json"))
        << QList<Finding>{
               warning(QStringLiteral("updateCheckUrl is not HTTPS, so the installer's digest could be "
                                      "forged in transit: http://updates.school.test/version.json"))};
    QTest::newRow("placeholder endpoint")
        << with(QStringLiteral("examStatusUrl"),
                QStringLiteral("https://tracker.example.com/actions/exam-status"))
        << QList<Finding>{
               warning(QStringLiteral("examStatusUrl is still at the placeholder host tracker.example.com"))};
    // The key is taken out, not changed. An address that comes from the built-in default is not
    // held against the file, since only values written in it are judged.
    QTest::newRow("endpoint left at its built-in default is not a placeholder") << [] {
        QJsonObject o = clean();
        o.remove(QStringLiteral("updateCheckUrl"));
        return QJsonDocument(o).toJson();
    }() << QList<Finding>{};
    QTest::newRow("placeholder start page and host")
        << QByteArray(R"({"startUrl":"https://www.EXAMPLE.org/","allowedHosts":["example.org"],)"
                      R"("checkForUpdates":false,"enableExamLockdown":false,)"
                      R"("focusSessionEndpoint":"https://t.school.test/r"})")
        << QList<Finding>{
               warning(QStringLiteral("startUrl is still at the placeholder host www.example.org")),
               warning(QStringLiteral("allowedHosts still holds the placeholder host example.org"))};
    // The list is judged entry by entry: cdn.school.test passes and only the placeholder entry is
    // named.
    QTest::newRow("placeholder resource host")
        << with(QStringLiteral("resourceHosts"),
                QJsonArray{QStringLiteral("cdn.school.test"), QStringLiteral("fonts.example.net")})
        << QList<Finding>{
               warning(QStringLiteral("resourceHosts still holds the placeholder host fonts.example.net"))};
    QTest::newRow("resource hosts not a list")
        << with(QStringLiteral("resourceHosts"), QStringLiteral("cdn.school.test"))
        << QList<Finding>{warning(QStringLiteral("resourceHosts is not a list; the default is used"))};
    // The host chat.invalid is recognised by its last label alone. The .test hosts used throughout
    // clean() must not be caught by the same rule, or the clean row would fail.
    QTest::newRow("reserved top-level names")
        << with(QStringLiteral("chatGptBaseUrl"), QStringLiteral("https://chat.invalid"))
        << QList<Finding>{
               warning(QStringLiteral("chatGptBaseUrl is still at the placeholder host chat.invalid"))};
    // A string of digits is not converted. The value 5000 in quotes counts as the wrong type and
    // the default applies.
    QTest::newRow("wrong type keeps the default")
        << with(QStringLiteral("scanIntervalMs"), QStringLiteral("5000"))
        << QList<Finding>{
               warning(QStringLiteral("scanIntervalMs is not a whole number; the default is used"))};
    // JSON has a single number type, so a fraction has to be noticed by value: 2500.5 is neither
    // rounded nor cut to 2500.
    QTest::newRow("fractional integer")
        << with(QStringLiteral("examPollIntervalMs"), 2500.5)
        << QList<Finding>{
               warning(QStringLiteral("examPollIntervalMs is not a whole number; the default is used"))};
    QTest::newRow("boolean as string")
        << with(QStringLiteral("enableWatermark"), QStringLiteral("false"))
        << QList<Finding>{
               warning(QStringLiteral("enableWatermark is not true or false; the default is used"))};
    QTest::newRow("unknown profile mode")
        << with(QStringLiteral("profileMode"), QStringLiteral("private"))
        << QList<Finding>{error(
               QStringLiteral("profileMode must be \"persistent\", \"perCandidate\" or \"offTheRecord\""))};
    // Here a wrong type is an error with the same text as an unknown word, not a warning with a
    // fallback to the default.
    QTest::newRow("profile mode not text")
        << with(QStringLiteral("profileMode"), 2)
        << QList<Finding>{error(
               QStringLiteral("profileMode must be \"persistent\", \"perCandidate\" or \"offTheRecord\""))};
    QTest::newRow("profile mode off the record")
        << with(QStringLiteral("profileMode"), QStringLiteral("offTheRecord")) << QList<Finding>{};
    // The correctly spelt allowedHosts from clean() is still present, so the misspelt key beside
    // it is the only finding.
    QTest::newRow("misspelt key") << with(QStringLiteral("allowedHost"), QJsonArray{})
                                  << QList<Finding>{
                                         warning(QStringLiteral("unknown key allowedHost is ignored"))};
    QTest::newRow("schema reference is not a key")
        << with(QStringLiteral("$schema"), QStringLiteral("security.schema.json")) << QList<Finding>{};
    // The file has one fault of each severity, and the expected list puts the error first.
    QTest::newRow("errors come before warnings")
        <<
        [] {
            QJsonObject o = clean();
            o.insert(QStringLiteral("bogus"), 1);
            o.insert(QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("x.test")});
            return QJsonDocument(o).toJson();
        }()
        << QList<Finding>{
               error(QStringLiteral("The host of startUrl (tracker.school.test) is not in allowedHosts, "
                                    "so the start page would be refused")),
               warning(QStringLiteral("unknown key bogus is ignored"))};
}

void ConfigCheckTest::findings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<Finding>, expected);
    const QList<Finding> found = configcheck::checkBytes(bytes);
    // The text is compared first because its failure message is readable. The second comparison
    // then holds the findings themselves to the expected ones.
    QCOMPARE(describe(found), describe(expected));
    QCOMPARE(found, expected);
}

// The code follows the gravest finding, wherever it stands in the list: none gives 0, warnings
// alone give 4, and a warning followed by an error gives 1.
void ConfigCheckTest::exitCodes_data()
{
    QTest::addColumn<QList<Finding>>("findings");
    QTest::addColumn<int>("code");
    QTest::newRow("clean") << QList<Finding>{} << 0;
    QTest::newRow("warnings only") << QList<Finding>{warning(QStringLiteral("a")),
                                                     warning(QStringLiteral("b"))}
                                   << 4;
    QTest::newRow("an error among warnings")
        << QList<Finding>{warning(QStringLiteral("a")), error(QStringLiteral("b"))} << 1;
}

void ConfigCheckTest::exitCodes()
{
    QFETCH(QList<Finding>, findings);
    QFETCH(int, code);
    QCOMPARE(configcheck::exitCode(findings), code);
}

void ConfigCheckTest::unopenableFile()
{
    // A file that cannot be opened comes back as an ordinary error finding, so callers can print
    // it and derive an exit code as they do for any other.
    const QList<Finding> found = configcheck::checkFile(QStringLiteral("/nonexistent/security.json"));
    QCOMPARE(found,
             QList<Finding>{error(QStringLiteral("Cannot open configuration: /nonexistent/security.json"))});
}

void ConfigCheckTest::nonRegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    const QString fifo = QDir::homePath() + QStringLiteral("/security.fifo");
    // mkfifo fails when the name exists, so a FIFO left by an earlier run has to go first. If
    // creation still fails, QCOMPARE leaves the function before a row is added.
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("FIFO") << fifo << QStringLiteral("Configuration is not a regular file: ") + fifo;
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "Configuration is not a regular file: /dev/zero";
}

// Judged without waiting for a writer or reading without end.
void ConfigCheckTest::nonRegularFile()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QCOMPARE(configcheck::checkFile(path), QList<Finding>{error(text)});
}

// The text comparison fixes severity, wording and order together. Giving the starter file another
// placeholder host, or a real one, means changing this list as well.
void ConfigCheckTest::starterConfigurationOnlyNamesItsPlaceholders()
{
    const QList<Finding> found =
        configcheck::checkFile(QStringLiteral(VELTRANA_SOURCE_DIR "/config/security.example.json"));
    QCOMPARE(
        describe(found),
        QStringLiteral("warning: startUrl is still at the placeholder host tracker.example.com\n"
                       "warning: allowedHosts still holds the placeholder host tracker.example.com\n"
                       "warning: focusSessionEndpoint is still at the placeholder host tracker.example.com\n"
                       "warning: examStatusUrl is still at the placeholder host tracker.example.com\n"
                       "warning: updateCheckUrl is still at the placeholder host updates.example.com"));
}

// The kiosk session is for machines that candidates share: nothing of one reaches the next, each
// candidate types their own identifier, an ended session leaves no window behind, and no
// candidate is asked about an update.
void ConfigCheckTest::kioskConfigurationIsOffTheRecord()
{
    const QString path = QStringLiteral(VELTRANA_SOURCE_DIR "/deploy/linux-kiosk/kiosk.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const AppConfig config = parseConfig(file.readAll());
    // The enums are compared as int so that a mismatch prints numbers.
    QCOMPARE(int(config.profileMode), int(ProfileMode::OffTheRecord));
    QVERIFY(!config.rememberLastUrl);
    QVERIFY(config.askCandidate);
    QVERIFY(config.closeCompanionsAtEnd);
    QCOMPARE(int(config.updatePolicy), int(UpdatePolicy::Notify));
    // The file is judged a second time, now by the checker. Warnings about placeholder hosts are
    // tolerated, as is an empty list; an error or any other warning fails the test.
    for (const Finding &finding : configcheck::checkFile(path)) {
        QCOMPARE(int(finding.severity), int(configcheck::Severity::Warning));
        QVERIFY2(finding.text.contains(QLatin1String("placeholder host")), qPrintable(finding.text));
    }
}

// A key has to appear in three places: in knownKeys(), among the properties of the schema, and in
// the starter file. Adding it to one of them alone fails here.
void ConfigCheckTest::keysMatchTheSchemaAndTheStarterFile()
{
    // Returns the sorted keys of the file's top object, or of the object under member when one is
    // given. An unreadable file gives an empty list, which shows up as a mismatch with the known
    // keys.
    auto keysOf = [](const QString &path, const QString &member) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        if (!member.isEmpty())
            object = object.value(member).toObject();
        QStringList keys = object.keys();
        // Both sides are sorted, so the comparison is about which keys exist and not about their
        // order.
        keys.sort();
        return keys;
    };
    QStringList known = configcheck::knownKeys();
    known.sort();
    QCOMPARE(keysOf(QStringLiteral(VELTRANA_SOURCE_DIR "/config/security.schema.json"),
                    QStringLiteral("properties")),
             known);
    // The starter file is complete: every key, so an operator sees them all.
    QCOMPARE(keysOf(QStringLiteral(VELTRANA_SOURCE_DIR "/config/security.example.json"), QString()), known);
}

void ConfigCheckTest::defaultPath_data()
{
    // The first column lists the paths that are to count as existing. An empty systemPath stands
    // for a platform without a system-wide place.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("systemPath");
    QTest::addColumn<QString>("chosen");
    const QString beside = QStringLiteral("/opt/v/bin/config/security.json");
    const QString system = QStringLiteral("/etc/veltrana/security.json");
    QTest::newRow("beside the executable wins") << QStringList{beside, system} << system << beside;
    QTest::newRow("system file when none beside") << QStringList{system} << system << system;
    // The chosen path need not exist. With neither file present the one beside the executable is
    // returned, so a later message about a missing file names that place.
    QTest::newRow("neither: the error names the first place") << QStringList{} << system << beside;
    QTest::newRow("no system place on this platform") << QStringList{} << QString() << beside;
}

void ConfigCheckTest::defaultPath()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, systemPath);
    QFETCH(QString, chosen);
    // The function learns what exists only through the callback, so the test needs no files under
    // /opt or /etc. From /opt/v/bin it has to build /opt/v/bin/config/security.json.
    QCOMPARE(chooseDefaultConfigPath(QStringLiteral("/opt/v/bin"), systemPath,
                                     [&](const QString &path) { return existing.contains(path); }),
             chosen);
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ConfigCheckTest)
#include "tst_configcheck.moc"
