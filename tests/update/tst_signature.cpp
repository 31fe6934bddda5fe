// The update description's signature: the DER and PEM rules shared with the CNG backend, the
// libcrypto verification on committed vectors and on a key pair the openssl command makes now, and
// the startup reading of the key file.
#include "SignatureVectors.h"
#include "update/SignatureDer.h"
#include "update/SignatureKey.h"
#include "update/UpdateChecker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// Turns the hex text of the vectors and the inline DER rows into raw bytes.
QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Runs one whole verification from PEM text to verdict. A key that does not load gives false just
// as a bad signature does, so a false result alone does not say which step refused.
bool verifies(const QByteArray &pem, const QByteArray &message, const QByteArray &der)
{
    UpdateSignatureKey key;
    if (!key.load(pem.toStdString()))
        return false;
    return key.verify(message.constData(), std::size_t(message.size()),
                      reinterpret_cast<const std::uint8_t *>(der.constData()), std::size_t(der.size()));
}

// Runs the openssl command with `input` on its standard input and returns what it printed. An
// empty array stands for a failed run, and also for a run that printed nothing, such as one that
// writes its result with -out.
QByteArray openssl(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.write(input);
    // Commands that read a key from standard input wait for its end, so the channel has to be
    // closed before waiting for them to finish.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

} // namespace

class SignatureTest : public QObject
{
    Q_OBJECT
private slots:
    void derToRaw_data();
    void derToRaw();
    void base64_data();
    void base64();
    void publicKeyPem_data();
    void publicKeyPem();
    void committedVectors_data();
    void committedVectors();
    void freshKeyPair();
    void readKeyAtStartup_data();
    void readKeyAtStartup();
};

void SignatureTest::derToRaw_data()
{
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QByteArray>("raw"); // empty: refused

    const QByteArray plain = fromHex(vectors::signaturePlain);
    // Two bytes of sequence header and two of integer header put r at offset 4. It ends at 36, the
    // header of s takes 36 and 37, and s starts at 38.
    QTest::newRow("32-byte r and s") << plain << plain.mid(4, 32) + plain.mid(38, 32);
    const QByteArray longR = fromHex(vectors::signatureLongR);
    // Both integers are 33 bytes long here because a zero keeps their top bit from reading as a
    // sign. r proper starts at 5, and after its end at 37 come two header bytes and the zero of s,
    // so s proper starts at 40.
    QTest::newRow("r and s with a leading zero") << longR << longR.mid(5, 32) + longR.mid(40, 32);
    const QByteArray shortR = fromHex(vectors::signatureShortR);
    // r has 31 bytes, so the raw form gets a zero in front to keep its half 32 bytes wide. The r
    // bytes end at 35, the header of s takes 35 and 36, its leading zero is at 37, and s proper
    // starts at 38.
    QTest::newRow("31-byte r padded") << shortR << QByteArray(1, 0) + shortR.mid(4, 31) + shortR.mid(38, 32);
    // r is 1 and s is 2, each one byte in DER and each padded on the left with 31 zeros.
    QTest::newRow("small integers") << fromHex("3006020101020102")
                                    << QByteArray(31, 0) + QByteArray(1, 1) + QByteArray(31, 0) +
                                           QByteArray(1, 2);

    // From here on the rows are refusals, marked by an empty raw column.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Tag 31 is a set; the contents are otherwise those of the accepted small integers.
    QTest::newRow("not a sequence") << fromHex("3106020101020102") << QByteArray();
    // The header promises 7 bytes but 6 follow.
    QTest::newRow("sequence length too long") << fromHex("3007020101020102") << QByteArray();
    // The sequence is complete after its 6 bytes, and one more byte follows it.
    QTest::newRow("trailing byte") << fromHex("300602010102010200") << QByteArray();
    // The outer length of 7 covers the extra byte, so the leftover shows up only after s has been
    // read.
    QTest::newRow("trailing byte inside") << fromHex("300702010102010200") << QByteArray();
    // 81 has its top bit set, which DER reads as a negative number.
    QTest::newRow("negative r") << fromHex("3006020181020102") << QByteArray();
    // The zero in front of 01 guards no sign bit, so this is not the shortest form DER requires.
    QTest::newRow("needless leading zero") << fromHex("300702020001020102") << QByteArray();
    QTest::newRow("zero-length integer") << fromHex("30050200020102") << QByteArray();
    // r claims 5 bytes while 4 are left in the sequence.
    QTest::newRow("integer past the end") << fromHex("3006020501020102") << QByteArray();
    QTest::newRow("third integer") << fromHex("3009020101020102020103") << QByteArray();
    // Hex 21 is 33 bytes: 01 and then 32 times 11. The first byte is not a zero that could be
    // dropped, so the number cannot fit in 32 bytes.
    QTest::newRow("33 significant bytes")
        << fromHex("3026022101" + QByteArray(64, '1') + "020102") << QByteArray();
    // 81 06 spells the length 6 in the long form, though DER wants the single byte 06.
    QTest::newRow("long form for a short length") << fromHex("308106020101020102") << QByteArray();
    QTest::newRow("bit string instead of integer") << fromHex("3006030101020102") << QByteArray();
}

// Checks the verdict first and the output bytes only after an acceptance; comparing as hex keeps a
// mismatch readable.
void SignatureTest::derToRaw()
{
    QFETCH(QByteArray, der);
    QFETCH(QByteArray, raw);
    ecdsa::RawSignature out{};
    const bool ok = ecdsa::derToRaw(reinterpret_cast<const std::uint8_t *>(der.constData()),
                                    std::size_t(der.size()), &out);
    QCOMPARE(ok, !raw.isEmpty());
    if (ok)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size())).toHex(),
                 raw.toHex());
}

void SignatureTest::base64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // One to four bytes cover two pads, one pad, none, and a full group followed by two pads. The
    // row names come from the sizes, so a new entry needs a size of its own.
    for (const QByteArray &bytes : {QByteArray("a"), QByteArray("ab"), QByteArray("abc"), QByteArray("abcd"),
                                    fromHex(vectors::signatureLongR)}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(bytes.size()))) << bytes.toBase64() << true;
    }
    // Breaks between groups and after the last one are skipped; the text decodes to abcdef.
    QTest::newRow("line breaks") << QByteArray("YWJj\nZGVm\r\n") << true;
    QTest::newRow("missing padding") << QByteArray("YQ") << false;
    QTest::newRow("padding inside") << QByteArray("YQ==YWJj") << false;
    // In the standard alphabet the same bytes are written +/8=.
    QTest::newRow("url alphabet") << QByteArray("-_8=") << false;
    // R is 17, binary 010001. Its first two bits finish the byte for a, and the four left over
    // must be zero, as they are in YQ==.
    QTest::newRow("unused bits set") << QByteArray("YR==") << false;
    // One character carries 6 bits, too few for a byte.
    QTest::newRow("three pads") << QByteArray("Y===") << false;
}

// Qt's own decoder gives the expected bytes. It skips line breaks too, so it fits the row that has
// them.
void SignatureTest::base64()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    std::vector<std::uint8_t> bytes;
    QCOMPARE(ecdsa::base64Decode(text.toStdString(), &bytes), valid);
    if (valid)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
                 QByteArray::fromBase64(text));
}

void SignatureTest::publicKeyPem_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<bool>("p256");
    QTest::newRow("key A") << QByteArray(vectors::keyA) << true;
    QTest::newRow("key B, CRLF") << QByteArray(vectors::keyB).replace("\n", "\r\n") << true;
    // The inner call prints a private key, and the outer one reads it from standard input and
    // prints the public half.
    QTest::newRow("P-384") << openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")},
                                      openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                               QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                                               QStringLiteral("ec_paramgen_curve:P-384")}))
                           << false;
    QTest::newRow("RSA") << openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")},
                                    openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                             QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                                             QStringLiteral("rsa_keygen_bits:1024")}))
                         << false;
    QTest::newRow("body cut short") << QByteArray(vectors::keyA).replace("Ix1mA==", "") << false;
    // 27 characters are the BEGIN line and its newline, so the text starts right at the base64
    // body.
    QTest::newRow("no armour") << QByteArray(vectors::keyA).mid(27, 130) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void SignatureTest::publicKeyPem()
{
    QFETCH(QByteArray, pem);
    QFETCH(bool, p256);
    ecdsa::PublicPoint point{};
    // The CNG backend's own parser and libcrypto agree on what is a P-256 key.
    QCOMPARE(ecdsa::p256PointFromPem(pem.toStdString(), &point), p256);
    UpdateSignatureKey key;
    QCOMPARE(key.load(pem.toStdString()), p256);
    QCOMPARE(key.isLoaded(), p256);
}

void SignatureTest::committedVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("valid");
    const QByteArray a(vectors::keyA);
    const QByteArray b(vectors::keyB);
    const QByteArray message(vectors::message);
    QTest::newRow("plain") << a << message << fromHex(vectors::signaturePlain) << true;
    QTest::newRow("long r") << a << message << fromHex(vectors::signatureLongR) << true;
    QTest::newRow("short r") << a << message << fromHex(vectors::signatureShortR) << true;
    // The key and the signature are good in this row; only the message differs from the signed
    // one.
    QTest::newRow("tampered message")
        << a << QByteArray(vectors::tampered) << fromHex(vectors::signaturePlain) << false;
    // The signature covers the exact bytes, so even a space that means nothing in JSON breaks it.
    QTest::newRow("message with a space more")
        << a << message + ' ' << fromHex(vectors::signaturePlain) << false;
    QTest::newRow("wrong key") << b << message << fromHex(vectors::signaturePlain) << false;
    // Offset 10 lies inside r, so the DER stays well formed and the refusal has to come from the
    // signature check itself.
    QTest::newRow("signature bit flipped")
        << a << message << fromHex(vectors::signaturePlain).replace(10, 1, "\x01") << false;
    QTest::newRow("garbage signature") << a << message << QByteArray("not a signature") << false;
    QTest::newRow("empty signature") << a << message << QByteArray() << false;
    // The same r and s with a needless zero in front: libcrypto would take it, CNG's path refuses it.
    QByteArray padded = fromHex(vectors::signaturePlain);
    // The header 30 44 02 20 becomes 30 45 02 21 00: both lengths grow by one to cover the added
    // zero, so only the needless zero is wrong.
    padded.replace(0, 4, fromHex("3045022100"));
    QTest::newRow("non-canonical DER") << a << message << padded << false;
}

void SignatureTest::committedVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    QFETCH(bool, valid);
    QCOMPARE(verifies(key, message, signature), valid);
}

void SignatureTest::freshKeyPair()
{
    QTemporaryDir dir;
    const QString privateKey = dir.filePath(QStringLiteral("k.pem"));
    const QString data = dir.filePath(QStringLiteral("m.json"));
    // Shows that the command runs and knows the curve before the test relies on it; the key
    // printed here is thrown away.
    QVERIFY(!openssl({QStringLiteral("ecparam"), QStringLiteral("-name"), QStringLiteral("prime256v1"),
                      QStringLiteral("-genkey"), QStringLiteral("-noout")})
                 .isEmpty());
    openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
             privateKey});
    // The key generation above writes to a file and prints nothing, so a failure there shows here
    // as an empty public key.
    const QByteArray pem =
        openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout")});
    QVERIFY(!pem.isEmpty());
    const QByteArray message = R"({"version":"9.9.9","url":"https://localhost/x","sha256":"ab","notes":"n"})";
    QFile file(data);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(message);
    // Closing flushes the message to disk before the command reads it for signing.
    file.close();
    // ECDSA normally draws a fresh random number for each signature, so repeated runs give
    // different r and s and, by chance, different DER lengths.
    for (int i = 0; i < 8; ++i) {
        const QByteArray der = openssl(
            {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), privateKey, data});
        QVERIFY(!der.isEmpty());
        QVERIFY(verifies(pem, message, der));
        QVERIFY(!verifies(pem, message + '\n', der));
        QVERIFY(!verifies(QByteArray(vectors::keyA), message, der));
    }
}

void SignatureTest::readKeyAtStartup_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: no file
    QTest::addColumn<QString>("error");       // empty: accepted
    QTest::newRow("P-256 key") << QByteArray(vectors::keyA) << QString();
    // QByteArray() is null and means no file, while QByteArray("") in the next row is empty but
    // not null and makes an empty file.
    QTest::newRow("missing file") << QByteArray() << "Cannot read update signing key: %1";
    QTest::newRow("empty file") << QByteArray("")
                                << "Update signing key is not an ECDSA P-256 public key in PEM form: %1";
    QTest::newRow("a certificate, not a key")
        << QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")
        << "Update signing key is not an ECDSA P-256 public key in PEM form: %1";
}

void SignatureTest::readKeyAtStartup()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // The space in the name shows that the path reaches the file and the error text whole.
    const QString path = dir.filePath(QStringLiteral("update key.pem"));
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // A refused key arrives as an exception. Without one the row must expect no error, so a bad
    // file that is accepted fails at the check after the load.
    try {
        const std::shared_ptr<const UpdateSignatureKey> key = loadUpdateSigningKey(path);
        QVERIFY2(error.isEmpty(), "no error");
        QVERIFY(key && key->isLoaded());
    } catch (const std::runtime_error &thrown) {
        QCOMPARE(QString::fromUtf8(thrown.what()), error.arg(path));
    }
}

QTEST_GUILESS_MAIN(SignatureTest)
#include "tst_signature.moc"
