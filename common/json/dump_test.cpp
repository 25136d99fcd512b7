/*
 * Tests dump_store and dump_compact against expected texts for a table of values. A second test
 * reads both forms back through common::json::parse and checks that the store text written again
 * is the same. Further tests check that NaN and infinities at any depth throw
 * std::invalid_argument with the exact message from append_float. Invalid UTF-8 in a top-level
 * string, an array element or an object key must throw as well, and so must a binary value.
 */
#include "common/json/dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/json/parse.h"

namespace {

using nlohmann::ordered_json;
using namespace std::string_literals;
namespace j = common::json;

// Covers every scalar type, nested arrays and objects, and empty containers at several depths; the
// members come out in this order because ordered_json keeps insertion order.
ordered_json nested() {
    return {{"name", "Yedek"},
            {"count", 3},
            {"ratio", 0.1},
            {"on", true},
            {"off", false},
            {"none", nullptr},
            {"list", ordered_json::array({1, ordered_json::array({2, ordered_json::array()}),
                                          ordered_json::object()})},
            {"obj", {{"a", {{"b", ordered_json::array({ordered_json{{"c", "d"}}})}}}}},
            {"empty_obj", ordered_json::object()},
            {"empty_list", ordered_json::array()}};
}

// One value together with the exact text each form must write for it.
struct DumpCase {
    const char* name;
    ordered_json value;
    std::string store;    // json.dumps(v, indent=2, ensure_ascii=False)
    std::string compact;  // json.dumps(v)
};

// Expected texts are what the interpreter's json module writes for the same values.
std::vector<DumpCase> dump_cases() {
    // In the control characters case the store text keeps 0x7F and U+2028 raw while the compact
    // text escapes both, and '/' stays unescaped in both. The floats case shows float_repr's
    // shortest round-trip texts, such as 1e+16, 1e-07, 1.0 and -0.0.
    return {
        {"nested", nested(),
         "{\n  \"name\": \"Yedek\",\n  \"count\": 3,\n  \"ratio\": 0.1,\n  \"on\": true,\n"
         "  \"off\": false,\n  \"none\": null,\n  \"list\": [\n    1,\n    [\n      2,\n"
         "      []\n    ],\n    {}\n  ],\n  \"obj\": {\n    \"a\": {\n      \"b\": [\n"
         "        {\n          \"c\": \"d\"\n        }\n      ]\n    }\n  },\n"
         "  \"empty_obj\": {},\n  \"empty_list\": []\n}",
         R"({"name": "Yedek", "count": 3, "ratio": 0.1, "on": true, "off": false, "none": null, )"
         R"("list": [1, [2, []], {}], "obj": {"a": {"b": [{"c": "d"}]}}, "empty_obj": {}, )"
         R"("empty_list": []})"},
        {"turkish and emoji", {{"ad", "Şişli İstanbul ğüçöı"}, {"emoji", "yedek 😀 tamam"}},
         "{\n  \"ad\": \"Şişli İstanbul ğüçöı\",\n  \"emoji\": \"yedek 😀 tamam\"\n}",
         R"({"ad": "\u015ei\u015fli \u0130stanbul \u011f\u00fc\u00e7\u00f6\u0131", )"
         R"("emoji": "yedek \ud83d\ude00 tamam"})"},
        {"control characters", "a\"b\\c\nd\re\tf\bg\fh\0i\x1fj\x7fk\u2028l/m"s,
         R"("a\"b\\c\nd\re\tf\bg\fh\u0000i\u001fj)" "\x7f" "k\u2028l/m\"",
         R"("a\"b\\c\nd\re\tf\bg\fh\u0000i\u001fj\u007fk\u2028l/m")"},
        {"non-ASCII keys", {{"ğ\n", "x"}}, "{\n  \"ğ\\n\": \"x\"\n}", R"({"\u011f\n": "x"})"},
        {"floats",
         ordered_json::array({1700000000.5, 1e16, 0.1, -0.0, 1.0, 1e-7, 123456789012345678.0,
                              2.5e-300}),
         "[\n  1700000000.5,\n  1e+16,\n  0.1,\n  -0.0,\n  1.0,\n  1e-07,\n"
         "  1.2345678901234568e+17,\n  2.5e-300\n]",
         "[1700000000.5, 1e+16, 0.1, -0.0, 1.0, 1e-07, 1.2345678901234568e+17, 2.5e-300]"},
        {"integers",
         ordered_json::array({0, -1, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<uint64_t>::max()}),
         "[\n  0,\n  -1,\n  9223372036854775807,\n  -9223372036854775808,\n"
         "  18446744073709551615\n]",
         "[0, -1, 9223372036854775807, -9223372036854775808, 18446744073709551615]"},
        {"top-level string", "x", "\"x\"", "\"x\""},
        {"top-level null", nullptr, "null", "null"},
        {"empty array", ordered_json::array(), "[]", "[]"},
        {"empty object", ordered_json::object(), "{}", "{}"},
    };
}

// Streaming c.name into each failure names the case that did not match.
TEST(Dump, WritesTheInterpretersTexts) {
    for (const auto& c : dump_cases()) {
        EXPECT_EQ(j::dump_store(c.value), c.store) << c.name;
        EXPECT_EQ(j::dump_compact(c.value), c.compact) << c.name;
    }
}

// A parse that lost member order, precision or a character would change the store text written
// again. This also holds -0.0, int64 min and uint64 max to an exact round trip.
TEST(Dump, BothFormsReadBackAsTheSameValue) {
    for (const auto& c : dump_cases()) {
        for (const auto& text : {c.store, c.compact}) {
            auto back = j::parse(text);
            // ASSERT_TRUE ends the test at the first text that does not parse and prints the
            // parser's message.
            ASSERT_TRUE(back) << c.name << ": " << back.error();
            EXPECT_EQ(j::dump_store(*back), c.store) << c.name;
        }
    }
}

TEST(Dump, RefusesNanAndInfinityWherever) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The infinities sit inside an array and a nested object, so the error must surface from any
    // depth; each message ends with the value as float_repr writes it.
    struct Case { ordered_json value; const char* message; } cases[] = {
        {nan, "Out of range float values are not JSON compliant: nan"},
        {ordered_json::array({1, inf}), "Out of range float values are not JSON compliant: inf"},
        {{{"a", {{"b", -inf}}}}, "Out of range float values are not JSON compliant: -inf"},
    };
    for (const auto& c : cases) {
        // Both dump functions share one signature, so a single loop runs each case through both
        // forms.
        for (auto dump : {&j::dump_store, &j::dump_compact}) {
            try {
                dump(c.value);
                // Reached only when the dump returned instead of throwing.
                ADD_FAILURE() << "written: " << c.message;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(Dump, RefusesTextThatIsNotUtf8) {
    // Each string is tried as a top-level value, as an element after a valid one, and as an object
    // key.
    const char* bad[] = {
        "\xff",              // never a UTF-8 byte
        "ab\xc3",            // cut short
        "\xc0\xaf",          // overlong "/"
        "\xed\xa0\x80",      // a surrogate
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "\x80z",             // stray continuation byte
    };
    for (const char* s : bad) {
        EXPECT_THROW(j::dump_store(s), std::invalid_argument) << s;
        // The valid element "ok" is written first, yet the call still throws, so no part of the
        // text is returned.
        EXPECT_THROW(j::dump_compact(ordered_json::array({"ok", s})), std::invalid_argument) << s;
        EXPECT_THROW(j::dump_store({{s, 1}}), std::invalid_argument) << "key " << s;
    }
    // A binary value has no JSON text in either form.
    EXPECT_THROW(j::dump_store(ordered_json::binary({1, 2})), std::invalid_argument);
}

}  // namespace
