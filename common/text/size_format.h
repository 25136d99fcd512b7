#pragma once
// The size text of a byte count, as the user sees it in listings and progress lines.
#include <cstdint>
#include <string>

namespace common::text {

// "0 B" ... "1023 B", "1.5 KB", "1024.0 KB", "1.00 GB", "1024.00 TB".
std::string format_size(int64_t num_bytes);
std::string format_size(double num_bytes);

}  // namespace common::text
