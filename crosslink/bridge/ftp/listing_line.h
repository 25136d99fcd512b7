#pragma once
// One line of a Unix-style long listing ("ls -l", an FTP server's LIST) turned into a listing
// entry. The FTP listing and the SSH listing both read their lines through this one parse.
//
// Fields are separated by runs of ASCII white space (blank, tab, CR, LF, VT, FF); at most nine
// are taken, the ninth being the rest of the line with its inner and trailing white space.
// Fields: 1 permissions, 2-4 ignored, 5 size, 6-8 date, 9 name. A line with fewer than nine
// fields (the "total" line, empty lines, other layouts such as the DOS one) and the names "."
// and ".." (also as a link's name) give no entry. Pure; never throws but std::bad_alloc.
#include <optional>
#include <string_view>

#include "crosslink/bridge/targets/target.h"

namespace crosslink::listing {

// The entry of `line` in `folder`: its path is "/" + name when `folder` is "/", else `folder`
// less its trailing "/" characters, "/" and the name. A symbolic link (permissions beginning
// with "l") counts as a file named by what comes before its first " -> " (the link's target
// is left out); the date is kept as printed, the size is 0 unless field 5 is all decimal
// digits.
std::optional<TargetEntry> parse_line(std::string_view line, std::string_view folder);

}  // namespace crosslink::listing
