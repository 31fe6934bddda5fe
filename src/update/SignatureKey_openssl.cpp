/*
 * Holds one P-256 public key in libcrypto form and checks ECDSA signatures over SHA-256 with it.
 * load has to succeed before verify can return true. verify uses derToRaw only as a gate on the
 * signature's format and then gives EVP the original DER bytes, not the raw pair.
 */
#include "update/SignatureKey.h"

#include "update/SignatureDer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

struct UpdateSignatureKey::State
{
    EVP_PKEY *key = nullptr;
};

UpdateSignatureKey::UpdateSignatureKey() : state(std::make_unique<State>()) {}

UpdateSignatureKey::~UpdateSignatureKey()
{
    EVP_PKEY_free(state->key);
}

bool UpdateSignatureKey::load(const std::string &pem)
{
    // The old key goes first, so a failed reload leaves no key loaded instead of the previous one.
    EVP_PKEY_free(state->key);
    state->key = nullptr;
    BIO *input = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!input)
        return false;
    EVP_PKEY *key = PEM_read_bio_PUBKEY(input, nullptr, nullptr, nullptr);
    BIO_free(input);
    if (!key)
        return false;
    char group[64] = {};
    std::size_t length = 0;
    // "EC" alone would admit keys on other curves, so the group name is compared too.
    if (!EVP_PKEY_is_a(key, "EC") || EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1 ||
        std::strcmp(group, "prime256v1") != 0) {
        EVP_PKEY_free(key);
        return false;
    }
    state->key = key;
    return true;
}

bool UpdateSignatureKey::isLoaded() const
{
    return state->key != nullptr;
}

bool UpdateSignatureKey::verify(const void *message, std::size_t size, const std::uint8_t *signature,
                                std::size_t signatureSize) const
{
    // The same strict DER rule as the CNG backend, so both platforms accept the same signatures.
    ecdsa::RawSignature raw{};
    if (!state->key || !ecdsa::derToRaw(signature, signatureSize, &raw))
        return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (!context)
        return false;
    // EVP reports a mismatch as 0 and some errors as other values, so only exactly 1 counts as
    // valid.
    const bool valid = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, state->key) == 1 &&
                       EVP_DigestVerify(context, signature, signatureSize,
                                        static_cast<const unsigned char *>(message), size) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}
