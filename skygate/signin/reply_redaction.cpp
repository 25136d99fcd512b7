#include "skygate/signin/reply_redaction.h"

#include <array>
#include <string_view>

#include "common/json/parse.h"
#include "common/json/py_text.h"

namespace skygate::signin {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kSecretMembers = {"access_token", "refresh_token", "id_token"};

bool is_secret(const std::string& key) {
    for (auto s : kSecretMembers) {
        if (key == s) return true;
    }
    return false;
}

// Replaces the secrets in place; true when there was one.
bool redact(Json& v) {
    bool found = false;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (is_secret(it.key())) {
                it.value() = "***";
                found = true;
            } else {
                found = redact(it.value()) || found;
            }
        }
    } else if (v.is_array()) {
        for (auto& item : v) found = redact(item) || found;
    }
    return found;
}

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~+/=%").find(c) != std::string_view::npos;
}

// Text that is not JSON: masks the value after "name=" or "name:" (quotes and spaces around
// the separator allowed), as in a form-encoded or loosely written reply.
std::string mask_loose(std::string text) {
    for (auto name : kSecretMembers) {
        std::size_t at = 0;
        while ((at = text.find(name, at)) != std::string::npos) {
            std::size_t i = at + name.size();
            auto skip = [&] {
                while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) ++i;
            };
            skip();
            if (i < text.size() && (text[i] == '=' || text[i] == ':')) {
                ++i;
                skip();
                std::size_t end = i;
                while (end < text.size() && is_token_char(text[end])) ++end;
                if (end > i) text.replace(i, end - i, "***");
            }
            at = i;
        }
    }
    return text;
}

}  // namespace

std::string reply_text(const Json& reply) {
    Json copy = reply;
    redact(copy);
    return common::json::py_str(copy);
}

std::string failure_text(const std::string& text) {
    bool mentions = false;
    for (auto s : kSecretMembers) mentions = mentions || text.find(s) != std::string::npos;
    if (!mentions) return text;
    auto doc = common::json::parse(text);
    if (!doc) return mask_loose(text);
    Json copy = std::move(*doc);
    if (!redact(copy)) return text;
    return common::json::py_str(copy);
}

}  // namespace skygate::signin
