#include "common/json/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/json/dump.h"

namespace {

using nlohmann::ordered_json;
namespace j = common::json;

ordered_json parsed(const std::string& text) {
    auto r = j::parse(text);
    if (!r) ADD_FAILURE() << text << ": " << r.error();
    return r ? *r : ordered_json();
}

TEST(Parse, ReadsValuesWithWhiteSpaceAround) {
    EXPECT_EQ(parsed(" \t\r\n 1 \n"), 1);
    EXPECT_EQ(parsed("\"x\""), "x");
    EXPECT_EQ(parsed("null"), nullptr);
    EXPECT_EQ(parsed("[true, false, null]"), ordered_json::array({true, false, nullptr}));
    EXPECT_EQ(j::dump_compact(parsed(" {\"b\" :1 ,\"a\":[ ] ,\"c\":{}}")),
              R"({"b": 1, "a": [], "c": {}})");
}

TEST(Parse, DuplicateKeysKeepTheFirstPlaceAndTheLastValue) {
    EXPECT_EQ(j::dump_compact(parsed(R"({"a": 1, "b": 2, "a": 3})")), R"({"a": 3, "b": 2})");

    // Enough members that the key lookup switches to its index.
    std::string text = "{";
    for (int i = 0; i < 40; ++i) {
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    }
    text += R"("k5": "again", "k0": "first", "k39": [], "new": 1})";
    ordered_json v = parsed(text);
    ASSERT_EQ(v.size(), 41u);
    const auto& members = v.get_ref<const ordered_json::object_t&>();
    EXPECT_EQ(members.front().first, "k0");
    EXPECT_EQ(members.front().second, "first");
    EXPECT_EQ(v["k5"], "again");
    EXPECT_EQ(v["k6"], 6);
    EXPECT_EQ(v["k39"], ordered_json::array());
    EXPECT_EQ(members.back().first, "new");
}

TEST(Parse, NumbersAsTheInterpreterReadsThem) {
    struct Case { const char* text; const char* dumped; } cases[] = {
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"1E+2", "100.0"},
        {"2.50", "2.5"},
        {"1e-400", "0.0"},
        {"-0.000000001e-400", "-0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Beyond 64 bits the interpreter keeps an exact integer; the nearest double here.
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1e-310", "1e-310"},
    };
    for (const auto& c : cases) EXPECT_EQ(j::dump_compact(parsed(c.text)), c.dumped) << c.text;

    EXPECT_TRUE(parsed("3").is_number_unsigned());
    EXPECT_TRUE(parsed("-3").is_number_integer());
    EXPECT_TRUE(parsed("3.0").is_number_float());
    EXPECT_EQ(parsed("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parsed("-12345678901234567890e390"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parsed("[-Infinity]")[0], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(parsed("NaN").get<double>()));
}

TEST(Parse, StringEscapes) {
    EXPECT_EQ(parsed(R"("\ud83d\ude00\u00e7\/\"\\\b\f\n\r\t")"), "😀ç/\"\\\b\f\n\r\t");
    EXPECT_EQ(parsed(R"("\u0000")"), std::string(1, '\0'));
    EXPECT_EQ(parsed("\"Şişli \x7f\""), "Şişli \x7f");
}

// Error texts as the interpreter gives them; positions count code points.
TEST(Parse, ErrorsReadAsTheInterpretersMessages) {
    struct Case { const char* text; const char* error; } cases[] = {
        {"", "Expecting value: line 1 column 1 (char 0)"},
        {"   ", "Expecting value: line 1 column 4 (char 3)"},
        {"nul", "Expecting value: line 1 column 1 (char 0)"},
        {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
        {R"({"a":1,})",
         "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
        {R"({"a" 1})", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
        {R"({"a":1 "b":2})", "Expecting ',' delimiter: line 1 column 8 (char 7)"},
        {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
        {"{1:2}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
        {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
        {"\"a\x01\"", "Invalid control character at: line 1 column 3 (char 2)"},
        {R"("\x")", "Invalid \\escape: line 1 column 2 (char 1)"},
        {R"("\u12")", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
        {R"("\u12g4")", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
        {R"("\ud83d\uzzzz")", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
        {R"("\ud83d\ude00)", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
        {R"("\)", "Unterminated string starting at: line 1 column 1 (char 0)"},
        {"1 2", "Extra data: line 1 column 3 (char 2)"},
        {"01", "Extra data: line 1 column 2 (char 1)"},
        {"1.", "Extra data: line 1 column 2 (char 1)"},
        {"1e", "Extra data: line 1 column 2 (char 1)"},
        {"-", "Expecting value: line 1 column 1 (char 0)"},
        {"[.5]", "Expecting value: line 1 column 2 (char 1)"},
        {"+1", "Expecting value: line 1 column 1 (char 0)"},
        {"'a'", "Expecting value: line 1 column 1 (char 0)"},
        {"\f1", "Expecting value: line 1 column 1 (char 0)"},
        {"[", "Expecting value: line 1 column 2 (char 1)"},
        {"{", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
        {R"({"a")", "Expecting ':' delimiter: line 1 column 5 (char 4)"},
        {"[1,\n 2,\n x]", "Expecting value: line 3 column 2 (char 9)"},
        {"\"ş\" x", "Extra data: line 1 column 5 (char 4)"},
        {"\xEF\xBB\xBF{}",
         "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
    };
    for (const auto& c : cases) {
        auto r = j::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(Parse, RefusesWhatUtf8TextCannotHold) {
    // The interpreter would keep lone surrogates; they have no UTF-8 form.
    for (const char* text :
         {R"("\ud800")", R"("\ud83dx")", R"("\ude00\ud83d")", R"("\ud83d\u0041")"}) {
        auto r = j::parse(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().rfind("Lone surrogate", 0), 0u) << r.error();
    }
    for (const char* text : {"\"\xff\"", "[\"\xed\xa0\x80\"]", "\xc3"}) {
        EXPECT_FALSE(j::parse(text)) << text;
    }
}

TEST(Parse, DeepNestingFailsWithoutExhaustingTheStack) {
    std::string ok = std::string(1000, '[') + std::string(1000, ']');
    auto deep = j::parse(ok);
    ASSERT_TRUE(deep);
    std::string written = j::dump_compact(*deep);
    EXPECT_EQ(written, ok);
    auto r = j::parse(std::string(200000, '['));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "maximum recursion depth exceeded while decoding a JSON array from a unicode string");
}

TEST(ParseReply, SaysWhenTheBodyIsNotUtf8) {
    auto r = j::parse_reply("{\"a\": \"\xff\"}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "'utf-8' codec can't decode the reply body");
    r = j::parse_reply("{\"a\": ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), j::parse("{\"a\": ").error());
    EXPECT_EQ(*j::parse_reply(" {\"a\": \"\u00e7\"}"), (ordered_json{{"a", "\u00e7"}}));
}

TEST(Truthiness, FollowsTheInterpreter) {
    struct Case { ordered_json value; bool truthy; } cases[] = {
        {nullptr, false}, {false, false}, {true, true},
        {0, false}, {-1, true}, {0u, false}, {7u, true},
        {0.0, false}, {-0.0, false}, {0.5, true}, {std::numeric_limits<double>::quiet_NaN(), true},
        {"", false}, {" ", true}, {"0", true},
        {ordered_json::array(), false}, {ordered_json::array({0}), true},
        {ordered_json::object(), false}, {{{"a", nullptr}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(j::is_truthy(c.value), c.truthy) << c.value.dump();
}

}  // namespace
