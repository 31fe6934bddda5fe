/*
 * Hashes through Windows CNG; as a refusal at any step sets one lasting flag, callers need to
 * check only what result() returns.
 */
#include "update/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

struct Sha256::State
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    // The object buffer is left to CNG (Windows 7 and later allocate it themselves).
    state->failed =
        !BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256()
{
    // The hash goes before the provider it was created from. Either handle is still null if the
    // constructor failed early.
    if (state->hash)
        BCryptDestroyHash(state->hash);
    if (state->algorithm)
        BCryptCloseAlgorithmProvider(state->algorithm, 0);
}

void Sha256::addData(const void *data, std::size_t size)
{
    auto *bytes = static_cast<PUCHAR>(const_cast<void *>(data));
    // Three GiB, for example, go in as three parts of 0x40000000 bytes; a refused part ends the
    // loop.
    while (!state->failed && size > 0) {
        // BCryptHashData takes a 32-bit length.
        const ULONG part = size > 0x40000000U ? 0x40000000U : static_cast<ULONG>(size);
        state->failed = !BCRYPT_SUCCESS(BCryptHashData(state->hash, bytes, part, 0));
        bytes += part;
        size -= part;
    }
}

bool Sha256::result(Digest *digest)
{
    if (state->failed || !BCRYPT_SUCCESS(BCryptFinishHash(state->hash, digest->data(),
                                                          static_cast<ULONG>(digest->size()), 0))) {
        state->failed = true;
        return false;
    }
    // Finishing uses up the hash object, so further addData() calls do nothing and a second
    // result() returns false.
    state->failed = true;
    return true;
}
