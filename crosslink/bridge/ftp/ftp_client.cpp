/*
 * Implements the FTP operations, each as its own session. The login is built and every command
 * argument checked before any connection. The work then runs through with_session, which opens the
 * session, runs the work, always sends QUIT and hands the outcome to guarded. A listing streams
 * through the parser into batches under size and time limits. Downloads go through a temporary
 * part file that replaces the destination only on commit.
 */
#include "crosslink/bridge/ftp/ftp_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <iterator>

#include "common/fs/os_error.h"
#include "common/fs/files.h"
#include "common/fs/part_file.h"
#include "common/fs/paths.h"
#include "common/fs/unique_fd.h"
#include "common/text/unicode.h"
#include "crosslink/bridge/ftp/listing_line.h"

namespace crosslink::ftp {

namespace {

// Entries handed over at a time while a listing arrives.
constexpr std::size_t kBatch = 512;

constexpr const char* kRefusedText = "an illegal newline or NUL character should not be contained";

// Returns an error for the first value safe_argument rejects, before any of them reaches the
// server.
std::optional<FtpError> unsafe(std::initializer_list<std::string_view> values) {
    for (std::string_view v : values)
        if (!safe_argument(v)) return FtpError{FtpError::Kind::Refused, kRefusedText};
    return std::nullopt;
}

// A downloaded file on its way: a hidden temporary file beside the destination that replaces
// it only in commit() (consistent, not flushed: a download can be fetched again); dropped before that, it is removed and the destination keeps what it
// held. Errors throw common::OsError naming the destination.
class Download : public common::fs::PartFile {
public:
    explicit Download(std::string destination)
        : PartFile(std::move(destination), {.durability = common::fs::Durability::Consistent}) {}
};

// A reply of the server that refuses a step (not a lost connection or a time-out).
bool is_refusal(FtpError::Kind kind) {
    // Kinds that come from a server reply; Closed, Network, Timeout and Cancelled mean the session
    // itself failed.
    return kind == FtpError::Kind::Temporary || kind == FtpError::Kind::Permanent || kind == FtpError::Kind::Unexpected ||
           kind == FtpError::Kind::Protocol;
}

// Runs `work` on a fresh session that is ended however the work ends.
template <class T, class Work>
FtpResult<T> with_session(const Login& login, const std::stop_token& stop, Work&& work,
                          Session::Deadline deadline = {}) {
    return guarded<T>([&]() -> T {
        Session session = Session::open(login, Session::kTimeout, std::move(deadline), stop);
        // QUIT runs on every exit, a throw from work included. Its own exceptions are swallowed
        // because one leaving a destructor during unwinding would end the program.
        struct Ender {
            Session& s;
            ~Ender() {
                try {
                    s.quit();
                } catch (const std::exception&) {
                }
            }
        } ender{session};
        return work(session);
    });
}

}  // namespace

FtpResult<Login> login_of(const Target& target) {
    Login login;
    login.host = std::string(common::text::strip(target.host_or_path));
    // Checked before the cast: 70000 would otherwise wrap to a different 16-bit port.
    if (target.port < 0 || target.port > 65535)
        return common::fail(FtpError{FtpError::Kind::Refused, "port must be 0-65535."});
    login.port = target.port == 0 ? 21 : static_cast<std::uint16_t>(target.port);
    login.user = std::string(common::text::strip(target.username));
    if (login.user.empty()) login.user = "anonymous";
    login.password = target.secret;
    // The user and password go into USER and PASS, so they are checked before connecting.
    if (auto e = unsafe({login.user, login.password})) return common::fail(std::move(*e));
    return login;
}

std::string clean_folder(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return "/" + std::string(path);
}

FtpResult<Session> connect(const Target& target, std::stop_token stop) {
    auto login = login_of(target);
    if (!login) return common::fail(login.error());
    // Unlike the other operations, this session is not ended here; the caller quits it.
    return guarded<Session>([&] { return Session::open(*login, Session::kTimeout, {}, stop); });
}

FtpResult<std::size_t> list_in_batches(const Target& target, std::string_view remote_path, const EntryBatches& take,
                                       const ListingLimits& limits, std::stop_token stop) {
    auto login = login_of(target);
    if (!login) return common::fail(login.error());
    const std::string folder = clean_folder(remote_path);
    if (auto e = unsafe({folder})) return common::fail(std::move(*e));

    // An absolute deadline taken before the session opens, so connecting and logging in count
    // against it.
    Session::Deadline deadline{std::chrono::steady_clock::now() + limits.deadline, deadline_message(limits)};
    return with_session<std::size_t>(
        *login, stop,
        [&](Session& s) {
            // CWD first, so the listing and every parsed path refer to this folder.
            s.command_done("CWD", folder);
            std::vector<TargetEntry> batch;
            batch.reserve(kBatch);
            std::size_t count = 0;
            std::uint64_t received = 0;
            std::size_t held = 0;
            s.list([&](std::string_view line) {
                // The one added byte stands for the line break each line ended with. A
                // 40-character line adds 41, checked before parsing.
                received += line.size() + 1;
                if (received > limits.max_reply)
                    throw SessionFailure(FtpError{FtpError::Kind::Protocol, reply_limit_message(limits)});
                auto entry = listing::parse_line(line, folder);
                if (!entry) return;
                // Never reset when a batch is handed over, so max_held bounds the entries of the
                // whole listing.
                held += held_bytes(*entry);
                if (held > limits.max_held)
                    throw SessionFailure(FtpError{FtpError::Kind::Protocol, held_limit_message(limits)});
                batch.push_back(std::move(*entry));
                ++count;
                if (batch.size() == kBatch) {
                    take(batch);
                    batch.clear();
                }
            });
            // Only reached when list returns normally; a limit or stop exception skips the last
            // partial batch.
            if (!batch.empty()) take(batch);
            return count;
        },
        std::move(deadline));
}

FtpResult<std::vector<TargetEntry>> list(const Target& target, std::string_view remote_path,
                                         const ListingLimits& limits, std::stop_token stop) {
    std::vector<TargetEntry> entries;
    // Each batch is moved into one vector; list_in_batches then clears the moved-from batch.
    auto listed = list_in_batches(
        target, remote_path,
        [&](std::vector<TargetEntry>& batch) { std::move(batch.begin(), batch.end(), std::back_inserter(entries)); },
        limits, std::move(stop));
    if (!listed) return common::fail(std::move(listed).error());
    return entries;
}

FtpResult<std::string> upload(const Target& target, const std::string& local_file, std::string_view remote_dir,
                              std::stop_token stop) {
    auto login = login_of(target);
    if (!login) return common::fail(login.error());
    const std::string folder = clean_folder(remote_dir);
    const std::string name = common::fs::name_of(local_file);
    if (auto e = unsafe({folder, name})) return common::fail(std::move(*e));

    // The name is the local file's last component and is checked together with the folder.
    return with_session<std::string>(*login, stop, [&](Session& s) {
        try {
            s.command_done("CWD", folder);
        } catch (const SessionFailure& missing) {
            // Lost connections and time-outs are rethrown. Only a reply refusing CWD leads to MKD.
            if (!is_refusal(missing.error().kind)) throw;
            // A missing folder is made and entered. A folder that cannot be made (MKD refused)
            // or entered fails the upload: the file never lands in the login folder instead.
            s.command_done("MKD", folder);
            s.command_done("CWD", folder);
        }
        // Opened after the folder step, so a missing local file fails inside the session and is
        // reported as an OsError.
        common::UniqueFd fd(::open(local_file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) throw common::OsError(errno, local_file);
        s.store(name, fd.get(), local_file);
        return "'" + name + "' FTP sunucusuna yüklendi.";
    });
}

FtpResult<std::string> download(const Target& target, const std::string& remote_file, const std::string& local_dest,
                                std::stop_token stop) {
    auto login = login_of(target);
    if (!login) return common::fail(login.error());
    // Only the remote path goes into a command; local_dest is never sent.
    if (auto e = unsafe({remote_file})) return common::fail(std::move(*e));
    const std::string name = common::fs::name_of(local_dest);

    return with_session<std::string>(*login, stop, [&](Session& s) {
        const std::string parent = common::fs::parent_of(local_dest);
        common::fs::make_dirs(parent);
        // Made after make_dirs, since the temporary file sits in that folder.
        Download file(local_dest);
        s.retrieve(remote_file, [&](std::string_view block) { file.write(block); });
        // Reached only if retrieve ended well; any throw destroys the file uncommitted and the old
        // destination stays.
        file.commit();
        return "'" + name + "' FTP sunucusundan indirildi.";
    });
}

FtpResult<std::vector<std::optional<std::int64_t>>> modification_times(const Target& target,
                                                                      const std::vector<std::string>& paths,
                                                                      std::stop_token stop) {
    auto login = login_of(target);
    if (!login) return common::fail(login.error());
    // All paths are checked before connecting, so one bad path fails the call with nothing sent.
    for (const std::string& path : paths) {
        if (auto e = unsafe({path})) return common::fail(std::move(*e));
    }
    return with_session<std::vector<std::optional<std::int64_t>>>(*login, stop, [&](Session& s) {
        std::vector<std::optional<std::int64_t>> times;
        times.reserve(paths.size());
        for (const std::string& path : paths) {
            try {
                times.push_back(modification_time(s.command_done("MDTM", path)));
            } catch (const SessionFailure& refused) {
                if (!is_refusal(refused.error().kind)) throw;
                // One slot per path, so the result stays aligned with `paths` even where the
                // server refused.
                times.push_back(std::nullopt);
            }
        }
        return times;
    });
}

}  // namespace crosslink::ftp
