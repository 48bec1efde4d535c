/*
 * Builds UUID text. v4 fills sixteen bytes from a seeded per-thread generator in tests, else from
 * OpenSSL's RAND_bytes, else from a per-thread 64-bit Mersenne Twister seeded by random_device.
 * named hashes the fixed namespace followed by length-prefixed parts with SHA-1 and keeps the
 * first sixteen bytes. Both hand their bytes to format, which stamps the version and variant bits
 * and writes the lower-case hyphenated form.
 */
#include "util/uuid.hpp"

// SHA1_Init and friends, as util/digest.cpp uses SHA-256: they hash at once,
// without loading OpenSSL's providers first.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <random>

namespace uuid {

namespace {

std::string format(unsigned char (&b)[16], unsigned char version) {
    // The version goes in the high nibble of byte 6. Byte 8's top two bits are set to 10, the RFC
    // 4122 variant.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | (version << 4));
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    // Thirty-six characters plus the terminator.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

// The namespace of this program's name-based ids.
constexpr unsigned char kNamespace[16] = {0x6b, 0x1e, 0x52, 0x0c, 0x3d, 0x8f, 0x4a, 0x21,
                                          0x9c, 0x47, 0x15, 0xe0, 0x7a, 0x33, 0xd2, 0x58};

thread_local std::optional<std::mt19937_64> seeded;

}  // namespace

void seed_thread_for_tests(std::optional<uint64_t> seed) {
    if (seed)
        seeded.emplace(*seed);
    else
        seeded.reset();
}

std::string v4() {
    unsigned char b[16];
    if (seeded) {
        for (auto& x : b) x = static_cast<unsigned char>((*seeded)());
    } else if (RAND_bytes(b, sizeof b) != 1) {
        static thread_local std::mt19937_64 gen{std::random_device{}()};
        for (auto& x : b) x = static_cast<unsigned char>(gen());
    }
    return format(b, 4);
}

std::string named(std::initializer_list<std::string_view> parts) {
    std::string name(reinterpret_cast<const char*>(kNamespace), sizeof kNamespace);
    for (std::string_view part : parts) {
        // The length prefix keeps lists apart: {"ab","c"} hashes "2:ab1:c" while {"a","bc"} hashes
        // "1:a2:bc".
        name += std::to_string(part.size());
        name += ':';
        name += part;
    }
    unsigned char hash[SHA_DIGEST_LENGTH];
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    SHA1_Update(&ctx, name.data(), name.size());
    SHA1_Final(hash, &ctx);
    unsigned char b[16];
    // Only the first 16 of SHA-1's 20 bytes form the id, as version-5 UUIDs take them.
    for (int i = 0; i < 16; ++i) b[i] = hash[i];
    return format(b, 5);
}

}  // namespace uuid
