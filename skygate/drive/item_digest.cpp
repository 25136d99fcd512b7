/*
 * Hashes the bytes of a text with SHA-1 and keeps the first 10 of its 20 digest bytes as 20
 * lower-case hex digits, high nibble first, so a byte 0x3f becomes "3f".
 */
#include "skygate/drive/item_digest.h"

#include <openssl/sha.h>

namespace skygate::drive {

std::string short_sha1_hex(std::string_view text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(20);
    for (int i = 0; i < 10; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

}  // namespace skygate::drive
