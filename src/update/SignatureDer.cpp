/*
 * Turns the encoded forms of ECDSA signatures and public keys into fixed-size raw bytes.
 * derToRaw() unpacks a signature's two INTEGERs into 64 bytes, and p256PointFromPem() takes a
 * key's point out of PEM text by way of base64Decode(). Each accepts one strict encoding, so the
 * same value cannot arrive in several spellings. After a false return the output may be partly
 * written and must not be used.
 */
#include "update/SignatureDer.h"

#include <algorithm>
#include <cstring>

namespace ecdsa {

namespace {

// One INTEGER at `*at`, as a positive number of at most 32 bytes, right-aligned into `out`.
bool readInteger(const std::uint8_t *der, std::size_t size, std::size_t *at, std::uint8_t *out)
{
    if (*at + 2 > size || der[*at] != 0x02)
        return false;
    const std::size_t length = der[*at + 1];
    const std::size_t start = *at + 2;
    // 33 bytes are 32 digits plus a leading zero that keeps the number positive.
    if (length == 0 || length > 33 || start + length > size)
        return false;
    const std::uint8_t *value = der + start;
    if (value[0] & 0x80)
        return false; // negative
    std::size_t skip = 0;
    // 00 80 is accepted and yields the single digit 80; 00 7f is refused, as 7f needs no zero in
    // front.
    if (value[0] == 0x00) {
        // Only allowed in front of a byte with the high bit set, and then only once.
        if (length == 1 || !(value[1] & 0x80))
            return false;
        skip = 1;
    }
    const std::size_t digits = length - skip;
    if (digits > 32)
        return false;
    std::memset(out, 0, 32);
    // 02 01 05 becomes 31 zero bytes followed by 05.
    std::memcpy(out + (32 - digits), value + skip, digits);
    *at = start + length;
    return true;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

const std::uint8_t p256SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                       0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                       0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

} // namespace

bool derToRaw(const std::uint8_t *der, std::size_t size, RawSignature *raw)
{
    // The shortest possible signature has 8 bytes: 30 06, then two INTEGERs of three bytes each.
    if (!der || size < 8 || der[0] != 0x30)
        return false;
    std::size_t at = 2;
    std::size_t body = der[1];
    if (body == 0x81) {
        // Long form is only right for lengths of 128 and more.
        if (size < 3 || der[2] < 0x80)
            return false;
        body = der[2];
        at = 3;
    } else if (body & 0x80) {
        return false;
    }
    if (at + body != size)
        return false;
    // The first call moves `at` on to the second INTEGER; the final comparison refuses bytes left
    // over after it.
    return readInteger(der, size, &at, raw->data()) && readInteger(der, size, &at, raw->data() + 32) &&
           at == size;
}

bool base64Decode(const std::string &text, std::vector<std::uint8_t> *bytes)
{
    bytes->clear();
    unsigned int buffer = 0;
    int bits = 0;
    int padding = 0;
    std::size_t symbols = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0 || padding > 0)
            return false;
        ++symbols;
        // Old bits are never cleared; they shift out at the top, and at most the low 12 are read.
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes->push_back(std::uint8_t((buffer >> bits) & 0xff));
        }
    }
    // Each "=" stands for two unused bits in the last group; those bits must be zero.
    const int unusedBits = padding == 0 ? 0 : padding == 1 ? 2 : 4;
    // "TQ==" gives 19 and 16, so buffer is 1232: the byte is 1232 >> 4 = 77, and the 4 bits left
    // over are zero as required.
    return symbols % 4 == 0 && padding <= 2 && bits == unusedBits && (buffer & ((1U << bits) - 1)) == 0;
}

bool p256PointFromPem(const std::string &pem, PublicPoint *point)
{
    static const std::string begin = "-----BEGIN PUBLIC KEY-----";
    static const std::string end = "-----END PUBLIC KEY-----";
    const std::size_t first = pem.find(begin);
    if (first == std::string::npos)
        return false;
    const std::size_t bodyStart = first + begin.size();
    const std::size_t last = pem.find(end, bodyStart);
    if (last == std::string::npos)
        return false;
    std::vector<std::uint8_t> der;
    if (!base64Decode(pem.substr(bodyStart, last - bodyStart), &der))
        return false;
    const std::size_t prefix = sizeof(p256SpkiPrefix);
    // Exactly 27 + 64 = 91 bytes; the size is tested first, so the comparison cannot run past the
    // end.
    if (der.size() != prefix + 64 || !std::equal(p256SpkiPrefix, p256SpkiPrefix + prefix, der.begin()))
        return false;
    (*point)[0] = 0x04;
    // The prefix already ends in the 0x04 stored at index 0, so only the 64 bytes after it are
    // copied.
    std::copy(der.begin() + prefix, der.end(), point->begin() + 1);
    return true;
}

} // namespace ecdsa
