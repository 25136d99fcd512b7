#include "skygate/signin/rclone_import.h"

#include <cxxabi.h>

#include <exception>
#include <vector>

#include "common/fs/files.h"
#include "common/fs/paths.h"
#include "common/text/unicode.h"
#include "skygate/signin/token_import.h"

namespace skygate::signin {

namespace {

// str.splitlines(): \n, \r, \r\n, \v, \f, \x1c-\x1e, U+0085, U+2028 and U+2029 end a line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == '\r') {
            width = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        } else if (c == '\n' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E)) {
            width = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            width = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            width = 3;
        }
        if (width == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

struct Remote {
    bool onedrive = false;
    std::optional<std::string> token;
};

}  // namespace

std::optional<std::string> rclone_onedrive_token(std::string_view config_text) {
    std::optional<Remote> remote;  // the section being read; none before the first header
    auto finished = [&]() -> std::optional<std::string> {
        if (remote && remote->onedrive && remote->token) return remote->token;
        return std::nullopt;
    };
    for (std::string_view raw : split_lines(config_text)) {
        const std::string_view line = common::text::strip(raw);
        if (line.starts_with("[") && line.ends_with("]")) {
            if (auto token = finished()) return token;
            remote = Remote{};
            continue;
        }
        if (!remote) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = common::text::strip(line.substr(0, eq));
        const std::string_view value = common::text::strip(line.substr(eq + 1));
        if (key == "type") {
            remote->onedrive = value == "onedrive";
        } else if (line.starts_with("token") && !remote->token && value.find("access_token") != std::string_view::npos) {
            remote->token = std::string(value);
        }
    }
    return finished();
}

std::string rclone_config_path(const std::string& home) {
    return common::fs::join(common::fs::join(common::fs::join(home, ".config"), "rclone"), "rclone.conf");
}

common::Result<common::Done> import_from_rclone_config(Engine& engine, const std::string& home) {
    const std::string path = rclone_config_path(home);
    if (!common::fs::exists(path)) return common::failed("Sistemde ~/.config/rclone/rclone.conf dosyası bulunamadı.");
    try {
        const std::string text = common::text::utf8_drop_invalid(common::fs::read_file(path));
        if (auto token = rclone_onedrive_token(text)) return import_raw_token_json(engine, *token);
        return common::failed("rclone.conf içinde OneDrive token kaydı bulunamadı.");
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        return common::failed(std::string("rclone.conf okunamadı: ") + e.what());
    }
}

}  // namespace skygate::signin
