// Form and query decoding: addresses split into their parts, query strings into pairs, the
// loopback sign-in's callback target, and a pasted redirect address or code. What the
// encoders write, the decoders read back.
#include <cstdlib>

#include "common/text/unicode.h"
#include "common/text/url.h"
#include "fuzz/support/fuzz_input.h"
#include "skygate/signin/callback_query.h"
#include "skygate/signin/native_redirect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace url = common::url;
    const std::string_view text = fuzz::as_text(data, size);

    const url::Parts parts = url::split(text);
    try {
        if (const auto port = url::port(parts); port && (*port < 0 || *port > 65535)) std::abort();
    } catch (const url::UrlError&) {
    }
    (void)url::without_query(text);
    for (const auto& [name, value] : url::parse_query(parts.query)) {
        if (value.empty()) std::abort();  // pairs without a value are dropped
    }
    (void)skygate::signin::read_callback_query(text);
    (void)skygate::signin::code_from_pasted(common::text::strip(text));

    if (common::text::valid_utf8(text)) {
        if (url::unquote(url::quote_path(text)) != text) std::abort();
        if (url::unquote_plus(url::quote_plus(text)) != text) std::abort();
        if (!text.empty()) {
            const url::Pairs pairs{{std::string(text), std::string(text)}, {"k", "v"}};
            if (url::parse_query(url::form_encode(pairs)) != pairs) std::abort();
        }
    }
    return 0;
}
