/*
 * Hashes through OpenSSL's EVP interface; a refusal at any step sets one lasting flag, so callers
 * need to check only what result() returns.
 */
#include "update/Sha256.h"

#include <openssl/evp.h>

struct Sha256::State
{
    EVP_MD_CTX *context = nullptr;
    bool failed = false;
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    state->context = EVP_MD_CTX_new();
    state->failed = !state->context || EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256()
{
    // Freeing null is allowed, which covers a context that could not be created.
    EVP_MD_CTX_free(state->context);
}

void Sha256::addData(const void *data, std::size_t size)
{
    if (state->failed || size == 0)
        return;
    state->failed = EVP_DigestUpdate(state->context, data, size) != 1;
}

bool Sha256::result(Digest *digest)
{
    // Receives the byte count actually written, which must equal the 32 bytes of Digest.
    unsigned int length = 0;
    if (state->failed || EVP_DigestFinal_ex(state->context, digest->data(), &length) != 1 ||
        length != digest->size()) {
        state->failed = true;
        return false;
    }
    // A second call would finalise a spent context.
    state->failed = true;
    return true;
}
