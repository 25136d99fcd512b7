// The settings file: whatever it holds, loading gives the defaults with an object laid over
// them, and the settings the sign-ins read come out as text or their fallback.
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "skygate/engine/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using skygate::engine::SettingsStore;
    const std::string path = fuzz::scratch_file("settings.json", fuzz::as_text(data, size));
    const skygate::engine::SettingsDefaults defaults{"client", "http://localhost:53682/"};
    const auto map = skygate::engine::load_settings(path, defaults);
    if (!map.is_object() || map.size() < 5) std::abort();

    SettingsStore store(path, defaults);
    for (const char* key : {"client_id", "redirect_uri", "default_local_dir", "chunk_size_mb", "other"}) {
        (void)store.trimmed_text(key, "fallback");
        (void)store.text_or(key, "fallback");
    }
    return 0;
}
