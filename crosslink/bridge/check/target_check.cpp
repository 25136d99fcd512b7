/*
 * Sends a target to the check for its provider and holds what those checks share. check_target
 * first cleans the root folder with root_parts, refusing any "..", so each provider check gets the
 * same "/a/b" form. connection_failure, missing_root and login_refused build the Outcome and its
 * Turkish line, so every provider reports the same failure in the same words. reason_name gives
 * each Reason a fixed lowercase name.
 */
#include "crosslink/bridge/check/target_check.h"

#include <netdb.h>

#include <cerrno>

#include "crosslink/bridge/check/provider_checks.h"

namespace crosslink::check {

// A root holding ".." is refused here, before any disk, server or process is touched. Google Drive
// is checked without a root folder.
Outcome check_target(const Target& target, std::string_view root, const Places& places) {
    std::string clean;
    if (!root_parts(root, clean))
        return {Reason::Failed, "Kök klasör '..' içeremez: yollar hedefin kendi köküne göredir."};
    const std::string& p = target.provider;
    if (p == kProviderDisk) return check_disk(target, clean);
    if (p == kProviderWebdav || p == kProviderYandex) return check_webdav(target, clean, places);
    if (p == kProviderFtp) return check_ftp(target, clean, places);
    if (p == kProviderSftp) return check_ssh(target, clean, places);
    if (p == kProviderGoogleDrive) return check_gdrive(target, places);
    // Any provider text that matches none of the constants ends here, with the text quoted back to
    // the user.
    return {Reason::Failed, "Bilinmeyen sağlayıcı: " + p};
}

const char* reason_name(Reason reason) {
    switch (reason) {
        case Reason::Ok: return "ok";
        case Reason::UnknownHost: return "unknown_host";
        case Reason::Refused: return "refused";
        case Reason::Timeout: return "timeout";
        case Reason::Login: return "login";
        case Reason::HostKey: return "host_key";
        case Reason::MissingFolder: return "missing_folder";
        case Reason::ReadOnly: return "read_only";
        case Reason::Failed: return "failed";
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return "failed";
}

Outcome connection_failure(int err_no, bool timed_out, const std::string& server, const std::string& text,
                           std::chrono::milliseconds timeout) {
    // A timeout is rounded up to whole seconds by adding 999 ms before the truncating cast: 2500
    // ms gives 3499 ms, so "3 saniye"; 2000 ms gives 2999 ms, so "2 saniye".
    if (timed_out || err_no == ETIMEDOUT) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout + std::chrono::milliseconds(999));
        return {Reason::Timeout,
                "Sunucu " + std::to_string(seconds.count()) + " saniye içinde yanıt vermedi (zaman aşımı): " + server +
                    ". Adres ve bağlantı noktası doğru mu, sunucu açık mı?"};
    }
    // Negative codes are getaddrinfo's. EAI_SYSTEM is left out because with it the cause lies in
    // errno, so it falls through to Failed.
    if (err_no < 0 && err_no != EAI_SYSTEM)
        return {Reason::UnknownHost, "Sunucu bulunamadı: " + server + " adı çözülemedi. Adresi denetleyin."};
    if (err_no == ECONNREFUSED)
        return {Reason::Refused, "Bağlantı reddedildi: " + server +
                                     " adresinde dinleyen bir sunucu yok. Bağlantı noktasını (--port) denetleyin."};
    // Every other cause, such as an unreachable host, keeps the caller's own text.
    return {Reason::Failed, "Sunucuya bağlanılamadı: " + text};
}

bool root_parts(std::string_view root, std::string& joined) {
    joined.clear();
    std::size_t pos = 0;
    // The loop uses <= so that the part after the last '/' is still read, even when it is empty:
    // "Yedek" yields the single part "Yedek".
    while (pos <= root.size()) {
        std::size_t end = root.find('/', pos);
        if (end == std::string_view::npos) end = root.size();
        const std::string_view part = root.substr(pos, end - pos);
        // Any ".." fails, even one that would stay inside the root, as in "/a/../b".
        if (part == "..") return false;
        // Empty parts from "//" and "." parts are skipped, so "//a/./b//" becomes "/a/b".
        if (!part.empty() && part != ".") {
            joined += '/';
            joined += part;
        }
        pos = end + 1;
    }
    // "" and "/" both come out as "/", the target's own root.
    if (joined.empty()) joined = "/";
    return true;
}

Outcome missing_root(std::string_view root) {
    return {Reason::MissingFolder, "Kök klasör bulunamadı: '" + std::string(root) + "' hedefte yok ya da bir klasör değil."};
}

Outcome login_refused(std::string_view detail) {
    std::string message = "Kullanıcı adı veya parola yanlış: sunucu girişi kabul etmedi";
    // The detail, such as the server's reply, is added in parentheses before the closing full
    // stop.
    if (!detail.empty()) message += " (" + std::string(detail) + ")";
    return {Reason::Login, message + "."};
}

}  // namespace crosslink::check
