// An FTP target: connect, log in, enter the root folder.
#include "crosslink/bridge/check/provider_checks.h"
#include "crosslink/bridge/ftp/ftp_client.h"
#include "crosslink/bridge/ftp/protocol.h"

namespace crosslink::check {

namespace {

using ftp::FtpError;

// These three kinds carry a server reply, whose message is tested below for a leading reply code.
bool is_reply(FtpError::Kind kind) {
    return kind == FtpError::Kind::Temporary || kind == FtpError::Kind::Permanent || kind == FtpError::Kind::Unexpected;
}

// A failure before the login was accepted.
Outcome login_failure(const FtpError& e, const std::string& server, const Places& places) {
    // Network and Timeout failures happened before any reply came. Their errno and the timeout
    // flag go to the shared wording.
    if (e.kind == FtpError::Kind::Network || e.kind == FtpError::Kind::Timeout)
        return connection_failure(e.err_no, e.kind == FtpError::Kind::Timeout, server, e.message, places.timeout);
    // Reply codes 530 and 430 mean the user name or password was refused. Any other reply falls
    // through to the generic line at the end.
    if (is_reply(e.kind) && (e.message.starts_with("530") || e.message.starts_with("430")))
        return login_refused(e.message);
    // A closed connection or an unreadable answer usually means the address or port does not lead
    // to an FTP server.
    if (e.kind == FtpError::Kind::Closed || e.kind == FtpError::Kind::Protocol)
        return {Reason::Failed, server + " bir FTP sunucusu gibi yanıt vermedi: adresi ve bağlantı noktasını denetleyin."};
    return {Reason::Failed, "FTP sunucusu girişi kabul etmedi: " + e.message};
}

}  // namespace

Outcome check_ftp(const Target& target, std::string_view root, const Places& places) {
    auto login = ftp::login_of(target);
    if (!login) return {Reason::Failed, login.error().message};
    const std::string server = login->host + ":" + std::to_string(login->port);
    if (!ftp::safe_argument(root)) return missing_root(root);

    // Any failure while opening and logging in comes back as the result's FtpError, not as a
    // thrown error.
    auto session = ftp::guarded<ftp::Session>([&] { return ftp::Session::open(*login, places.timeout); });
    if (!session) return login_failure(session.error(), server, places);
    auto entered = ftp::guarded<void>([&] { session->command_done("CWD", root); });
    // The session is closed before the CWD result is read, so it is closed whether the folder was
    // entered or not.
    session->quit();
    if (entered) return {};
    const FtpError& e = entered.error();
    // Any reply refusing CWD is read as the root folder being missing or not being a folder.
    if (is_reply(e.kind)) return missing_root(root);
    if (e.kind == FtpError::Kind::Timeout)
        return connection_failure(0, true, server, e.message, places.timeout);
    return {Reason::Failed, "FTP sunucusuyla bağlantı koptu: " + e.message};
}

}  // namespace crosslink::check
