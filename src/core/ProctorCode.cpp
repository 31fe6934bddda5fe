/*
 * Turns a code into a salted PBKDF2 string and checks a code against one. hashCode draws a salt,
 * derives the hash and formats the string; parse takes such a string apart again, and matches
 * repeats the derivation with the parsed salt and iteration count. No state is kept between calls,
 * and failures come back as empty optionals or false.
 */
#include "core/ProctorCode.h"

#include "core/Pbkdf2.h"

#include <QStringList>

namespace proctorcode {

namespace {

std::optional<QByteArray> decodeBase64(const QString &text)
{
    // "YQ" may decode to the single byte "a", but that encodes back to "YQ==", so the unpadded
    // text is refused. Empty text passes here; the size checks in parse turn it away.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A round trip rules out stray characters and padding the decoder would let through.
    if (!decoded || decoded.decoded.toBase64() != text.toLatin1())
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QByteArray> derive(const QByteArray &code, const QByteArray &salt, int iterations)
{
    // Sized beforehand, because the derivation fills exactly out.size() bytes.
    QByteArray out(hashBytes, '\0');
    if (!pbkdf2::deriveSha256(code.constData(), std::size_t(code.size()),
                              reinterpret_cast<const std::uint8_t *>(salt.constData()),
                              std::size_t(salt.size()), std::uint32_t(iterations),
                              reinterpret_cast<std::uint8_t *>(out.data()), std::size_t(out.size())))
        return std::nullopt;
    return out;
}

// Lets parse set the message and return nothing in one statement; a null `error` is allowed.
std::optional<StoredHash> fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

std::optional<StoredHash> parse(const QString &text, QString *error)
{
    // Base64 has no "$", so the separator cannot occur inside a part. Empty parts are kept: a
    // trailing "$" makes five and is refused.
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String(scheme))
        return fail(
            error,
            QStringLiteral("it is not of the form %1$<iterations>$<salt>$<hash>").arg(QLatin1String(scheme)));
    StoredHash stored;
    bool isNumber = false;
    const QString &rounds = parts.at(1);
    // For example, "+100000" converts to 100000 but has seven characters against the number's six,
    // so it is refused below.
    stored.iterations = rounds.toInt(&isNumber);
    // Digits only: no sign, blanks or leading zeros to make two strings of one hash.
    if (!isNumber || rounds.isEmpty() || rounds.startsWith(QLatin1Char('0')) ||
        rounds.size() != QString::number(stored.iterations).size())
        return fail(error, QStringLiteral("its iteration count is not a whole number"));
    // Checked here so that matches never starts a derivation with a count outside the limits.
    if (stored.iterations < minIterations || stored.iterations > maxIterations)
        return fail(error, QStringLiteral("its iteration count %1 is outside %2 to %3")
                               .arg(stored.iterations)
                               .arg(minIterations)
                               .arg(maxIterations));
    const std::optional<QByteArray> salt = decodeBase64(parts.at(2));
    if (!salt)
        return fail(error, QStringLiteral("its salt is not base64"));
    if (salt->size() < minSaltBytes)
        return fail(error, QStringLiteral("its salt is shorter than %1 bytes").arg(minSaltBytes));
    const std::optional<QByteArray> hash = decodeBase64(parts.at(3));
    if (!hash || hash->size() != hashBytes)
        return fail(error, QStringLiteral("its hash is not %1 bytes of base64").arg(hashBytes));
    stored.salt = *salt;
    stored.hash = *hash;
    return stored;
}

QString format(const StoredHash &stored)
{
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(scheme))
        .arg(stored.iterations)
        .arg(QString::fromLatin1(stored.salt.toBase64()), QString::fromLatin1(stored.hash.toBase64()));
}

std::optional<QString> hashCode(const QByteArray &code, int iterations, QString *error)
{
    if (code.isEmpty()) {
        if (error)
            *error = QStringLiteral("The proctor code is empty.");
        return std::nullopt;
    }
    StoredHash stored;
    stored.iterations = iterations;
    stored.salt = QByteArray(saltBytes, '\0');
    std::optional<QByteArray> hash;
    // `hash` stays empty when either the salt or the derivation fails, so the one check below
    // covers both.
    if (pbkdf2::randomBytes(reinterpret_cast<std::uint8_t *>(stored.salt.data()), std::size_t(saltBytes)))
        hash = derive(code, stored.salt, iterations);
    if (!hash) {
        if (error)
            *error = QStringLiteral("The crypto library could not hash the code.");
        return std::nullopt;
    }
    stored.hash = *hash;
    return format(stored);
}

bool matches(const StoredHash &stored, const QByteArray &code)
{
    if (code.isEmpty())
        return false;
    // The stored count is used, not the default, so strings made with another count still match.
    const std::optional<QByteArray> hash = derive(code, stored.salt, stored.iterations);
    // A failed derivation counts as no match.
    return hash && equalInConstantTime(*hash, stored.hash);
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differing bits are gathered without an early exit: 0x41 against 0x43 leaves 0x02 set,
    // whatever bytes follow.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace proctorcode
