#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Streaming SHA-256 from the platform's tuned implementation (libcrypto; CNG on Windows). Qt's own
// hash is portable C and about a tenth as fast, which made it the limit of the installer download.
// Qt-free so that the Windows backend builds without Qt.
class Sha256
{
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(const void *data, std::size_t size);
    // False when the library refused a step; the digest is then not to be trusted.
    bool result(Digest *digest);

private:
    struct State;
    std::unique_ptr<State> state;
};
