#pragma once
// The installed video players that a drive video is streamed to, and the addresses they may
// be handed.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace skygate::drive {

// Tried in this order.
inline constexpr std::array<std::string_view, 4> kVideoPlayers = {"mpv", "vlc", "totem", "celluloid"};

// The name of the first player found on the program search path, or nullopt.
std::optional<std::string> find_video_player();

// Whether `address` may be handed to a player: it must begin with "http://" or "https://"
// (ASCII case-insensitive), name a host, and hold no space or control character. Anything
// else could be read by a player as an option ("--..."), a local file or another protocol.
bool is_streamable_address(std::string_view address);

// The refusal for an address that is not streamable.
std::string unsafe_address_message(const std::string& item_name);

}  // namespace skygate::drive
