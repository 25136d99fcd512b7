#pragma once
// The command line of the SSH listing, and what its output means. Pure; nothing here runs a
// program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crosslink/bridge/targets/target.h"

namespace crosslink::ssh {

// The listed folder: `remote_path` without surrounding white space, "." when nothing is left.
// No "/" is added or removed.
std::string listed_folder(std::string_view remote_path);

// `text` in single quotes for a POSIX shell, each single quote inside written as '\''.
std::string shell_quoted(std::string_view text);

// Why the target cannot be listed without handing ssh something it would read as an option
// or a second argument (a user or host that begins with "-" or holds white space, a NUL
// anywhere), or nullopt when it can.
std::optional<std::string> destination_problem(const Target& target);

// ssh -p PORT -o BatchMode=yes -o ConnectTimeout=10 USER@HOST "ls -laH -- 'FOLDER'"; port 0 is
// 22. The folder reaches ls after "--", so a folder that begins with "-" is never an option;
// "-H" lists the folder a link given as the folder leads to, not the link itself.
std::vector<std::string> ssh_arguments(const Target& target, std::string_view folder);

// ssh -p PORT -o BatchMode=yes -o ConnectTimeout=SECONDS USER@HOST REMOTE_COMMAND: the login
// that never asks anything, running one command of the remote shell.
std::vector<std::string> ssh_command_arguments(const Target& target, std::string remote_command,
                                               int connect_timeout_seconds);

// The lines of a program's text output: split at LF, CR LF, a lone CR and the interpreter's
// other line ends (VT, FF, FS, GS, RS, NEL, LS, PS), without them.
std::vector<std::string_view> split_lines(std::string_view text);

// The entries of an `ls -la` output of `folder`, in the order of its lines.
std::vector<TargetEntry> entries_of(std::string_view output, std::string_view folder);

// The failure message for a non-zero exit: "SFTP/SSH Hatası: " and the standard error without
// surrounding white space, or "SSH anahtar doğrulaması gerekli." when nothing is left.
std::string failure_message(std::string_view standard_error);

}  // namespace crosslink::ssh
