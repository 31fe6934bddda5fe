#pragma once

#include <cstddef>
#include <cstdint>

// PBKDF2-HMAC-SHA256 and random bytes from the platform's crypto library (libcrypto; CNG on
// Windows). Qt-free so that the Windows backend builds without Qt.
namespace pbkdf2 {

// False when the library refused; `out` is then not to be used.
bool deriveSha256(const void *password, std::size_t passwordSize, const std::uint8_t *salt,
                  std::size_t saltSize, std::uint32_t iterations, std::uint8_t *out, std::size_t outSize);

// From the system's cryptographic generator; false when it failed.
bool randomBytes(std::uint8_t *out, std::size_t size);

} // namespace pbkdf2
