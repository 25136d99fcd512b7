#pragma once
// The FTP operations on a storage target of provider "ftp". Each opens a session of its own,
// does its work and ends the session (QUIT, close) before it returns, failing or not; an error
// while ending is ignored. Every failure comes back as the FtpError of the result, never as a
// false flag. Blocking: call with the GIL released; any thread.
//
// Before anything is sent, every value that would go into a command (user, password, folder,
// file name, remote path) is checked: one holding CR, LF or NUL fails the call with
// FtpError::Kind::Refused and no connection is made.
//
// Each operation takes a stop token that ends its session's waits and transfers between two
// blocks (FtpError::Kind::Cancelled, "İptal edildi."); a stopped download leaves the earlier
// file and no temporary file.
#include <functional>
#include <stop_token>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crosslink/bridge/ftp/ftp_error.h"
#include "crosslink/bridge/ftp/session.h"
#include "crosslink/bridge/targets/listing_limits.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::ftp {

// The login of a target: host and user with surrounding white space removed, "anonymous" for
// an empty user, port 21 for 0, the password as stored.
FtpResult<Login> login_of(const Target& target);

// A folder as the commands name it: leading and trailing "/" removed, then "/" put in front
// ("", "/" and "///" are "/", "docs/" is "/docs", "//a//b//" is "/a//b").
std::string clean_folder(std::string_view path);

// An open, logged-in session; the caller ends it with quit(). `stop` serves the session's life.
FtpResult<Session> connect(const Target& target, std::stop_token stop = {});

// CWD to the folder, LIST, every line parsed as it arrives, in the server's order (lines that
// are no entry are skipped). Past one of `limits` the listing fails: the entries held or the
// listing's length with a Protocol failure, the deadline of the whole session with a Timeout
// one, each with its own message.
FtpResult<std::vector<TargetEntry>> list(const Target& target, std::string_view remote_path,
                                         const ListingLimits& limits = {}, std::stop_token stop = {});

// The same listing handed over in batches while it arrives (a few hundred entries each, the
// last one when the listing has ended well), so the caller can turn them into its own records
// while the server is still sending; it may move the entries out. An exception the callback
// throws ends the session and reaches the caller. The result is the number of entries.
using EntryBatches = std::function<void(std::vector<TargetEntry>& batch)>;
FtpResult<std::size_t> list_in_batches(const Target& target, std::string_view remote_path, const EntryBatches& take,
                                       const ListingLimits& limits = {}, std::stop_token stop = {});

// CWD to the folder; when the server refuses it, MKD of the folder and CWD again. A refused
// MKD, or a folder that still cannot be entered, fails the upload with the server's reply
// (the file is never stored elsewhere; no second CWD follows a refused MKD). Then STOR of the
// file's last path component, streamed from `local_file`. The success message is
// "'{name}' FTP sunucusuna yüklendi.".
FtpResult<std::string> upload(const Target& target, const std::string& local_file, std::string_view remote_dir,
                              std::stop_token stop = {});

// RETR of `remote_file` as given, into a temporary file beside `local_dest` (its folders made
// first) that replaces `local_dest` only once the transfer has ended well: a failed download
// leaves an existing file as it was. The success message is "'{name}' FTP sunucusundan
// indirildi.".
FtpResult<std::string> download(const Target& target, const std::string& remote_file, const std::string& local_dest,
                                std::stop_token stop = {});

// MDTM of each path, on one session: the files' modification times in UTC (RFC 3659), to the
// second. A path the server gives no time for (a refusal, a server without MDTM, a reply that
// is no time) has none; a failure of the session (login, connection) fails the whole.
FtpResult<std::vector<std::optional<std::int64_t>>> modification_times(const Target& target,
                                                                      const std::vector<std::string>& paths,
                                                                      std::stop_token stop = {});

}  // namespace crosslink::ftp
