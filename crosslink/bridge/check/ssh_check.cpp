// An SSH target: log in with ssh as the listing does (the user's keys and configuration,
// never asking anything) and test that the root folder is a folder. ssh tells its own
// failures on standard error with exit status 255, in words that do not depend on the locale.
#include <algorithm>
#include <cerrno>

#include "common/proc/runner.h"
#include "common/text/unicode.h"
#include "crosslink/bridge/check/provider_checks.h"
#include "crosslink/bridge/ssh/ssh_command.h"

namespace crosslink::check {

namespace {

constexpr int kSshFailed = 255;

bool says(std::string_view text, std::string_view words) { return text.find(words) != std::string_view::npos; }

// ssh's own word on its failure: the last line it wrote that is not blank.
std::string last_line(std::string_view text) {
    std::string_view last;
    for (std::string_view line : ssh::split_lines(text))
        if (!common::text::strip(line).empty()) last = common::text::strip(line);
    return std::string(last);
}

}  // namespace

Outcome check_ssh(const Target& target, std::string_view root, const Places& places) {
    if (common::text::strip(target.username).empty())
        return {Reason::Login, "SSH hedefi için bir kullanıcı adı gerekli (--username)."};
    if (auto problem = ssh::destination_problem(target)) return {Reason::Failed, "SSH hedefi kullanılamaz: " + *problem};
    const std::string server = target.host_or_path + ":" + std::to_string(target.port == 0 ? 22 : target.port);
    const int seconds = std::max<int>(1, static_cast<int>((places.timeout.count() + 999) / 1000));
    auto done = common::proc::run(ssh::ssh_command_arguments(target, "test -d " + ssh::shell_quoted(root), seconds),
                                  {.timeout = seconds + 5.0});
    if (!done) {
        if (done.error().kind == common::Error::Kind::Timeout)
            return connection_failure(0, true, server, done.error().message, places.timeout);
        return {Reason::Failed, "ssh çalıştırılamadı: " + done.error().message};
    }
    if (done->returncode == 0) {
        return {Reason::ReadOnly, "SSH hedefleri yalnızca listelenebilir: bu hedefe yedek yazılamaz, bu hedeften "
                                  "yedek de alınamaz."};
    }
    const std::string all = common::text::utf8_drop_invalid(done->err);
    const std::string err = last_line(all);
    if (done->returncode != kSshFailed) return missing_root(root);
    if (says(all, "Could not resolve hostname"))
        return connection_failure(-2, false, server, err, places.timeout);
    if (says(all, "Connection refused")) return connection_failure(ECONNREFUSED, false, server, err, places.timeout);
    if (says(all, "timed out")) return connection_failure(0, true, server, err, places.timeout);
    if (says(all, "Host key verification failed") || says(all, "REMOTE HOST IDENTIFICATION HAS CHANGED"))
        return {Reason::HostKey,
                "SSH sunucusunun anahtarı henüz kabul edilmedi: önce bir kez 'ssh -p " +
                    std::to_string(target.port == 0 ? 22 : target.port) + " " + target.username + "@" +
                    target.host_or_path + "' ile bağlanıp sunucunun anahtarını onaylayın."};
    if (says(all, "Permission denied"))
        return {Reason::Login, "SSH girişi kabul edilmedi: kullanıcı adını ve bu kullanıcının SSH anahtarını "
                               "denetleyin (parola sorulmaz; anahtarla giriş gerekir)."};
    return {Reason::Failed, "SSH bağlantısı kurulamadı: " + (err.empty() ? std::string("ssh 255 ile çıktı") : err)};
}

}  // namespace crosslink::check
