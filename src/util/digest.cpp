#include "util/digest.hpp"

#include <openssl/sha.h>

namespace digest {

std::string sha256_hex(std::string_view bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    static const char* hexd = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += hexd[c >> 4];
        out += hexd[c & 15];
    }
    return out;
}

}  // namespace digest
