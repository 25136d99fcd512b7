#pragma once
// What the browser's redirect to the loopback callback server carries in its request target.
#include <optional>
#include <string>
#include <string_view>

namespace skygate::signin {

struct CallbackQuery {
    bool favicon = false;  // the path is "/favicon.ico"
    // The first non-empty value of each, decoded ("+" as space, %XX, bad UTF-8 as U+FFFD).
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    std::optional<std::string> state;
};

// The raw request target (path and query, still percent-encoded) read as an address.
CallbackQuery read_callback_query(std::string_view target);

}  // namespace skygate::signin
