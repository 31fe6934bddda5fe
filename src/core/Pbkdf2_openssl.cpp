/*
 * Backs both pbkdf2 functions with OpenSSL's libcrypto, turning a library result other than 1 into
 * false.
 */
#include "core/Pbkdf2.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace pbkdf2 {

bool deriveSha256(const void *password, std::size_t passwordSize, const std::uint8_t *salt,
                  std::size_t saltSize, std::uint32_t iterations, std::uint8_t *out, std::size_t outSize)
{
    // libcrypto takes these as int, so a larger value would turn negative or wrap in the casts
    // below.
    if (passwordSize > INT_MAX || saltSize > INT_MAX || outSize > INT_MAX || iterations == 0 ||
        iterations > INT_MAX)
        return false;
    return PKCS5_PBKDF2_HMAC(static_cast<const char *>(password), int(passwordSize), salt, int(saltSize),
                             int(iterations), EVP_sha256(), int(outSize), out) == 1;
}

bool randomBytes(std::uint8_t *out, std::size_t size)
{
    return size <= INT_MAX && RAND_bytes(out, int(size)) == 1;
}

} // namespace pbkdf2
