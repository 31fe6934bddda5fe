#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The proctor's code as the configuration holds it: never the code, only a salted, slow hash in a
// self-describing string, "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>". The
// candidate can read the file, so the hash has to make an offline search over short codes slow.
namespace proctorcode {

inline constexpr char scheme[] = "pbkdf2-sha256";
inline constexpr int defaultIterations = 600000;
// Fewer rounds than this would make a short code cheap to find from the file.
inline constexpr int minIterations = 100000;
// More than this would freeze a check for minutes; no real setting needs it.
inline constexpr int maxIterations = 10000000;
inline constexpr int saltBytes = 16;
inline constexpr int minSaltBytes = 8;
inline constexpr int hashBytes = 32;

struct StoredHash
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// Nothing, and `error` saying what is wrong, for a string of another form.
std::optional<StoredHash> parse(const QString &text, QString *error);
QString format(const StoredHash &stored);

// The string for `code` with a fresh random salt; nothing, with `error`, for an empty code or when
// the crypto library fails.
std::optional<QString> hashCode(const QByteArray &code, int iterations, QString *error);

// True when `code` gives the stored hash; compared in constant time. Slow by design (the stored
// number of rounds).
bool matches(const StoredHash &stored, const QByteArray &code);

// Same length required; the time taken depends on the length only.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b);

} // namespace proctorcode
