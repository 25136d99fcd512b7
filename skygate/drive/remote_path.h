#pragma once
// Drive paths ("/" separated, "/" the root of the user's drive) and the Graph item addresses
// made from them.
#include <string>
#include <string_view>

namespace skygate::drive {

// _encode_remote_path: "/me/drive/root" for the root (also "", "//"), else
// "/me/drive/root:" + the percent-encoded path + ":". Leading and trailing "/" are dropped
// first; inner separators and every other character stay.
std::string encode_remote_path(std::string_view remote_path);

// The drive path of `name` inside `parent_path`: "/" + name under the root "/", otherwise
// the parent without its trailing "/" followed by "/" and the name. Nothing else of the
// parent changes (a parent without a leading "/" gives a path without one).
std::string child_path(std::string_view parent_path, std::string_view name);
// The same into `out`, whose memory it reuses.
void assign_child_path(std::string& out, std::string_view parent_path, std::string_view name);

// "/me/drive/items/" + id, the id inserted as it is.
std::string item_address(std::string_view item_id);

}  // namespace skygate::drive
