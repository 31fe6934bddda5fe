// The installer digest: published vectors, and agreement with Qt's hash for data fed in any pieces.
#include "update/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Takes the result out of the hash, so it can be called usefully once per object. The word
// "failed" can never equal a digest of 64 hex digits, so a failure shows up in the comparison.
QByteArray hexOf(Sha256 &hash)
{
    Sha256::Digest digest{};
    if (!hash.result(&digest))
        return QByteArrayLiteral("failed");
    return QByteArray(reinterpret_cast<const char *>(digest.data()), int(digest.size())).toHex();
}

} // namespace

class Sha256Test : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data();
    void vectors();
    void anyChunkingAgreesWithQt_data();
    void anyChunkingAgreesWithQt();
    void resultOnlyOnce();
};

void Sha256Test::vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes no longer leave room in a 64-byte block for the marker byte and the 8-byte
    // length, so the padding spills into a second block.
    QTest::newRow("448 bits") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << QByteArray(
                                     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
    QTest::newRow("million a") << QByteArray(1000000, 'a')
                               << QByteArray(
                                      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void Sha256Test::vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    Sha256 hash;
    hash.addData(input.constData(), std::size_t(input.size()));
    QCOMPARE(hexOf(hash), digest);
}

void Sha256Test::anyChunkingAgreesWithQt_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunk");
    QTest::newRow("one byte at a time") << 4099 << 1;
    // Pieces of 63 bytes shift against the 64-byte blocks with each call; 70000 bytes make 1111 of
    // them and a last one of 7.
    QTest::newRow("block boundary minus one") << 70000 << 63;
    QTest::newRow("network-sized pieces") << 3 * 1024 * 1024 + 17 << 16384;
    QTest::newRow("one piece") << 1024 * 1024 << 1024 * 1024;
}

void Sha256Test::anyChunkingAgreesWithQt()
{
    QFETCH(int, size);
    QFETCH(int, chunk);
    QByteArray data(size, Qt::Uninitialized);
    // Seeding from the row's own numbers gives the same bytes on each run, so a failure can be
    // repeated.
    QRandomGenerator generator(quint32(size) ^ quint32(chunk));
    for (char &c : data)
        c = char(generator.bounded(256));
    Sha256 hash;
    // qMin shortens the last piece to what is left: 3145745 bytes in pieces of 16384 make 192 full
    // ones and one of 17.
    for (int offset = 0; offset < size; offset += chunk)
        hash.addData(data.constData() + offset, std::size_t(qMin(chunk, size - offset)));
    QCOMPARE(hexOf(hash), QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A spent hash must not hand out a second, different digest.
void Sha256Test::resultOnlyOnce()
{
    Sha256 hash;
    hash.addData("abc", 3);
    Sha256::Digest first{};
    QVERIFY(hash.result(&first));
    Sha256::Digest second{};
    QVERIFY(!hash.result(&second));
}

QTEST_GUILESS_MAIN(Sha256Test)
#include "tst_sha256.moc"
