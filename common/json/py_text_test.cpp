#include "common/json/py_text.h"

#include <gtest/gtest.h>

#include "common/json/parse.h"

// Expectations are the interpreter's repr() and str() of json.loads(text).
TEST(PyText, ReprAndStrOfDecodedValues) {
    struct Case { const char* json; const char* repr; const char* str; } cases[] = {
        {"{\"a\": 1, \"b\": null, \"c\": true, \"d\": \"x\", \"e\": [1.5, \"it's\"], \"f\": {}}", "{'a': 1, 'b': None, 'c': True, 'd': 'x', 'e': [1.5, \"it's\"], 'f': {}}", "{'a': 1, 'b': None, 'c': True, 'd': 'x', 'e': [1.5, \"it's\"], 'f': {}}"},
        {"\"a\\u00a0b\\u200b\\u2028c\\u007f\\u0085d\\tq'\\\"\\\\\\u011f\\ud83d\\ude00\"", "'a\\xa0b\\u200b\\u2028c\\x7f\\x85d\\tq\\'\"\\\\\xc4""\x9f""\xf0""\x9f""\x98""\x80""'", "a\xc2""\xa0""b\xe2""\x80""\x8b""\xe2""\x80""\xa8""c\x7f""\xc2""\x85""d\x09""q'\"\\\xc4""\x9f""\xf0""\x9f""\x98""\x80"""},
        {"[\"x\\udb40\\udc01\"]", "['x\\U000e0001']", "['x\\U000e0001']"},
        {"1e+16", "1e+16", "1e+16"},
        {"-0.0", "-0.0", "-0.0"},
        {"\"plain\"", "'plain'", "plain"},
    };
    for (const auto& c : cases) {
        auto v = common::json::parse(c.json);
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(common::json::py_repr(*v), c.repr) << c.json;
        EXPECT_EQ(common::json::py_str(*v), c.str) << c.json;
    }
}
