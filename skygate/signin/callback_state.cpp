/*
 * Makes the random state value for one loopback sign-in from OpenSSL's secure generator.
 */
#include "skygate/signin/callback_state.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace skygate::signin {

std::string new_callback_state() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source unavailable");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        // High nibble first: byte 0xA7 becomes "a7", so 16 bytes give 32 characters.
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

}  // namespace skygate::signin
