// The JSON reader of both modules (every reply body and store file goes through it), with the
// two writers: whatever the reader accepts and a writer can write must read back as the same
// value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json/dump.h"
#include "common/json/parse.h"
#include "common/json/py_text.h"

namespace {

using Json = nlohmann::ordered_json;

void check_round_trip(const Json& value, std::string (*dump)(const Json&)) {
    std::string text;
    try {
        text = dump(value);
    } catch (const std::invalid_argument&) {
        return;  // NaN and the infinities have no JSON form
    }
    auto again = common::json::parse(text);
    if (!again || *again != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = common::json::parse(text);
    if (!value) return 0;
    (void)common::json::is_truthy(*value);
    (void)common::json::py_str(*value);
    check_round_trip(*value, common::json::dump_compact);
    check_round_trip(*value, common::json::dump_store);
    return 0;
}
