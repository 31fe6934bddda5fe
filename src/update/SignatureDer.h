#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encodings around ECDSA P-256 that the platform libraries do not agree on, kept Qt-free so the
// Windows backend builds without Qt. OpenSSL takes DER signatures and PEM keys itself; CNG wants the
// raw r||s pair and the bare curve point.
namespace ecdsa {

using RawSignature = std::array<std::uint8_t, 64>;
// Uncompressed point: 0x04, X, Y.
using PublicPoint = std::array<std::uint8_t, 65>;

// A DER SEQUENCE of two INTEGERs to r||s, each left-padded to 32 bytes. Refuses anything but the
// one canonical encoding: long or negative integers, padding that is not needed, trailing bytes.
bool derToRaw(const std::uint8_t *der, std::size_t size, RawSignature *raw);

// Standard base64, whitespace ignored; false on any other character or bad padding.
bool base64Decode(const std::string &text, std::vector<std::uint8_t> *bytes);

// "-----BEGIN PUBLIC KEY-----" PEM holding a SubjectPublicKeyInfo for id-ecPublicKey on prime256v1
// with an uncompressed point; anything else is refused.
bool p256PointFromPem(const std::string &pem, PublicPoint *point);

} // namespace ecdsa
