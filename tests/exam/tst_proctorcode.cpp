/*
 * Tests how the proctor's code is hashed, parsed and matched, how the configuration accepts it,
 * how long wrong tries must wait and how a failed poll is described. A stored hash has four parts
 * joined by dollar signs: scheme, iteration count, salt and hash. hashCode() makes that text,
 * parse() turns it into a StoredHash or an error, and matches() checks a typed code against the
 * result. The configuration tests expect parse()'s error text again behind a prefix, so a changed
 * message affects both tables. The backoff tests pass the time in as a number, so they do not have
 * to sleep.
 */
#include "core/ConfigCheck.h"
#include "core/ConfigLoader.h"
#include "core/Pbkdf2.h"
#include "core/ProctorCode.h"
#include "exam/ExamStatus.h"
#include "exam/ProctorCodeBackoff.h"

#include <QtTest>

#include <stdexcept>

namespace {

// "s3cret" at 600000 rounds, as `veltrana --hash-proctor-code` printed it.
const QString knownHash = QStringLiteral(
    "pbkdf2-sha256$600000$yw/3nB5UZQ7Xn71HhZlwVQ==$lXoyWfIlsO7/3PSWE8ovHHPj8X6rWGAcHXwhfHZt1Mc=");

// Calls the key derivation directly, with a salt and iteration count of the test's choosing.
// hashCode() could not serve here, because it takes no salt from its caller. A failed derivation
// gives an empty array, which then fails the caller's comparison.
QByteArray derive(const QByteArray &code, const QByteArray &salt, int iterations)
{
    // The buffer gets its full size first, because deriveSha256() writes into it through a raw
    // pointer and is told that size.
    QByteArray out(proctorcode::hashBytes, '\0');
    if (!pbkdf2::deriveSha256(code.constData(), std::size_t(code.size()),
                              reinterpret_cast<const std::uint8_t *>(salt.constData()),
                              std::size_t(salt.size()), std::uint32_t(iterations),
                              reinterpret_cast<std::uint8_t *>(out.data()), std::size_t(out.size())))
        return QByteArray();
    return out;
}

// Builds the rest of the configuration so that it passes without errors, which leaves proctorCode
// as the one possible cause of a failure. Taking a QJsonValue lets a row supply a number in place
// of a string.
QByteArray configWith(const QJsonValue &proctorCode)
{
    QJsonObject object{{QStringLiteral("startUrl"), QStringLiteral("https://tracker.example.org/")},
                       {QStringLiteral("allowedHosts"), QJsonArray{QStringLiteral("example.org")}}};
    object.insert(QStringLiteral("proctorCode"), proctorCode);
    return QJsonDocument(object).toJson();
}

} // namespace

// The proctor's code as the configuration keeps it, and the wait between wrong tries.
class ProctorCodeTest : public QObject
{
    Q_OBJECT
private slots:
    void knownAnswers_data();
    void knownAnswers();
    void roundTrip();
    void wrongCodes_data();
    void wrongCodes();
    void malformed_data();
    void malformed();
    void iterationFloor_data();
    void iterationFloor();
    void saltIsFreshEachTime();
    void constantTimeEquality_data();
    void constantTimeEquality();
    void configuration_data();
    void configuration();
    void backoff_data();
    void backoff();
    void backoffTexts_data();
    void backoffTexts();
    void pollFailureReasons_data();
    void pollFailureReasons();
};

// The published PBKDF2-HMAC-SHA256 vectors, so the library is asked the right question.
void ProctorCodeTest::knownAnswers_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("1 round") << 1
                             << QByteArray(
                                    "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("4096 rounds") << 4096
                                 << QByteArray(
                                        "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

void ProctorCodeTest::knownAnswers()
{
    QFETCH(int, iterations);
    QFETCH(QByteArray, hex);
    QCOMPARE(derive("password", "salt", iterations).toHex(), hex);
}

void ProctorCodeTest::roundTrip()
{
    QString error;
    // A missing result becomes an empty string, so the next check can fail with the reason in
    // error.
    const QString hashed =
        proctorcode::hashCode("4711-proctor", proctorcode::defaultIterations, &error).value_or(QString());
    QVERIFY2(!hashed.isEmpty(), qPrintable(error));
    QVERIFY(hashed.startsWith(QLatin1String("pbkdf2-sha256$600000$")));
    QVERIFY(!hashed.contains(QLatin1String("4711")));
    const std::optional<proctorcode::StoredHash> stored = proctorcode::parse(hashed, &error);
    QVERIFY2(stored, qPrintable(error));
    QCOMPARE(stored->iterations, proctorcode::defaultIterations);
    QCOMPARE(stored->salt.size(), proctorcode::saltBytes);
    // Writing the parsed parts out again must give the same text, down to the base64 padding.
    QCOMPARE(proctorcode::format(*stored), hashed);
    QVERIFY(proctorcode::matches(*stored, "4711-proctor"));

    // Empty codes are never hashed and never match.
    QVERIFY(!proctorcode::hashCode(QByteArray(), proctorcode::defaultIterations, &error));
    QCOMPARE(error, QStringLiteral("The proctor code is empty."));
    QVERIFY(!proctorcode::matches(*stored, QByteArray()));
}

// Codes are compared byte for byte, so letter case, a trailing blank and a shortened code all
// count as differences.
void ProctorCodeTest::wrongCodes_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the code") << QByteArray("s3cret") << true;
    QTest::newRow("other case") << QByteArray("S3cret") << false;
    QTest::newRow("one more character") << QByteArray("s3cret ") << false;
    QTest::newRow("prefix") << QByteArray("s3cre") << false;
    // matches() does not trim its input, so a caller that reads a whole line has to take the line
    // end off first.
    QTest::newRow("line ending kept") << QByteArray("s3cret\n") << false;
}

void ProctorCodeTest::wrongCodes()
{
    QFETCH(QByteArray, code);
    // The error pointer may be null when the caller does not need the reason.
    const std::optional<proctorcode::StoredHash> stored = proctorcode::parse(knownHash, nullptr);
    QVERIFY(stored);
    QTEST(proctorcode::matches(*stored, code), "matches");
}

// The rows go through the text from left to right: the form, then the iteration count, the salt
// and the hash. Each message names the part that is wrong.
void ProctorCodeTest::malformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString salt = QStringLiteral("yw/3nB5UZQ7Xn71HhZlwVQ==");
    const QString hash = QStringLiteral("lXoyWfIlsO7/3PSWE8ovHHPj8X6rWGAcHXwhfHZt1Mc=");
    const QString form = QStringLiteral("it is not of the form pbkdf2-sha256$<iterations>$<salt>$<hash>");
    QTest::newRow("empty") << QString() << form;
    QTest::newRow("the code itself") << QStringLiteral("s3cret") << form;
    QTest::newRow("plain sha-256 hex")
        << QStringLiteral("5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8") << form;
    QTest::newRow("other scheme") << QStringLiteral("pbkdf2-sha1$600000$%1$%2").arg(salt, hash) << form;
    QTest::newRow("scheme in capitals")
        << QStringLiteral("PBKDF2-SHA256$600000$%1$%2").arg(salt, hash) << form;
    // With the salt left out there are three parts instead of four, so the form is refused before
    // the hash could be read as a salt.
    QTest::newRow("part missing") << QStringLiteral("pbkdf2-sha256$600000$%1").arg(hash) << form;
    QTest::newRow("part too many") << QStringLiteral("pbkdf2-sha256$600000$%1$%2$x").arg(salt, hash) << form;
    const QString rounds = QStringLiteral("its iteration count is not a whole number");
    QTest::newRow("rounds not a number")
        << QStringLiteral("pbkdf2-sha256$many$%1$%2").arg(salt, hash) << rounds;
    // QString::toInt() would accept a sign, a leading blank or a leading zero. Refusing these
    // leaves one way to write a given count.
    QTest::newRow("rounds with sign")
        << QStringLiteral("pbkdf2-sha256$+600000$%1$%2").arg(salt, hash) << rounds;
    QTest::newRow("rounds with blank")
        << QStringLiteral("pbkdf2-sha256$ 600000$%1$%2").arg(salt, hash) << rounds;
    QTest::newRow("rounds leading zero")
        << QStringLiteral("pbkdf2-sha256$0600000$%1$%2").arg(salt, hash) << rounds;
    // 99999999999 does not fit into 32 bits. It is reported as not being a whole number, while a
    // count that fits but is too high gets the message with the range.
    QTest::newRow("rounds overflow") << QStringLiteral("pbkdf2-sha256$99999999999$%1$%2").arg(salt, hash)
                                     << rounds;
    // The empty part between two dollar signs keeps its place, so the form is right and the count
    // is what fails.
    QTest::newRow("rounds empty") << QStringLiteral("pbkdf2-sha256$$%1$%2").arg(salt, hash) << rounds;
    // This is one more than the highest count allowed.
    QTest::newRow("rounds above the ceiling")
        << QStringLiteral("pbkdf2-sha256$10000001$%1$%2").arg(salt, hash)
        << QStringLiteral("its iteration count 10000001 is outside 100000 to 10000000");
    QTest::newRow("salt not base64") << QStringLiteral("pbkdf2-sha256$600000$not*base64$%1").arg(hash)
                                     << QStringLiteral("its salt is not base64");
    // Without its two padding signs the salt is refused, although the 22 characters left still
    // carry all 16 bytes.
    QTest::newRow("salt without padding")
        << QStringLiteral("pbkdf2-sha256$600000$yw/3nB5UZQ7Xn71HhZlwVQ$%1").arg(hash)
        << QStringLiteral("its salt is not base64");
    // AAAA is correct base64 but decodes to 3 bytes, fewer than the 8 required.
    QTest::newRow("salt too short") << QStringLiteral("pbkdf2-sha256$600000$AAAA$%1").arg(hash)
                                    << QStringLiteral("its salt is shorter than 8 bytes");
    // An empty salt is valid base64 for zero bytes, so it fails on length and not on encoding.
    QTest::newRow("salt empty") << QStringLiteral("pbkdf2-sha256$600000$$%1").arg(hash)
                                << QStringLiteral("its salt is shorter than 8 bytes");
    const QString hashBytes = QStringLiteral("its hash is not 32 bytes of base64");
    // The first 20 characters are valid base64 for 15 bytes, so it is the length that gives this
    // hash away.
    QTest::newRow("hash truncated") << QStringLiteral("pbkdf2-sha256$600000$%1$%2").arg(salt, hash.left(20))
                                    << hashBytes;
    // 33 bytes encode to 44 characters, just as many as 32 bytes with their padding. The length
    // therefore has to be checked after decoding, not on the text.
    QTest::newRow("hash too long") << QStringLiteral("pbkdf2-sha256$600000$%1$%2")
                                          .arg(salt, QString::fromLatin1(QByteArray(33, 'x').toBase64()))
                                   << hashBytes;
    // The 64 hex digits all belong to the base64 alphabet and decode to 48 bytes, so this too is
    // caught by length alone.
    QTest::newRow("hash hex") << QStringLiteral("pbkdf2-sha256$600000$%1$%2")
                                     .arg(salt,
                                          QStringLiteral("95"
                                                         "7a3259f225b0eeffdcf49613ca2f1c73e3f17eab58601c"
                                                         "1d7c217c766dd4c7"))
                              << hashBytes;
}

void ProctorCodeTest::malformed()
{
    QFETCH(QString, text);
    QString error;
    QVERIFY(!proctorcode::parse(text, &error));
    QTEST(error, "error");
}

// 99999 and 100000 lie on either side of the floor, which itself is accepted.
void ProctorCodeTest::iterationFloor_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one round") << 1 << false;
    QTest::newRow("just below the floor") << 99999 << false;
    QTest::newRow("the floor") << 100000 << true;
}

// A stored hash below the floor is refused even when it is right for the code.
void ProctorCodeTest::iterationFloor()
{
    QFETCH(int, iterations);
    QFETCH(bool, accepted);
    // Sixteen bytes are above the minimum for a salt, and the hash is derived with the same salt
    // and count. The iteration count is thus the one thing parse() can object to.
    const QByteArray salt("0123456789abcdef");
    // The first arg() fills %1 with the count, and the second fills %2 and %3 together.
    const QString text = QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                             .arg(iterations)
                             .arg(QString::fromLatin1(salt.toBase64()),
                                  QString::fromLatin1(derive("s3cret", salt, iterations).toBase64()));
    QString error;
    const std::optional<proctorcode::StoredHash> stored = proctorcode::parse(text, &error);
    QCOMPARE(bool(stored), accepted);
    if (accepted)
        QVERIFY(proctorcode::matches(*stored, "s3cret"));
    else
        QCOMPARE(error,
                 QStringLiteral("its iteration count %1 is outside 100000 to 10000000").arg(iterations));
}

// The same code must give two different texts, because each call draws a new salt. Both still
// match, since the salt is stored along with the hash. The lowest allowed count keeps the four
// derivations short.
void ProctorCodeTest::saltIsFreshEachTime()
{
    const QString first =
        proctorcode::hashCode("same", proctorcode::minIterations, nullptr).value_or(QString());
    const QString second =
        proctorcode::hashCode("same", proctorcode::minIterations, nullptr).value_or(QString());
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
    QVERIFY(proctorcode::matches(*proctorcode::parse(first, nullptr), "same"));
    QVERIFY(proctorcode::matches(*proctorcode::parse(second, nullptr), "same"));
}

// The rows check the result of the comparison, not its timing. A difference in the first byte, in
// the last byte or in length must be found, and two empty arrays are equal.
void ProctorCodeTest::constantTimeEquality_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << QByteArray("abcd") << QByteArray("abcd") << true;
    QTest::newRow("last byte") << QByteArray("abcd") << QByteArray("abce") << false;
    QTest::newRow("first byte") << QByteArray("abcd") << QByteArray("bbcd") << false;
    QTest::newRow("lengths differ") << QByteArray("abc") << QByteArray("abcd") << false;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
}

void ProctorCodeTest::constantTimeEquality()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QTEST(proctorcode::equalInConstantTime(a, b), "equal");
}

// The failure column serves twice: as the text of the exception from parseConfig() and as the text
// of the finding from the operator's check. An empty one means that the value is accepted.
void ProctorCodeTest::configuration_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a hash") << QJsonValue(knownHash) << knownHash << QString();
    // An empty string is valid and leaves the configuration without a proctor code.
    QTest::newRow("empty: no code") << QJsonValue(QString()) << QString() << QString();
    QTest::newRow("the code in clear")
        << QJsonValue(QStringLiteral("s3cret")) << QString()
        << QStringLiteral("proctorCode is not a hash from --hash-proctor-code: it is not of the form "
                          "pbkdf2-sha256$<iterations>$<salt>$<hash>");
    // A number is refused because of its type and is not converted to text.
    QTest::newRow("a number") << QJsonValue(1234) << QString()
                              << QStringLiteral("proctorCode is not a hash from --hash-proctor-code: it is "
                                                "not a string");
    // The copy is needed because replace() changes the string in place and knownHash is constant.
    // Only the count changes, so the text keeps the right form and fails on the range.
    QTest::newRow("too few rounds")
        << QJsonValue(QString(knownHash).replace(QLatin1String("$600000$"), QLatin1String("$1000$")))
        << QString()
        << QStringLiteral("proctorCode is not a hash from --hash-proctor-code: its iteration count 1000 is "
                          "outside 100000 to 10000000");
}

// A malformed value stops the program and the operator's check alike; a good one is kept as given.
void ProctorCodeTest::configuration()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, stored);
    QFETCH(QString, failure);
    const QByteArray bytes = configWith(value);
    QString thrown;
    try {
        // For a bad value parseConfig() throws and this comparison is skipped. If it returned
        // instead, thrown would stay empty and the comparison after the block would fail.
        QCOMPARE(parseConfig(bytes).proctorCode, stored);
    } catch (const std::runtime_error &error) {
        thrown = QString::fromUtf8(error.what());
    }
    QCOMPARE(thrown, failure);
    const QList<configcheck::Finding> findings = configcheck::checkBytes(bytes);
    // For an accepted value this looks for an error with an empty text, which must not be there.
    const bool reported = findings.contains(configcheck::Finding{configcheck::Severity::Error, failure});
    QCOMPARE(reported, !failure.isEmpty());
    // Exit code 1 must go together with a failure, in both directions.
    QCOMPARE(configcheck::exitCode(findings) == 1, !failure.isEmpty());
}

// The wait after n failures is 1000 ms times 2 to the power n - 1. The ninth gives 256000 ms; the
// tenth would give 512000 ms and is cut to 300000 ms.
void ProctorCodeTest::backoff_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("waitMs");
    QTest::newRow("none") << 0 << qint64(0);
    QTest::newRow("first") << 1 << qint64(1000);
    QTest::newRow("second doubles") << 2 << qint64(2000);
    QTest::newRow("third") << 3 << qint64(4000);
    QTest::newRow("ninth") << 9 << qint64(256000);
    QTest::newRow("tenth capped") << 10 << qint64(300000);
    // Doubling 999 times would overflow 64 bits, so the cap has to hold without the full product
    // being computed.
    QTest::newRow("far past the cap") << 1000 << qint64(300000);
}

// Each failure doubles the wait, measured from that failure.
void ProctorCodeTest::backoff()
{
    QFETCH(int, failures);
    QFETCH(qint64, waitMs);
    QCOMPARE(ProctorCodeBackoff::waitAfter(failures), waitMs);
    ProctorCodeBackoff backoff;
    qint64 now = 5000;
    for (int i = 0; i < failures; ++i) {
        // Each failure comes exactly when the previous wait has run out. With three failures they
        // fall at 5000, 6000 and 8000, and the last one starts a wait of 4000 ms.
        now += backoff.remainingMs(now);
        QCOMPARE(backoff.recordFailure(now), ProctorCodeBackoff::waitAfter(i + 1));
    }
    QCOMPARE(backoff.failures(), failures);
    QCOMPARE(backoff.remainingMs(now), waitMs);
    // One millisecond before the end, 1 ms is left. Without failures there is no wait, and the
    // result is 0 rather than a negative number.
    QCOMPARE(backoff.remainingMs(now + waitMs - 1), qint64(waitMs > 0 ? 1 : 0));
    QCOMPARE(backoff.remainingMs(now + waitMs), qint64(0));

    // A restarted session takes the count back and waits the whole wait again.
    ProctorCodeBackoff resumed;
    // The second argument is the current time, from which the whole wait is counted. Restarting
    // the session therefore does not shorten it.
    resumed.resume(failures, 100);
    QCOMPARE(resumed.failures(), failures);
    QCOMPARE(resumed.remainingMs(100), waitMs);
    // The next failure goes on from the restored count. After three earlier failures it brings
    // 8000 ms, not 1000 ms.
    QCOMPARE(resumed.recordFailure(100 + waitMs), ProctorCodeBackoff::waitAfter(failures + 1));
}

// Seconds are rounded up, so 1001 ms reads as 2 s and 1 ms as 1 s. A wait that is still running is
// thus not shown as 0 s.
void ProctorCodeTest::backoffTexts_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("remainingMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("no failure") << 0 << qint64(0) << QString();
    QTest::newRow("first wait") << 1 << qint64(1000) << QStringLiteral("Wrong code. Next try in 1 s.");
    QTest::newRow("rounded up") << 2 << qint64(1001)
                                << QStringLiteral("Wrong code (2 tries). Next try in 2 s.");
    QTest::newRow("last moment") << 3 << qint64(1)
                                 << QStringLiteral("Wrong code (3 tries). Next try in 1 s.");
    // At 0 ms the text changes to the invitation to try again but keeps the number of tries.
    QTest::newRow("over") << 3 << qint64(0) << QStringLiteral("Wrong code (3 tries). You can try again.");
}

void ProctorCodeTest::backoffTexts()
{
    QFETCH(int, failures);
    QFETCH(qint64, remainingMs);
    QTEST(ProctorCodeBackoff::statusText(failures, remainingMs), "text");
}

// An HTTP status, where there is one, decides the reason; otherwise it depends on the network
// error and its text.
void ProctorCodeTest::pollFailureReasons_data()
{
    // The network error travels as a plain int, which needs no registration as a column type, and
    // is cast back in the test.
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("reason");
    // Qt's error text contains the full address with its key parameter. The expected reasons for
    // these rows hold the status alone, so the key stays out of them.
    const QString address = QStringLiteral("Error transferring https://t.example/actions/exam-status?key=x - "
                                           "server replied: Internal Server Error");
    QTest::newRow("server error: the status, not the address")
        << int(QNetworkReply::InternalServerError) << 500 << address << QStringLiteral("HTTP 500");
    QTest::newRow("refused token") << int(QNetworkReply::AuthenticationRequiredError) << 401 << address
                                   << QStringLiteral("HTTP 401");
    // A cancelled request can have different causes behind the same error code. The transfer
    // timeout and the program's own deadline share one reason.
    QTest::newRow("transfer timeout")
        << int(QNetworkReply::OperationCanceledError) << 0 << QStringLiteral("Operation canceled")
        << QStringLiteral("timeout: no complete answer in time");
    QTest::newRow("deadline") << int(QNetworkReply::OperationCanceledError) << 0
                              << QStringLiteral("No complete answer within 8000 ms")
                              << QStringLiteral("timeout: no complete answer in time");
    // The size limit also ends in a cancelled request, so it can be told from a timeout only by
    // its text, which is passed on unchanged.
    QTest::newRow("size cap") << int(QNetworkReply::OperationCanceledError) << 0
                              << QStringLiteral("The answer is larger than 8388608 bytes")
                              << QStringLiteral("The answer is larger than 8388608 bytes");
    QTest::newRow("tls") << int(QNetworkReply::SslHandshakeFailedError) << 0
                         << QStringLiteral("SSL handshake failed")
                         << QStringLiteral("TLS error: SSL handshake failed");
    QTest::newRow("refused connection")
        << int(QNetworkReply::ConnectionRefusedError) << 0 << QStringLiteral("Connection refused")
        << QStringLiteral("network error: Connection refused");
}

void ProctorCodeTest::pollFailureReasons()
{
    QFETCH(int, error);
    QFETCH(int, httpStatus);
    QFETCH(QString, errorText);
    QTEST(examstatus::pollFailureReason(QNetworkReply::NetworkError(error), httpStatus, errorText), "reason");
}

QTEST_GUILESS_MAIN(ProctorCodeTest)
#include "tst_proctorcode.moc"
