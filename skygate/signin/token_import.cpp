#include "skygate/signin/token_import.h"

#include <cxxabi.h>

#include <exception>

#include "common/json/parse.h"
#include "common/text/unicode.h"
#include "skygate/signin/native_redirect.h"

namespace skygate::signin {

namespace {

using Json = nlohmann::ordered_json;

struct UnreadableJson : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Json parse_or_throw(std::string_view text) {
    auto doc = common::json::parse(text);
    if (!doc) throw UnreadableJson(doc.error());
    return std::move(*doc);
}

common::Result<common::Done> import_parsed(Engine& engine, std::string_view text) {
    if (text.starts_with("{")) {
        Json data = parse_or_throw(text);
        if (data.is_object()) {
            auto inner = data.find("token");
            if (inner != data.end() && inner->is_string() && inner->get_ref<const std::string&>().starts_with("{")) {
                Json nested = parse_or_throw(inner->get_ref<const std::string&>());
                data = std::move(nested);
            }
        }
        if (!data.is_object() || !data.contains("access_token"))
            return common::failed("JSON içinde 'access_token' alanı bulunamadı.");
        engine.tokens().save(std::move(data), engine.clock().now());
        return common::Done{"OneDrive erişim anahtarı (Token) başarıyla içe aktarıldı."};
    }
    Json bare = Json::object();
    bare["access_token"] = std::string(text);
    bare["expires_at"] = engine.clock().now() + 3500;
    engine.tokens().save(std::move(bare), engine.clock().now());
    return common::Done{"Erişim anahtarı (Bearer Token) kaydedildi."};
}

}  // namespace

common::Result<common::Done> import_raw_token_json(Engine& engine, std::string_view raw_text) {
    const std::string_view text = common::text::strip(raw_text);
    if (text.empty()) return common::failed("Lütfen geçerli bir JSON token veya erişim anahtarı girin.");
    if (text.find("code=") != std::string_view::npos && text.find("nativeclient") != std::string_view::npos)
        return authenticate_with_native_redirect_url(engine, text);
    try {
        return import_parsed(engine, text);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        return common::failed(std::string("Token ayrıştırma hatası: ") + e.what());
    }
}

}  // namespace skygate::signin
