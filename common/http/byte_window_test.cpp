#include "common/http/byte_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common::http {
namespace {

// What the window lets through of a body arriving in the given pieces.
std::string through(ByteWindow w, long status, const std::vector<std::string>& pieces) {
    w.start(status);
    std::string out;
    for (const auto& p : pieces) out += w.cut(p);
    return out;
}

TEST(ByteWindowTest, CutsThePartWhateverTheServerSends) {
    const std::vector<std::string> whole = {"0123", "4567", "89"};
    struct Case {
        ByteWindow window;
        long status;
        std::vector<std::string> pieces;
        std::string expected;
    } cases[] = {
        {ByteWindow(3, 4, true), 206, {"34", "56"}, "3456"},        // honoured
        {ByteWindow(3, 4, true), 200, whole, "3456"},               // ignored: start skipped, end dropped
        {ByteWindow(0, 10, false), 200, whole, "0123456789"},       // no range at all
        {ByteWindow(8, 2, true), 200, whole, "89"},                 // skip spans pieces
        {ByteWindow(3, 2, true), 206, {"34", "56789"}, "34"},       // a server sending too much
    };
    for (const auto& c : cases) EXPECT_EQ(through(c.window, c.status, c.pieces), c.expected);
}

TEST(ByteWindowTest, CountsWhatIsLeftAndNamesTheRange) {
    ByteWindow w(5, 3, true);
    w.start(206);
    EXPECT_EQ(w.cut("56"), "56");
    EXPECT_EQ(w.left(), 1);
    EXPECT_EQ(w.cut("7"), "7");
    EXPECT_EQ(w.left(), 0);
    EXPECT_EQ(range_field(5, 3), "bytes=5-7");
}

}  // namespace
}  // namespace common::http
