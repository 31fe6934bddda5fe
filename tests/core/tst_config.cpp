/*
 * Feeds JSON text and files to the configuration reader and checks the record or the error text
 * that comes out. Most slots build their input from one minimal valid document plus a single key,
 * so a difference can be traced to that key. Refusals arrive as std::runtime_error, which the
 * helper failureOf turns into a string that is empty on success. Later slots go through real files
 * to check the digest, the size limit and the kinds of file accepted, and others cover the profile
 * storage name and the update switch derived from the record. Each slot parses its own input, so
 * no order between them matters.
 */
#include "core/ConfigKeys.h"
#include "core/ConfigLoader.h"
#include "core/StoredSettings.h"
#include "core/TlsTrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// Every field of the record as text, by the key it is read from; written out here, apart from the
// loader's table, so a reader bound to the wrong field shows.
QMap<QString, QString> fieldsOf(const AppConfig &c)
{
    auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    // Lists are flattened to one string, so a changed entry, order or count makes the text differ.
    auto list = [](const QStringList &value) {
        return value.join(QLatin1Char('|'));
    };
    // A new configuration key needs an entry here too: everyKeyReachesItsOwnField looks its key up
    // in this map and fails when it is absent. Enumerations without a text form are written as
    // their integer value.
    return {
        {QStringLiteral("startUrl"), c.startUrl.toString()},
        {QStringLiteral("allowedHosts"), list(c.allowedHosts)},
        {QStringLiteral("restrictedProcesses"), list(c.restrictedProcesses)},
        {QStringLiteral("restrictedWindowKeywords"), list(c.restrictedWindowKeywords)},
        {QStringLiteral("enableWatermark"), flag(c.enableWatermark)},
        {QStringLiteral("requireSingleMonitor"), flag(c.requireSingleMonitor)},
        {QStringLiteral("rejectRemoteSession"), flag(c.rejectRemoteSession)},
        {QStringLiteral("rejectVirtualMachine"), flag(c.rejectVirtualMachine)},
        {QStringLiteral("checkHypervisor"), flag(c.checkHypervisor)},
        {QStringLiteral("checkMacAddress"), flag(c.checkMacAddress)},
        {QStringLiteral("checkDisplayIntegrity"), flag(c.checkDisplayIntegrity)},
        {QStringLiteral("scanIntervalMs"), QString::number(c.scanIntervalMs)},
        {QStringLiteral("watermarkRefreshMs"), QString::number(c.watermarkRefreshMs)},
        {QStringLiteral("checkForUpdates"), flag(c.checkForUpdates)},
        {QStringLiteral("updateCheckUrl"), c.updateCheckUrl.toString()},
        {QStringLiteral("enablePomodoro"), flag(c.enablePomodoro)},
        {QStringLiteral("pomodoroWorkMinutes"), QString::number(c.pomodoroWorkMinutes)},
        {QStringLiteral("pomodoroBreakMinutes"), QString::number(c.pomodoroBreakMinutes)},
        {QStringLiteral("rememberLastUrl"), flag(c.rememberLastUrl)},
        {QStringLiteral("focusPlaylistUrl"), c.focusPlaylistUrl.toString()},
        {QStringLiteral("focusSessionEndpoint"), c.focusSessionEndpoint.toString()},
        {QStringLiteral("focusSessionToken"), c.focusSessionToken},
        {QStringLiteral("trackerApiToken"), c.trackerApiToken},
        {QStringLiteral("enableExamLockdown"), flag(c.enableExamLockdown)},
        {QStringLiteral("examStatusUrl"), c.examStatusUrl.toString()},
        {QStringLiteral("examStatusToken"), c.examStatusToken},
        {QStringLiteral("examPollIntervalMs"), QString::number(c.examPollIntervalMs)},
        {QStringLiteral("leetCodeBaseUrl"), c.leetCodeBaseUrl.toString()},
        {QStringLiteral("chatGptBaseUrl"), c.chatGptBaseUrl.toString()},
        {QStringLiteral("trustedCaCertificates"), list(c.trustedCaCertificates)},
        {QStringLiteral("sendIntegrityHeaders"), flag(c.sendIntegrityHeaders)},
        {QStringLiteral("updateSigningKey"), c.updateSigningKeyPath},
        {QStringLiteral("excludeFromCapture"), flag(c.excludeFromCapture)},
        {QStringLiteral("profileMode"), QString::number(int(c.profileMode))},
        {QStringLiteral("resourceHosts"), list(c.resourceHosts)},
        {QStringLiteral("clipboardPolicy"), c.clipboardPolicy == ClipboardPolicy::System
                                                ? QStringLiteral("system")
                                                : QStringLiteral("isolated")},
        {QStringLiteral("securityLogPath"), c.securityLogPath},
        {QStringLiteral("singleInstance"), flag(c.singleInstance)},
        {QStringLiteral("askCandidate"), flag(c.askCandidate)},
        {QStringLiteral("candidateIdPattern"), c.candidateIdPattern},
        {QStringLiteral("closeCompanionsAtEnd"), flag(c.closeCompanionsAtEnd)},
        {QStringLiteral("proctorCode"), c.proctorCode},
        {QStringLiteral("allowZoom"), flag(c.allowZoom)},
        {QStringLiteral("enableReadAloud"), flag(c.enableReadAloud)},
        {QStringLiteral("updatePolicy"), QString::number(int(c.updatePolicy))},
    };
}

// Holds just the two required keys, so every other field parsed from it shows its default. It is
// also the baseline that the single-key tests compare against.
const QByteArray minimal = R"({"startUrl":"https://tracker.example.org/","allowedHosts":["example.org"]})";

// Splices raw JSON text, so the caller brings the quotes of a string value and can also pass a
// wrong type. The literal ends with the quote that opens the key: "clipboardPolicy" with
// "\"system\"" yields ,"clipboardPolicy":"system"} at the end.
QByteArray withKey(const char *key, const char *jsonValue)
{
    return QByteArray(R"({"startUrl":"https://tracker.example.org/","allowedHosts":["example.org"],")") +
           key + "\":" + jsonValue + "}";
}

// Asks Qt's parser for its wording at run time, so the expected messages follow the Qt in use
// instead of a copied sentence.
QString parserText(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    return error.errorString();
}

// Returns the error text of a refused configuration and an empty string for an accepted one. An
// exception of another type is not caught here and so fails the calling test.
QString failureOf(const QByteArray &bytes)
{
    try {
        parseConfig(bytes);
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: the latter fills a table,
// and the test then runs once for each row. A slot without such a partner runs once.
class ConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void failures_data();
    void failures();
    void integers_data();
    void integers();
    void defaultsWhenOnlyRequiredKeys();
    void booleansOnlyFromJsonBooleans();
    void optionalUrls();
    void lists();
    void tokensKeptAsGiven();
    void tokenUrls_data();
    void tokenUrls();
    void trustedCaPathsKeepCase();
    void unopenableFileNamesThePath();
    void readsFileFromDisk();
    void hardeningKeys_data();
    void hardeningKeys();
    void configDigestIsOfTheBytesAsRead();
    void clipboardPolicy_data();
    void clipboardPolicy();
    void updatePolicy_data();
    void updatePolicy();
    void everyKeyReachesItsOwnField_data();
    void everyKeyReachesItsOwnField();
    void profileModes_data();
    void profileModes();
    void profileStorageNames_data();
    void profileStorageNames();
    void securityLogPath_data();
    void securityLogPath();
    void inputFilesAreBoundedRegularFiles_data();
    void inputFilesAreBoundedRegularFiles();
};

// The rows come from the key table itself, so a key added there is tested without an edit here.
// The kind travels as an int because a test column needs a type that the meta-type system knows,
// and int needs no registration.
void ConfigTest::everyKeyReachesItsOwnField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    for (const configkeys::Key &key : configkeys::all())
        QTest::newRow(key.name) << QString::fromLatin1(key.name) << int(key.kind);
}

// A value of the key's own type, unlike its default, changes that field and no other.
void ConfigTest::everyKeyReachesItsOwnField()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QJsonObject object = QJsonDocument::fromJson(minimal).object();
    const QMap<QString, QString> before = fieldsOf(parseConfig(minimal));
    // Without this check a key unknown to fieldsOf would show up merely as an empty list of
    // changes, which hides the cause.
    QVERIFY2(before.contains(key), qPrintable(key));
    QJsonValue value;
    switch (configkeys::Kind(kind)) {
    case configkeys::Kind::Boolean:
        // Takes the opposite of the default, since a boolean equal to it would leave the record
        // unchanged and prove nothing.
        value = before.value(key) != QLatin1String("true");
        break;
    case configkeys::Kind::Integer:
        // A whole number above the lower bounds that the integers rows show, so it is stored as
        // given rather than raised, and it equals no default.
        value = 123457;
        break;
    case configkeys::Kind::Text:
        // A choice among names takes another of its names, a path key an absolute path; every other
        // text key takes any text.
        if (key == QLatin1String("profileMode"))
            value = QStringLiteral("offTheRecord");
        else if (key == QLatin1String("clipboardPolicy"))
            value = QStringLiteral("system");
        else if (key == QLatin1String("updatePolicy"))
            value = QStringLiteral("notify");
        else if (key == QLatin1String("securityLogPath"))
            value = QStringLiteral("/var/log/other/k");
        else if (key == QLatin1String("proctorCode"))
            value = QStringLiteral("pbkdf2-sha256$600000$yw/3nB5UZQ7Xn71HhZlwVQ==$"
                                   "lXoyWfIlsO7/3PSWE8ovHHPj8X6rWGAcHXwhfHZt1Mc=");
        else
            value = QStringLiteral("https://other.example.org/k");
        break;
    case configkeys::Kind::List:
        // Already lower case and without outer spaces, so the clean-up of list entries leaves it
        // alone.
        value = QJsonArray{QStringLiteral("other.example.org")};
        break;
    }
    // Inserting overwrites an existing member, which is how the two required keys get their test
    // value without appearing twice.
    object.insert(key, value);
    const QMap<QString, QString> after = fieldsOf(parseConfig(QJsonDocument(object).toJson()));
    QStringList changed;
    // Both maps come from fieldsOf and hold the same keys, so walking one of them covers every
    // field.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) != it.value())
            changed.append(it.key());
    }
    // Requires exactly one change, in the right place. An ignored key gives an empty list, and if
    // the text of trackerApiToken landed in examStatusToken, the list would name examStatusToken
    // instead.
    QCOMPARE(changed, QStringList{key});
}

void ConfigTest::failures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // The parser's wording for a syntax error is the JSON library's; only its prefix is ours.
    const QString invalidPrefix = QStringLiteral("Invalid configuration: ");
    QTest::newRow("empty file") << QByteArray() << invalidPrefix + parserText(QByteArray());
    // An array is valid JSON, so the parser has nothing to report and its text reads "no error
    // occurred". The refusal comes from the top level not being an object.
    QTest::newRow("top-level array") << QByteArray("[1,2]")
                                     << invalidPrefix + QStringLiteral("no error occurred");
    QTest::newRow("broken json") << QByteArray("{\"startUrl\": ")
                                 << invalidPrefix + parserText("{\"startUrl\": ");
    // A missing, non-HTTPS, numeric or empty start address ends in the same message, so the
    // operator sees one rule whatever the mistake was.
    QTest::newRow("missing startUrl") << QByteArray(R"({"allowedHosts":["a.org"]})")
                                      << QStringLiteral("startUrl must be a valid HTTPS URL");
    QTest::newRow("http startUrl") << QByteArray(R"({"startUrl":"http://a.org/","allowedHosts":["a.org"]})")
                                   << QStringLiteral("startUrl must be a valid HTTPS URL");
    QTest::newRow("numeric startUrl") << QByteArray(R"({"startUrl":42,"allowedHosts":["a.org"]})")
                                      << QStringLiteral("startUrl must be a valid HTTPS URL");
    QTest::newRow("empty startUrl") << QByteArray(R"({"startUrl":"","allowedHosts":["a.org"]})")
                                    << QStringLiteral("startUrl must be a valid HTTPS URL");
    // Both required keys are at fault here, since the hosts are missing as well. The message shows
    // that startUrl is examined first.
    QTest::newRow("startUrl checked before hosts") << QByteArray(R"({"startUrl":"ftp://a.org/"})")
                                                   << QStringLiteral("startUrl must be a valid HTTPS URL");
    QTest::newRow("missing hosts") << QByteArray(R"({"startUrl":"https://a.org/"})")
                                   << QStringLiteral("allowedHosts must contain at least one host");
    QTest::newRow("hosts not an array")
        << QByteArray(R"({"startUrl":"https://a.org/","allowedHosts":"a.org"})")
        << QStringLiteral("allowedHosts must contain at least one host");
    // Blank strings and entries of other types are dropped before the count, so these four entries
    // amount to an empty list.
    QTest::newRow("hosts only blanks, numbers, nulls")
        << QByteArray(R"({"startUrl":"https://a.org/","allowedHosts":["  ", 3, null, ""]})")
        << QStringLiteral("allowedHosts must contain at least one host");
    // The names must match exactly, case included. A wrong type or null is refused as well, unlike
    // booleans and integers, where such a value falls back to the default.
    const QString policyText = QStringLiteral("clipboardPolicy must be \"isolated\" or \"system\"");
    QTest::newRow("clipboard policy unknown") << withKey("clipboardPolicy", "\"shared\"") << policyText;
    QTest::newRow("clipboard policy in capitals") << withKey("clipboardPolicy", "\"System\"") << policyText;
    QTest::newRow("clipboard policy empty") << withKey("clipboardPolicy", "\"\"") << policyText;
    QTest::newRow("clipboard policy boolean") << withKey("clipboardPolicy", "false") << policyText;
    QTest::newRow("clipboard policy null") << withKey("clipboardPolicy", "null") << policyText;
    // The expression's own complaint is the regular-expression library's; the offset into the text
    // as the operator wrote it, and the rest, are ours.
    auto patternText = [](const QString &pattern, int offset) {
        return QStringLiteral("candidateIdPattern is not a valid regular expression: %1 (at offset %2)")
            .arg(QRegularExpression(pattern).errorString())
            .arg(offset);
    };
    // An unclosed class or group is noticed at the end of the text, so the offset equals the
    // pattern's length: 4 for [A-Z and 3 for (ab. A quantifier with nothing before it is reported
    // at 0. Offsets counted in a wrapped pattern would be larger by the length of whatever was put
    // in front.
    QTest::newRow("pattern with an open class")
        << withKey("candidateIdPattern", R"("[A-Z")") << patternText(QStringLiteral("[A-Z"), 4);
    QTest::newRow("pattern with an open group")
        << withKey("candidateIdPattern", R"("(ab")") << patternText(QStringLiteral("(ab"), 3);
    QTest::newRow("pattern quantifying nothing")
        << withKey("candidateIdPattern", R"("*x")") << patternText(QStringLiteral("*x"), 0);
    // Closing the group the anchoring puts around it would unanchor the rest.
    QTest::newRow("pattern closing a group it did not open")
        << withKey("candidateIdPattern", R"("a)|(b")") << patternText(QStringLiteral("a)|(b"), 1);
    const QString patternType =
        QStringLiteral("candidateIdPattern must be a string holding a regular expression");
    // A value that is no string gets its own message, because there is no expression whose error
    // or offset could be quoted.
    QTest::newRow("pattern as a number") << withKey("candidateIdPattern", "42") << patternType;
    QTest::newRow("pattern as a list") << withKey("candidateIdPattern", R"(["A[0-9]+"])") << patternType;
    QTest::newRow("pattern null") << withKey("candidateIdPattern", "null") << patternType;
    // Follows the same strictness as clipboardPolicy: "Off" with a capital is an error and is not
    // read as "off".
    const QString updateText = QStringLiteral("updatePolicy must be \"prompt\", \"notify\" or \"off\"");
    QTest::newRow("update policy unknown") << withKey("updatePolicy", "\"ask\"") << updateText;
    QTest::newRow("update policy in capitals") << withKey("updatePolicy", "\"Off\"") << updateText;
    QTest::newRow("update policy empty") << withKey("updatePolicy", "\"\"") << updateText;
    QTest::newRow("update policy boolean") << withKey("updatePolicy", "false") << updateText;
    QTest::newRow("update policy null") << withKey("updatePolicy", "null") << updateText;
}

void ConfigTest::failures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // If a faulty file were accepted, this would be empty and the comparison would show the
    // missing message.
    const QString actual = failureOf(bytes);
    QCOMPARE(actual, message);
}

void ConfigTest::integers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    // Numbers below the minimum are raised to it, not refused: 100 and 499 both become 500, and
    // 500 itself stays.
    QTest::newRow("scan below bound") << QByteArray("scanIntervalMs") << QByteArray("100") << 500;
    QTest::newRow("scan 499") << QByteArray("scanIntervalMs") << QByteArray("499") << 500;
    QTest::newRow("scan exact bound") << QByteArray("scanIntervalMs") << QByteArray("500") << 500;
    // A value that is not a whole 32-bit integer is ignored in favour of the default instead of
    // being rounded or clamped. So 2500.5 and the string "2500" both give 2000, not 2500 or the
    // minimum of 500.
    QTest::newRow("scan fraction keeps default")
        << QByteArray("scanIntervalMs") << QByteArray("2500.5") << 2000;
    QTest::newRow("scan string keeps default")
        << QByteArray("scanIntervalMs") << QByteArray("\"2500\"") << 2000;
    // JSON has one number type, so 2500.0 counts as the whole number 2500.
    QTest::newRow("scan whole float") << QByteArray("scanIntervalMs") << QByteArray("2500.0") << 2500;
    // 3000000000 exceeds the int maximum of 2147483647. Converting it regardless could wrap or
    // overflow, so the default of 2000 stands.
    QTest::newRow("scan beyond int32 keeps default")
        << QByteArray("scanIntervalMs") << QByteArray("3000000000") << 2000;
    // The largest int passes unchanged, which shows that this key has a lower bound but no upper
    // one.
    QTest::newRow("scan int32 max") << QByteArray("scanIntervalMs") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("watermark below bound") << QByteArray("watermarkRefreshMs") << QByteArray("20") << 500;
    // The exam poll has a higher floor than the other intervals: 1000 is raised to 2000, while the
    // same number would pass for scanIntervalMs.
    QTest::newRow("exam poll 1000") << QByteArray("examPollIntervalMs") << QByteArray("1000") << 2000;
    QTest::newRow("exam poll 30000") << QByteArray("examPollIntervalMs") << QByteArray("30000") << 30000;
    // Minutes have a floor of 1, so zero and negative lengths cannot yield a phase without
    // duration.
    QTest::newRow("work 0") << QByteArray("pomodoroWorkMinutes") << QByteArray("0") << 1;
    QTest::newRow("work negative") << QByteArray("pomodoroWorkMinutes") << QByteArray("-5") << 1;
    QTest::newRow("break 0") << QByteArray("pomodoroBreakMinutes") << QByteArray("0") << 1;
    QTest::newRow("break 15") << QByteArray("pomodoroBreakMinutes") << QByteArray("15") << 15;
    // A JSON true is not taken as 1, which the minimum would have let through; the default of 10
    // stays.
    QTest::newRow("break bool keeps default")
        << QByteArray("pomodoroBreakMinutes") << QByteArray("true") << 10;
}

void ConfigTest::integers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const AppConfig config = parseConfig(withKey(key.constData(), value.constData()));
    // No row expects -1, so a key that is added to the table but not to the chain below fails
    // instead of passing by chance.
    int actual = -1;
    if (key == "scanIntervalMs")
        actual = config.scanIntervalMs;
    else if (key == "watermarkRefreshMs")
        actual = config.watermarkRefreshMs;
    else if (key == "examPollIntervalMs")
        actual = config.examPollIntervalMs;
    else if (key == "pomodoroWorkMinutes")
        actual = config.pomodoroWorkMinutes;
    else if (key == "pomodoroBreakMinutes")
        actual = config.pomodoroBreakMinutes;
    QCOMPARE(actual, expected);
}

void ConfigTest::defaultsWhenOnlyRequiredKeys()
{
    const AppConfig c = parseConfig(minimal);
    // A default-constructed record to compare with: the update address must be the same whether
    // the struct or the parser supplied it.
    const AppConfig d;
    QCOMPARE(c.startUrl, QUrl(QStringLiteral("https://tracker.example.org/")));
    QCOMPARE(c.allowedHosts, QStringList{QStringLiteral("example.org")});
    QVERIFY(c.restrictedProcesses.isEmpty());
    QVERIFY(c.restrictedWindowKeywords.isEmpty());
    QCOMPARE(c.enableWatermark, true);
    QCOMPARE(c.requireSingleMonitor, true);
    QCOMPARE(c.rejectRemoteSession, true);
    QCOMPARE(c.rejectVirtualMachine, true);
    // Unlike the other switches asserted in this slot, this one is off unless the file turns it
    // on.
    QCOMPARE(c.checkHypervisor, false);
    QCOMPARE(c.checkMacAddress, true);
    QCOMPARE(c.checkDisplayIntegrity, true);
    QCOMPARE(c.scanIntervalMs, 2000);
    QCOMPARE(c.watermarkRefreshMs, 1000);
    QCOMPARE(c.checkForUpdates, true);
    QCOMPARE(c.updateCheckUrl, d.updateCheckUrl);
    QCOMPARE(c.updateCheckUrl.scheme(), QStringLiteral("https"));
    // For several addresses just the path, and sometimes the scheme, is pinned, so a change of
    // host does not break this test.
    QCOMPARE(c.updateCheckUrl.path(), QStringLiteral("/veltrana/version.json"));
    QCOMPARE(c.enablePomodoro, true);
    QCOMPARE(c.pomodoroWorkMinutes, 50);
    QCOMPARE(c.pomodoroBreakMinutes, 10);
    QCOMPARE(c.rememberLastUrl, true);
    QCOMPARE(c.focusPlaylistUrl.path(), QStringLiteral("/playlist/37i9dQZF1DWWQRwui0ExPn"));
    QCOMPARE(c.focusSessionEndpoint.path(), QStringLiteral("/actions/focus-sessions"));
    QCOMPARE(c.focusSessionEndpoint.scheme(), QStringLiteral("https"));
    QVERIFY(c.focusSessionToken.isEmpty());
    QVERIFY(c.trackerApiToken.isEmpty());
    QCOMPARE(c.enableExamLockdown, true);
    QCOMPARE(c.examStatusUrl.path(), QStringLiteral("/actions/exam-status"));
    QVERIFY(c.examStatusToken.isEmpty());
    QCOMPARE(c.examPollIntervalMs, 15000);
    QCOMPARE(c.leetCodeBaseUrl, QUrl(QStringLiteral("https://leetcode.com")));
    QCOMPARE(c.chatGptBaseUrl, QUrl(QStringLiteral("https://chatgpt.com")));
    QVERIFY(c.trustedCaCertificates.isEmpty());
}

void ConfigTest::booleansOnlyFromJsonBooleans()
{
    // The quoted word "false" and the number 0 are not booleans, so the default of true survives
    // both. An operator who quotes the value therefore leaves the checks on; just the bare false
    // turns them off.
    QCOMPARE(parseConfig(withKey("checkForUpdates", "\"false\"")).checkForUpdates, true);
    QCOMPARE(parseConfig(withKey("checkForUpdates", "0")).checkForUpdates, true);
    QCOMPARE(parseConfig(withKey("checkForUpdates", "false")).checkForUpdates, false);
    // checkHypervisor defaults to false, so reading true here proves that the value was taken from
    // the file.
    QCOMPARE(parseConfig(withKey("checkHypervisor", "true")).checkHypervisor, true);
    QCOMPARE(parseConfig(withKey("checkHypervisor", "null")).checkHypervisor, false);
}

void ConfigTest::optionalUrls()
{
    // A key that is present with a wrong type empties the URL rather than restoring the default,
    // unlike booleans and integers. Leaving the key out is what keeps the default address; null,
    // tried below on chatGptBaseUrl, empties it as well.
    QCOMPARE(parseConfig(withKey("focusSessionEndpoint", "42")).focusSessionEndpoint, QUrl());
    QCOMPARE(parseConfig(withKey("examStatusUrl", "\"https://t.example.org/x\"")).examStatusUrl,
             QUrl(QStringLiteral("https://t.example.org/x")));
    // Not validated: a plain-HTTP update URL is taken as given.
    QCOMPARE(parseConfig(withKey("updateCheckUrl", "\"http://u.example.org/v.json\"")).updateCheckUrl,
             QUrl(QStringLiteral("http://u.example.org/v.json")));
    QCOMPARE(parseConfig(withKey("leetCodeBaseUrl", "\"https://lc.example.org\"")).leetCodeBaseUrl,
             QUrl(QStringLiteral("https://lc.example.org")));
    QCOMPARE(parseConfig(withKey("chatGptBaseUrl", "null")).chatGptBaseUrl, QUrl());
    // Lenient parsing: spaces in the path are tolerated and encoded.
    QCOMPARE(
        parseConfig(withKey("focusPlaylistUrl", "\"https://p.example.org/a b\"")).focusPlaylistUrl.path(),
        QStringLiteral("/a b"));
    // Capital scheme accepted for the start page.
    const QByteArray capitalScheme = R"({"startUrl":"HTTPS://A.org/x","allowedHosts":["a.org"]})";
    // QUrl stores scheme and host in lower case, so HTTPS passes the scheme check and A.org is
    // read back as a.org.
    QCOMPARE(parseConfig(capitalScheme).startUrl.host(), QStringLiteral("a.org"));
}

void ConfigTest::lists()
{
    // One document mixes good entries with numbers, an object, empty strings, padding and
    // capitals, and gives one list key a plain string.
    const AppConfig c = parseConfig(
        R"({"startUrl":"https://a.org/","allowedHosts":["  Example.ORG ", 7, "", "b.org", "b.org"],
            "restrictedProcesses":["AnyDesk.exe", {"x":1}, " TeamViewer "], "restrictedWindowKeywords":"zoom",
            "resourceHosts":[" Fonts.CDN.test ", "", 3, "cdn.test"]})");
    // Entries are trimmed and lower-cased, non-strings and empty ones are dropped, and the order
    // is kept. Duplicates stay: the five entries leave three, with b.org twice.
    QCOMPARE(c.allowedHosts,
             (QStringList{QStringLiteral("example.org"), QStringLiteral("b.org"), QStringLiteral("b.org")}));
    QCOMPARE(c.restrictedProcesses,
             (QStringList{QStringLiteral("anydesk.exe"), QStringLiteral("teamviewer")}));
    // A string in place of a list is not split or wrapped but gives an empty list, without an
    // error. Only allowedHosts among these lists insists on having an entry.
    QVERIFY(c.restrictedWindowKeywords.isEmpty());
    // Resource hosts follow the entry rule of allowedHosts.
    QCOMPARE(c.resourceHosts, (QStringList{QStringLiteral("fonts.cdn.test"), QStringLiteral("cdn.test")}));
    QVERIFY(parseConfig(minimal).resourceHosts.isEmpty());
}

void ConfigTest::tokensKeptAsGiven()
{
    const AppConfig c = parseConfig(withKey("trackerApiToken", "\"  Ab Cd  \""));
    // Spaces and case are part of a token, so the trimming and lower-casing applied to list
    // entries must not reach it.
    QCOMPARE(c.trackerApiToken, QStringLiteral("  Ab Cd  "));
    // A number is not converted to text: the token counts as not set.
    QVERIFY(parseConfig(withKey("examStatusToken", "12")).examStatusToken.isEmpty());
}

void ConfigTest::tokenUrls_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("message");
    // Each message names the URL key and the token key that clash, so the three pairs need three
    // texts.
    const QString exam = QStringLiteral("examStatusUrl must use HTTPS (or point to this machine) when "
                                        "examStatusToken is set");
    const QString report =
        QStringLiteral("focusSessionEndpoint must use HTTPS (or point to this machine) when "
                       "focusSessionToken is set");
    const QString api = QStringLiteral("focusSessionEndpoint must use HTTPS (or point to this machine) when "
                                       "trackerApiToken is set");
    QTest::newRow("exam http remote")
        << QByteArray(R"("examStatusUrl":"http://t.example.org/e","examStatusToken":"x")") << exam;
    QTest::newRow("exam HTTP caps remote")
        << QByteArray(R"("examStatusUrl":"HTTP://T.example.org/e","examStatusToken":"x")") << exam;
    QTest::newRow("exam ftp") << QByteArray(
                                     R"("examStatusUrl":"ftp://t.example.org/e","examStatusToken":"x")")
                              << exam;
    // Tokens are not trimmed, so a single space counts as set and brings the HTTPS rule into
    // force. The empty string further down does not.
    QTest::newRow("exam blank token still a token")
        << QByteArray(R"("examStatusUrl":"http://t.example.org/e","examStatusToken":" ")") << exam;
    // The host has to match as a whole. A test for the prefix "localhost" would accept this remote
    // name and let the token travel in plain text.
    QTest::newRow("exam lookalike of localhost")
        << QByteArray(R"("examStatusUrl":"http://localhost.evil.test/e","examStatusToken":"x")") << exam;
    QTest::newRow("report http remote")
        << QByteArray(R"("focusSessionEndpoint":"http://t.example.org/f","focusSessionToken":"x")") << report;
    QTest::newRow("api base http remote")
        << QByteArray(R"("focusSessionEndpoint":"http://t.example.org/f","trackerApiToken":"x")") << api;
    // Both tokens are sent to the same endpoint, and with both set the message names
    // focusSessionToken, the pair that is checked first.
    QTest::newRow("report named before api")
        << QByteArray(
               R"("focusSessionEndpoint":"http://t.example.org/f","trackerApiToken":"x","focusSessionToken":"y")")
        << report;
    // From here on the expected text is empty, meaning that the configuration is accepted.
    QTest::newRow("exam https") << QByteArray(
                                       R"("examStatusUrl":"https://t.example.org/e","examStatusToken":"x")")
                                << QString();
    QTest::newRow("exam http loopback")
        << QByteArray(R"("examStatusUrl":"http://127.0.0.1:8080/e","examStatusToken":"x")") << QString();
    QTest::newRow("report http localhost")
        << QByteArray(R"("focusSessionEndpoint":"http://localhost:9/f","focusSessionToken":"x")")
        << QString();
    QTest::newRow("exam http ::1") << QByteArray(
                                          R"("examStatusUrl":"http://[::1]:9/e","examStatusToken":"x")")
                                   << QString();
    QTest::newRow("exam http without token")
        << QByteArray(R"("examStatusUrl":"http://t.example.org/e")") << QString();
    QTest::newRow("exam empty token")
        << QByteArray(R"("examStatusUrl":"http://t.example.org/e","examStatusToken":"")") << QString();
    // The rule binds a token to its own URL. A token for the exam status does not restrict the
    // focus session endpoint, and the exam URL keeps its HTTPS default.
    QTest::newRow("report http, token for exam only")
        << QByteArray(R"("focusSessionEndpoint":"http://t.example.org/f","examStatusToken":"x")")
        << QString();
    // The number 42 empties the URL, as optionalUrls shows, and an empty address is exempt from
    // the scheme rule.
    QTest::newRow("exam url empty") << QByteArray(R"("examStatusUrl":42,"examStatusToken":"x")") << QString();
}

// A token whose requests the request guard would refuse is a configuration error, named by key.
void ConfigTest::tokenUrls()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, message);
    // The row supplies a fragment of raw JSON members without a leading comma or closing brace;
    // both are added here, so several keys can go in at once.
    const QByteArray bytes =
        QByteArray(R"({"startUrl":"https://a.org/","allowedHosts":["a.org"],)") + keys + '}';
    QCOMPARE(failureOf(bytes), message);
}

void ConfigTest::trustedCaPathsKeepCase()
{
    // Paths are trimmed and filtered like host names but keep their capitals, because on a
    // case-sensitive file system a lower-cased path would name another file.
    const AppConfig c = parseConfig(withKey("trustedCaCertificates", R"([" /etc/Certs/CA.pem ", 1, ""])"));
    QCOMPARE(c.trustedCaCertificates, QStringList{QStringLiteral("/etc/Certs/CA.pem")});
}

void ConfigTest::unopenableFileNamesThePath()
{
    // A relative path that does not exist, so the message can be checked for repeating it exactly
    // as given and not in absolute form.
    const QString path = QStringLiteral("does/not/exist.json");
    try {
        loadConfig(path);
        // Reached only when loadConfig returns normally; without it a missing exception would
        // count as a pass.
        QFAIL("no exception");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Cannot open configuration: does/not/exist.json"));
    }
}

void ConfigTest::readsFileFromDisk()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(minimal);
    // Closing flushes Qt's write buffer. Without it the loader, which opens the file by name,
    // could find it empty.
    file.close();
    QCOMPARE(loadConfig(file.fileName()).allowedHosts, QStringList{QStringLiteral("example.org")});
}

void ConfigTest::hardeningKeys_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("integrity");
    QTest::addColumn<QString>("signingKey");
    QTest::addColumn<bool>("capture");
    // With the keys left out, both switches are off and the key path is empty.
    QTest::newRow("absent") << minimal << false << QString() << false;
    // The key path is trimmed at both ends but keeps its inner space and its capitals.
    QTest::newRow("all on") << QByteArray(
                                   R"({"startUrl":"https://t.example.org/","allowedHosts":["example.org"],
        "sendIntegrityHeaders":true,"updateSigningKey":" keys/Update Key.pem ","excludeFromCapture":true})")
                            << true << "keys/Update Key.pem" << true;
    // None of these wrong types is converted: the string "true" and the number 1 do not switch
    // anything on, and 7 does not become a path.
    QTest::newRow("wrong types keep the defaults")
        << QByteArray(R"({"startUrl":"https://t.example.org/","allowedHosts":["example.org"],
        "sendIntegrityHeaders":"true","updateSigningKey":7,"excludeFromCapture":1})")
        << false << QString() << false;
}

void ConfigTest::hardeningKeys()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, integrity);
    QFETCH(QString, signingKey);
    QFETCH(bool, capture);
    const AppConfig c = parseConfig(bytes);
    QCOMPARE(c.sendIntegrityHeaders, integrity);
    QCOMPARE(c.updateSigningKeyPath, signingKey);
    QCOMPARE(c.excludeFromCapture, capture);
}

void ConfigTest::configDigestIsOfTheBytesAsRead()
{
    // Line endings, spacing and key order all count: the digest is of the file, not of its meaning.
    const QByteArray crlf = QByteArray(minimal).replace(",", ",\r\n  ");
    QTemporaryDir dir;
    for (const QByteArray &bytes : {minimal, crlf}) {
        QFile file(dir.filePath(QStringLiteral("c.json")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // The expected digest is taken from the bytes written, as lower-case hexadecimal. Parsing
        // and re-serialising before hashing, or reading in text mode, would fail on the CRLF
        // variant.
        QCOMPARE(loadConfig(file.fileName()).configSha256,
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    // parseConfig fills in the digest too, and equal settings from different bytes still give
    // different values.
    QVERIFY(parseConfig(minimal).configSha256 != parseConfig(crlf).configSha256);
}

void ConfigTest::profileModes_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the key is absent
    QTest::addColumn<int>("mode");         // -1: the file is refused
    QTest::newRow("absent") << QByteArray() << int(ProfileMode::Persistent);
    QTest::newRow("persistent") << QByteArray(R"("persistent")") << int(ProfileMode::Persistent);
    QTest::newRow("perCandidate") << QByteArray(R"("perCandidate")") << int(ProfileMode::PerCandidate);
    QTest::newRow("offTheRecord") << QByteArray(R"("offTheRecord")") << int(ProfileMode::OffTheRecord);
    // Names are compared without folding case or trimming, as the padded row below shows as well.
    // A near miss is refused rather than replaced by the persistent default.
    QTest::newRow("other case") << QByteArray(R"("OffTheRecord")") << -1;
    QTest::newRow("unknown mode") << QByteArray(R"("incognito")") << -1;
    QTest::newRow("padded") << QByteArray(R"(" perCandidate")") << -1;
    QTest::newRow("empty text") << QByteArray(R"("")") << -1;
    QTest::newRow("number") << QByteArray("1") << -1;
    QTest::newRow("boolean") << QByteArray("true") << -1;
    // A key that is present with null is an error, whereas an absent key selects the persistent
    // mode.
    QTest::newRow("null") << QByteArray("null") << -1;
}

void ConfigTest::profileModes()
{
    QFETCH(QByteArray, value);
    QFETCH(int, mode);
    // An empty value stands for a missing key, since withKey would otherwise produce invalid JSON.
    const QByteArray bytes = value.isEmpty() ? minimal : withKey("profileMode", value.constData());
    if (mode < 0) {
        QCOMPARE(failureOf(bytes),
                 QStringLiteral("profileMode must be \"persistent\", \"perCandidate\" or \"offTheRecord\""));
        // Leaves early because parseConfig below would throw the same error out of the test.
        return;
    }
    QCOMPARE(int(parseConfig(bytes).profileMode), mode);
}

void ConfigTest::profileStorageNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("name");
    // Works out the expected name apart from the code under test: a fixed prefix followed by the
    // SHA-256 of the identifier's UTF-8 bytes in hexadecimal.
    const auto digest = [](const QString &candidate) {
        return QStringLiteral("Veltrana-") +
               QString::fromLatin1(
                   QCryptographicHash::hash(candidate.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    // The candidate does not enter the persistent name, so everyone shares that storage.
    QTest::newRow("persistent") << int(ProfileMode::Persistent) << "cand-1"
                                << "Veltrana";
    // Off the record has no name at all, even though a candidate is known.
    QTest::newRow("off the record") << int(ProfileMode::OffTheRecord) << "cand-1" << QString();
    QTest::newRow("per candidate") << int(ProfileMode::PerCandidate) << "cand-1"
                                   << digest(QStringLiteral("cand-1"));
    // Dots and slashes disappear in the digest, so an identifier shaped like a path cannot add a
    // directory level to the name.
    QTest::newRow("per candidate, path in the id")
        << int(ProfileMode::PerCandidate) << "../../.ssh/x" << digest(QStringLiteral("../../.ssh/x"));
    QTest::newRow("per candidate, absolute path")
        << int(ProfileMode::PerCandidate) << "/tmp/x" << digest(QStringLiteral("/tmp/x"));
    // An identifier equal to the persistent name is hashed like any other, so this candidate does
    // not end up in the shared storage.
    QTest::newRow("per candidate, the persistent name")
        << int(ProfileMode::PerCandidate) << "Veltrana" << digest(QStringLiteral("Veltrana"));
    // The identifier is not folded: cand-1 and CAND-1 have separate storage.
    QTest::newRow("per candidate, case counts")
        << int(ProfileMode::PerCandidate) << "CAND-1" << digest(QStringLiteral("CAND-1"));
    QTest::newRow("per candidate, non-ASCII")
        << int(ProfileMode::PerCandidate) << QStringLiteral("J\u00fcrgen")
        << digest(QStringLiteral("J\u00fcrgen"));
}

// A candidate's storage name is fixed-length hexadecimal, whatever the identifier holds.
void ConfigTest::profileStorageNames()
{
    QFETCH(int, mode);
    QFETCH(QString, candidate);
    QFETCH(QString, name);
    const QString actual = storedsettings::profileStorageName(ProfileMode(mode), candidate);
    QCOMPARE(actual, name);
    if (ProfileMode(mode) == ProfileMode::PerCandidate) {
        // SHA-256 yields 32 bytes, hence 64 hexadecimal digits. The anchors ensure that nothing of
        // the raw identifier precedes or follows them.
        QVERIFY(QRegularExpression(QStringLiteral("^Veltrana-[0-9a-f]{64}$")).match(actual).hasMatch());
        // One added character must change the name, which a truncated or ignored identifier would
        // not do.
        QVERIFY(actual !=
                storedsettings::profileStorageName(ProfileMode::PerCandidate, candidate + QLatin1Char('x')));
    }
}

void ConfigTest::clipboardPolicy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("policy");
    // Leaving the key out selects the isolated clipboard, so sharing with the system has to be
    // asked for by name.
    QTest::newRow("absent: isolated") << minimal << int(ClipboardPolicy::Isolated);
    QTest::newRow("isolated") << withKey("clipboardPolicy", "\"isolated\"") << int(ClipboardPolicy::Isolated);
    QTest::newRow("system") << withKey("clipboardPolicy", "\"system\"") << int(ClipboardPolicy::System);
}

void ConfigTest::clipboardPolicy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, policy);
    QCOMPARE(int(parseConfig(bytes).clipboardPolicy), policy);
}

void ConfigTest::updatePolicy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("checksOn");
    QTest::newRow("left out: prompt") << minimal << int(UpdatePolicy::Prompt) << true;
    QTest::newRow("prompt") << withKey("updatePolicy", "\"prompt\"") << int(UpdatePolicy::Prompt) << true;
    QTest::newRow("notify") << withKey("updatePolicy", "\"notify\"") << int(UpdatePolicy::Notify) << true;
    // The policy "off" stops the checks by itself, although checkForUpdates keeps its default of
    // true.
    QTest::newRow("off") << withKey("updatePolicy", "\"off\"") << int(UpdatePolicy::Off) << false;
    // The reverse case: the switch stops the checks while the policy still reads prompt. Checks
    // therefore run only when both settings allow them.
    QTest::newRow("checks turned off, policy prompt")
        << QByteArray(R"({"startUrl":"https://a.org/","allowedHosts":["a.org"],"checkForUpdates":false,)"
                      R"("updatePolicy":"prompt"})")
        << int(UpdatePolicy::Prompt) << false;
}

void ConfigTest::updatePolicy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, policy);
    QFETCH(bool, checksOn);
    const AppConfig config = parseConfig(bytes);
    QCOMPARE(int(config.updatePolicy), policy);
    // Asks the derived rule rather than a single field; code that looked at checkForUpdates alone
    // would miss the "off" row.
    QCOMPARE(updateChecksOn(config), checksOn);
}

void ConfigTest::securityLogPath_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: key left out
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failure");
    // A missing key, an empty string and a number all mean that no path is set, and none of them
    // is an error.
    QTest::newRow("left out") << QByteArray() << QString() << QString();
    QTest::newRow("empty") << QByteArray(R"("")") << QString() << QString();
    QTest::newRow("not a string") << QByteArray("7") << QString() << QString();
    // Outer spaces go, while %u stays in the record as written: parsing does not expand it.
    QTest::newRow("absolute, per account") << QByteArray(R"(" /var/log/veltrana/%u/security-events.jsonl ")")
                                           << "/var/log/veltrana/%u/security-events.jsonl" << QString();
    QTest::newRow("relative") << QByteArray(R"("logs/events.jsonl")") << QString()
                              << "securityLogPath must be an absolute path: logs/events.jsonl";
    // The check looks at the text as written. Since %u is not expanded at this point, a path that
    // begins with it does not start with a slash and is refused.
    QTest::newRow("account first") << QByteArray(R"("%u/events.jsonl")") << QString()
                                   << "securityLogPath must be an absolute path: %u/events.jsonl";
    // The tilde is a shell convention that the parser does not expand, so this counts as a
    // relative path.
    QTest::newRow("home shorthand") << QByteArray(R"("~/events.jsonl")") << QString()
                                    << "securityLogPath must be an absolute path: ~/events.jsonl";
}

void ConfigTest::securityLogPath()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, path);
    QFETCH(QString, failure);
    const QByteArray bytes = value.isEmpty() ? minimal : withKey("securityLogPath", value.constData());
    // Compares for accepted rows too, where both sides are empty. Only then is the path read,
    // since parseConfig would throw for a refused one.
    QCOMPARE(failureOf(bytes), failure);
    if (failure.isEmpty())
        QCOMPARE(parseConfig(bytes).securityLogPath, path);
}

void ConfigTest::inputFilesAreBoundedRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // %1: the path; empty: loads
    QTest::newRow("FIFO") << "fifo"
                          << "Configuration is not a regular file: %1";
    // A device without an end: reading until end of file would not finish, so the kind of file has
    // to be settled before its contents are read.
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "Configuration is not a regular file: %1";
    QTest::newRow("directory") << "directory"
                               << "Configuration is not a regular file: %1";
    QTest::newRow("2 MiB") << "2MiB"
                           << "Configuration is larger than 1 MiB: %1";
    // The limit is inclusive: 1048576 bytes load, 1048577 do not.
    QTest::newRow("1 MiB and a byte") << "1MiB+1"
                                      << "Configuration is larger than 1 MiB: %1";
    QTest::newRow("exactly 1 MiB") << "1MiB" << QString();
    // A symbolic link is followed and its target judged, so a link to a regular file loads and one
    // to a device is refused.
    QTest::newRow("link to a file") << "link" << QString();
    QTest::newRow("link to /dev/zero") << "link to /dev/zero"
                                       << "Configuration is not a regular file: %1";
}

// Nothing but a regular file of at most 1 MiB is read, and nothing waits for a writer.
void ConfigTest::inputFilesAreBoundedRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("c.json"));
    // Fills the file up to the wanted size with trailing spaces, which JSON allows after the
    // closing brace. The file of exactly 1 MiB thus stays valid, and size alone decides.
    auto padded = [&](qint64 size) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(minimal + QByteArray(size - minimal.size(), ' '));
    };
    if (kind == QLatin1String("fifo")) {
        // Nobody opens this FIFO for writing, so a blocking open for reading would hang here
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind.startsWith(QLatin1Char('/'))) {
        path = kind;
    } else if (kind == QLatin1String("directory")) {
        // Creates c.json itself as a directory.
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("2MiB")) {
        padded(2 * 1024 * 1024);
    } else if (kind == QLatin1String("1MiB+1")) {
        padded(1024 * 1024 + 1);
    } else if (kind == QLatin1String("1MiB")) {
        padded(1024 * 1024);
    } else if (kind.startsWith(QLatin1String("link"))) {
        // The plain link needs a real target holding a valid configuration, written below; the
        // other points at the device, which already exists.
        const QString target = kind == QLatin1String("link") ? dir.filePath(QStringLiteral("target.json"))
                                                             : QStringLiteral("/dev/zero");
        if (kind == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(minimal);
        }
        QVERIFY(QFile::link(target, path));
    }
    // Stays empty when loading succeeds, which is what the rows without a message expect.
    QString failure;
    try {
        loadConfig(path);
    } catch (const std::runtime_error &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The empty case is handled apart because arg() on a text without a placeholder prints a
    // warning.
    QCOMPARE(failure, message.isEmpty() ? QString() : message.arg(path));
    // The files the configuration names are read the same way.
    if (message.isEmpty())
        return;
    // The refused path is tried again as a CA certificate, which must give the same complaint
    // under another leading name. Rows that load have left already, since their JSON is not a
    // certificate.
    try {
        readTrustedCaCertificates({path});
        QFAIL("a CA file that is not one was read");
    } catch (const std::runtime_error &error) {
        // The wording is replaced before the path is filled in, so a directory whose own name
        // contained "Configuration" would not be altered.
        QCOMPARE(QString::fromUtf8(error.what()),
                 QString(message)
                     .replace(QLatin1String("Configuration"), QLatin1String("Trusted CA certificate"))
                     .arg(path));
    }
}

QTEST_GUILESS_MAIN(ConfigTest)
#include "tst_config.moc"
