#include "common/fs/os_error.h"

#include <cstring>

namespace common {

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r returns the text, possibly not in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text;
}

std::string os_error_text(int err, const std::string& filename) {
    std::string out = "[Errno ";
    out += std::to_string(err);
    out += "] ";
    out += errno_text(err);
    if (!filename.empty()) {
        out += ": '";
        out += filename;
        out += '\'';
    }
    return out;
}

namespace {

std::string two_file_text(int err, const std::string& a, const std::string& b) {
    std::string out = os_error_text(err, a);
    out += " -> '";
    out += b;
    out += '\'';
    return out;
}

}  // namespace

OsError::OsError(int err, std::string filename)
    : std::runtime_error(os_error_text(err, filename)),
      err_(err),
      strerror_(errno_text(err)),
      filename_(std::move(filename)) {}

OsError::OsError(int err, std::string filename, std::string filename2)
    : std::runtime_error(two_file_text(err, filename, filename2)),
      err_(err),
      strerror_(errno_text(err)),
      filename_(std::move(filename)),
      filename2_(std::move(filename2)) {}

void throw_os_error(int err, const std::string& filename) { throw OsError(err, filename); }

}  // namespace common
