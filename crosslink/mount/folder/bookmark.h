#pragma once
// The GTK 3 bookmarks file that puts the mount folder in the file managers' side panel.
// The file belongs to the desktop: a line is only ever appended, never removed or rewritten.
// Every function here runs on the caller's thread and takes no lock.
#include <string>
#include <string_view>

namespace crosslink::mount {

// The label written after the folder's address.
inline constexpr std::string_view kBookmarkLabel = "Skorvin_OneDrive_Duzar";

// The bookmarks file under `home`: .config/gtk-3.0/bookmarks.
std::string bookmarks_file(const std::string& home);

// The file URI of an absolute local path: "file://" and the path as pathlib shows it, each
// byte of its UTF-8 form outside ASCII letters, digits, "-._~/" as %XX. Throws
// std::invalid_argument ("relative path can't be expressed as a file URI") for a relative path.
std::string file_uri(std::string_view path);

// True when a line of `content` names `uri` as its address: the line's first field (the text
// up to the first blank) equals `uri`. A line for another folder whose address merely begins
// with `uri` (a sibling "..._Yedek") does not count. Lines end with "\n", "\r\n" or "\r".
bool has_bookmark(std::string_view content, std::string_view uri);

// Adds "<uri> Skorvin_OneDrive_Duzar\n" to the bookmarks file at `path` unless has_bookmark()
// finds it, creating the file when missing and first ending an unterminated last line. The
// file's other content is kept byte for byte. Throws common::OsError when the file cannot be
// read or written, and std::runtime_error with the interpreter's decode message when its
// content is not UTF-8 (nothing is appended then).
void add_bookmark(const std::string& path, const std::string& uri);

}  // namespace crosslink::mount
