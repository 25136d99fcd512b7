// The rclone configuration reader (the file's text with undecodable bytes dropped, as it is
// read), and the token import the token found goes to; a text that is a token JSON is
// imported as a pasted one too. The engine's stores live in the scratch folder; its token
// endpoint is a loopback port where nothing listens.
#include <cstdlib>

#include "common/text/unicode.h"
#include "fuzz/support/fuzz_input.h"
#include "skygate/signin/rclone_import.h"
#include "skygate/signin/token_import.h"

namespace {

skygate::Engine& engine() {
    static skygate::Engine instance([] {
        skygate::EngineConfig config;
        config.endpoints.auth_url = "http://127.0.0.1:9/common/oauth2/v2.0/authorize";
        config.endpoints.token_url = "http://127.0.0.1:9/common/oauth2/v2.0/token";
        config.folders.token_file = fuzz::scratch_folder().file("onedrive_token.json");
        config.folders.settings_file = fuzz::scratch_folder().file("settings.json");
        return config;
    }());
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = common::text::utf8_drop_invalid(fuzz::as_text(data, size));
    if (const auto token = skygate::signin::rclone_onedrive_token(text)) {
        if (token->find("access_token") == std::string::npos) std::abort();
        (void)skygate::signin::import_raw_token_json(engine(), *token);
    }
    // A pasted token JSON (a bare token is stored as it is: nothing to read).
    if (common::text::strip(text).starts_with("{")) (void)skygate::signin::import_raw_token_json(engine(), text);
    return 0;
}
