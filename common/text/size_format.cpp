#include "common/text/size_format.h"

#include <cmath>

#include "common/text/numbers.h"

namespace common::text {

namespace {

constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};

std::string scaled(double value) {
    for (int i = 0; i < 4; ++i) {
        value /= 1024.0;
        if (value < 1024.0 || i == 3) {
            std::string out = fixed(value, i < 2 ? 1 : 2);
            out += ' ';
            out += kUnits[i];
            return out;
        }
    }
    return {};
}

}  // namespace

std::string format_size(int64_t num_bytes) {
    if (num_bytes < 1024) return decimal(num_bytes) + " B";
    return scaled(static_cast<double>(num_bytes));
}

std::string format_size(double num_bytes) {
    if (num_bytes < 1024.0 || std::isnan(num_bytes)) {
        if (std::isnan(num_bytes)) return "nan B";
        double whole = std::trunc(num_bytes);
        if (whole == 0.0) whole = 0.0;  // -0.5 gives "0 B", not "-0 B"
        if (std::isinf(whole)) return "-inf B";
        return fixed(whole, 0) + " B";
    }
    return scaled(num_bytes);
}

}  // namespace common::text
