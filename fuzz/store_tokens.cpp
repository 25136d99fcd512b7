// The token file, and the token map a sign-in or refresh stores (the identity provider's reply
// or a pasted token JSON): loading joins the secrets the file lacks, storing adds the expiry
// from "expires_in" and splits the secrets off, and what was stored reads back whole.
#include <cstdlib>
#include <stdexcept>

#include "fuzz/support/fuzz_input.h"
#include "skygate/engine/token_store.h"

namespace {

using skygate::engine::Json;

// A credential store that keeps what it is given in memory.
class MemorySecrets : public skygate::engine::TokenSecrets {
public:
    std::optional<Json> load() override { return kept_; }
    bool replace(const Json& secrets) override {
        kept_ = secrets;
        return true;
    }
    void clear() override { kept_ = Json::object(); }

private:
    Json kept_ = {{"access_token", "stored-access"}, {"refresh_token", "stored-refresh"}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::scratch_file("onedrive_token.json", fuzz::as_text(data, size));
    skygate::engine::TokenStore store(path, std::make_shared<MemorySecrets>());
    (void)store.is_authenticated();

    Json map = store.read();
    try {
        store.save(std::move(map), 1'700'000'000.0);
    } catch (const std::invalid_argument&) {
        return 0;  // an expiry int() refuses, or a value without a JSON form (NaN)
    } catch (const std::domain_error&) {
        return 0;
    }
    // What was stored reads back: the file's rest joined with the secrets split off it.
    const nlohmann::json stored = *store.current();
    const nlohmann::json read_back = store.read();
    if (stored != read_back) std::abort();
    return 0;
}
