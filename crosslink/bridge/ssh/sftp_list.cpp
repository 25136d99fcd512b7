/*
 * Lists one remote folder through the system's ssh. The target is checked before anything runs,
 * and ssh then runs under a timeout, a stop token and a cap on its output. Both output streams
 * must be UTF-8, and then the exit status chooses between parsing the listing and building a
 * failure message from standard error.
 */
#include "crosslink/bridge/ssh/sftp_list.h"

#include "common/proc/runner.h"
#include "common/text/unicode.h"
#include "crosslink/bridge/ssh/ssh_command.h"

namespace crosslink::ssh {

namespace {

// Text mode of the interpreter's pipes: CR LF and a lone CR read as LF.
std::string universal_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        // A CR followed by LF counts once: "a\r\nb" gives "a\nb", not "a\n\nb".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

}  // namespace

common::Result<std::vector<TargetEntry>> list(const Target& target, std::string_view remote_path,
                                              std::stop_token stop) {
    if (auto problem = destination_problem(target))
        return common::fail(common::Error::of(common::Error::Kind::Refused, *problem));
    const std::string folder = listed_folder(remote_path);
    // Each argv string ends at its first NUL, so a folder holding one could not reach ssh intact;
    // it is refused before ssh runs.
    if (folder.find('\0') != std::string::npos)
        return common::fail(common::Error::of(common::Error::Kind::Refused, "embedded null byte"));

    auto done = common::proc::run(ssh_arguments(target, folder),
                                  {.timeout = kTimeoutSeconds, .stop = std::move(stop), .max_output = kMaxOutput});
    // The runner reports output past max_output as Aborted; the message names the cap in MiB: (128
    // << 20) >> 20 is 128.
    if (!done && done.error().kind == common::Error::Kind::Aborted) {
        return common::fail(common::Error::of(
            common::Error::Kind::Aborted, "ssh wrote more than " + std::to_string(kMaxOutput >> 20) +
                                              " MiB: a listing this long (or output that never ends) is not read"));
    }
    if (!done) return common::fail(std::move(done).error());
    // Both streams are checked before the exit status, so no failure message is built from bytes
    // that are not UTF-8.
    for (const std::string* text : {&done->out, &done->err})
        if (!common::text::valid_utf8(*text))
            return common::fail(common::Error{common::Error::Kind::Malformed, "the output of ssh is not UTF-8", 0, *text});

    if (done->returncode != 0) return common::failed(failure_message(universal_newlines(done->err)));
    return entries_of(done->out, folder);
}

}  // namespace crosslink::ssh
