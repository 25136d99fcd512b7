#include "common/text/base64.h"

#include <openssl/evp.h>

#include <limits>
#include <stdexcept>

namespace common::text {

std::string base64_encode(std::string_view bytes) {
    // EVP_EncodeBlock takes an int length; no credential or header comes near that.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3))
        throw std::length_error("base64_encode: input too large");
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // Writes out.size() characters and a closing NUL: the string's own terminator takes it.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace common::text
