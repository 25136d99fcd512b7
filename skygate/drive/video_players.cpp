/*
 * Finds the first player from kVideoPlayers on the search path, and checks whether a stream
 * address may be passed to one. An address is refused for whitespace or control bytes, for a
 * scheme other than http or https, or for an empty host.
 */
#include "skygate/drive/video_players.h"

#include "common/proc/spawn.h"
#include "common/text/url.h"

namespace skygate::drive {

namespace {

// Only the ASCII letters of s are lowered; prefix is compared as given, so it must already be
// lower case.
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> find_video_player() {
    for (std::string_view name : kVideoPlayers) {
        if (common::proc::which(std::string(name))) return std::string(name);
    }
    return std::nullopt;
}

bool is_streamable_address(std::string_view address) {
    for (unsigned char c : address) {
        // A space, tab, newline or DEL anywhere refuses the address; bytes above 0x7f, as in
        // UTF-8, pass.
        if (c <= 0x20 || c == 0x7f) return false;
    }
    if (!starts_with_ascii_nocase(address, "http://") && !starts_with_ascii_nocase(address, "https://")) return false;
    return !common::url::split(address).host.empty();
}

std::string unsafe_address_message(const std::string& item_name) {
    return "'" + item_name + "' için erişim bağlantısı güvenli değil: oynatıcıya yalnızca http veya https adresi verilir.";
}

}  // namespace skygate::drive
