#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An ECDSA P-256 public key that update descriptions must be signed with (SHA-256, DER signature),
// on libcrypto (CNG on Windows). Qt-free so that the Windows backend builds without Qt.
class UpdateSignatureKey
{
public:
    UpdateSignatureKey();
    ~UpdateSignatureKey();
    UpdateSignatureKey(const UpdateSignatureKey &) = delete;
    UpdateSignatureKey &operator=(const UpdateSignatureKey &) = delete;

    // PEM text of the public key; false when it is not an ECDSA P-256 public key.
    bool load(const std::string &pem);
    bool isLoaded() const;

    // True only when `signature` (DER) is a valid signature of `message` by this key.
    bool verify(const void *message, std::size_t size, const std::uint8_t *signature,
                std::size_t signatureSize) const;

private:
    struct State;
    std::unique_ptr<State> state;
};
