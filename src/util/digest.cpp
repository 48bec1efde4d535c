#include "util/digest.hpp"

// SHA256_Init and friends are deprecated in OpenSSL 3 in favour of EVP,
// yet still part of its API.  They hash at once, where the one-shot SHA256()
// and EVP first load OpenSSL's configuration and providers: ten times the
// cost of hashing a large document in a process that hashes once (the
// conversion child).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace digest {

std::string sha256_hex(std::string_view bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes.data(), bytes.size());
    SHA256_Final(d, &ctx);
    static const char* hexd = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char c : d) {
        out += hexd[c >> 4];
        out += hexd[c & 15];
    }
    return out;
}

}  // namespace digest
