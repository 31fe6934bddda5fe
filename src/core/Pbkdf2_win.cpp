/*
 * Backs the pbkdf2 functions with Windows CNG, turning each NTSTATUS into a bool and keeping no
 * handle between calls.
 */
#include "core/Pbkdf2.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>

namespace pbkdf2 {

bool deriveSha256(const void *password, std::size_t passwordSize, const std::uint8_t *salt,
                  std::size_t saltSize, std::uint32_t iterations, std::uint8_t *out, std::size_t outSize)
{
    // ULONG has 32 bits, so a larger size would be cut short by the casts; the iteration count is
    // widened instead.
    if (passwordSize > ULONG_MAX || saltSize > ULONG_MAX || outSize > ULONG_MAX || iterations == 0)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    // CNG takes the buffers as writable pointers but only reads them.
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(
        algorithm, static_cast<PUCHAR>(const_cast<void *>(password)), ULONG(passwordSize),
        const_cast<PUCHAR>(salt), ULONG(saltSize), ULONGLONG(iterations), out, ULONG(outSize), 0);
    // Closed before the status is looked at, so a failed derivation does not leak the handle.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return BCRYPT_SUCCESS(status);
}

bool randomBytes(std::uint8_t *out, std::size_t size)
{
    // CNG accepts a null algorithm handle here only together with the system-preferred flag.
    return size <= ULONG_MAX &&
           BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, ULONG(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace pbkdf2
