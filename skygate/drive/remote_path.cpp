/*
 * Builds drive paths and Graph endpoints as plain strings; nothing here consults the drive.
 */
#include "skygate/drive/remote_path.h"

#include "common/text/url.h"

namespace skygate::drive {

std::string encode_remote_path(std::string_view remote_path) {
    // Trimming every outer slash makes "", "/" and "//" all the root, and "a/" the same as "/a".
    // One "/" is then put back so quote_path receives a rooted path.
    std::string_view inner = remote_path;
    while (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
    if (inner.empty()) return "/me/drive/root";
    std::string path = "/";
    path += inner;
    return "/me/drive/root:" + common::url::quote_path(path) + ":";
}

std::string child_path(std::string_view parent_path, std::string_view name) {
    std::string out;
    assign_child_path(out, parent_path, name);
    return out;
}

void assign_child_path(std::string& out, std::string_view parent_path, std::string_view name) {
    out.clear();
    // Under the root the result starts empty, giving "/n" and not "//n". Other parents lose
    // trailing slashes: "/A//" gives "/A/n", and "//" trims to empty, giving "/n".
    if (parent_path != "/") {
        std::string_view p = parent_path;
        while (!p.empty() && p.back() == '/') p.remove_suffix(1);
        out = p;
    }
    out += '/';
    out += name;
}

std::string item_address(std::string_view item_id) {
    std::string out = "/me/drive/items/";
    out += item_id;
    return out;
}

}  // namespace skygate::drive
