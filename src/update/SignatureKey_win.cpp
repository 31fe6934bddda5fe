/*
 * Checks P-256 signatures through CNG. load turns the PEM into a curve point, wraps it in a key
 * blob and imports that; verify turns the DER signature into r||s, hashes the message and hands
 * both to BCryptVerifySignature. Reloading, a failed import and destruction all close the handles
 * through release.
 */
#include "update/Sha256.h"
#include "update/SignatureDer.h"
#include "update/SignatureKey.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <vector>

struct UpdateSignatureKey::State
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;

    void release()
    {
        // The key is destroyed before its provider is closed. Clearing both handles makes a second
        // call do nothing and turns isLoaded false.
        if (key)
            BCryptDestroyKey(key);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
        key = nullptr;
        algorithm = nullptr;
    }
};

UpdateSignatureKey::UpdateSignatureKey() : state(std::make_unique<State>()) {}

UpdateSignatureKey::~UpdateSignatureKey()
{
    state->release();
}

bool UpdateSignatureKey::load(const std::string &pem)
{
    state->release();
    ecdsa::PublicPoint point{};
    if (!ecdsa::p256PointFromPem(pem, &point))
        return false;
    // BCRYPT_ECCKEY_BLOB header, then X and Y.
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = 32;
    std::memcpy(blob.data(), &header, sizeof header);
    // Skips the leading 0x04: the blob wants the 64 bytes of X and Y alone, out of the 65 in the
    // point.
    std::memcpy(blob.data() + sizeof header, point.data() + 1, 64);
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptImportKeyPair(state->algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &state->key,
                                            blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        // The provider may already be open when the import fails; release closes whichever handles
        // exist.
        state->release();
        return false;
    }
    return true;
}

bool UpdateSignatureKey::isLoaded() const
{
    return state->key != nullptr;
}

bool UpdateSignatureKey::verify(const void *message, std::size_t size, const std::uint8_t *signature,
                                std::size_t signatureSize) const
{
    if (!state->key)
        return false;
    ecdsa::RawSignature raw{};
    if (!ecdsa::derToRaw(signature, signatureSize, &raw))
        return false;
    // CNG verifies a digest, not a message, so the hash is made here; without one the signature
    // counts as invalid.
    Sha256 hash;
    hash.addData(message, size);
    Sha256::Digest digest{};
    if (!hash.result(&digest))
        return false;
    return BCRYPT_SUCCESS(BCryptVerifySignature(state->key, nullptr, digest.data(),
                                                static_cast<ULONG>(digest.size()), raw.data(),
                                                static_cast<ULONG>(raw.size()), 0));
}
