#include "common/fs/download_sink.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/fs/os_error.h"
#include "common/testing/temp_dir.h"

using namespace common::fs;
using common::http::Header;
using common::testing::folder_names;
using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;

namespace {

struct Calls {
    std::vector<std::pair<int64_t, int64_t>> seen;
    DownloadSink::PieceFn fn() {
        return [this](int64_t r, int64_t t) { seen.emplace_back(r, t); };
    }
};

}  // namespace

TEST(DownloadSink, PiecesOf256KiBAndTheLastShortOne) {
    TempDir dir;
    const std::string target = dir.file("f.bin");
    Calls calls;
    DownloadSink sink(target, 0, calls.fn());
    const std::string body(2 * kPieceSize + 1000, 'x');
    sink.on_headers(200, {{"Content-Length", std::to_string(body.size())}});
    // Delivered in odd slices, as the network hands them over.
    for (std::size_t off = 0; off < body.size(); off += 16411) sink.on_data(std::string_view(body).substr(off, 16411));
    EXPECT_EQ(calls.seen.size(), 2u);
    sink.finish();
    const int64_t total = static_cast<int64_t>(body.size());
    EXPECT_EQ(calls.seen, (std::vector<std::pair<int64_t, int64_t>>{
                              {kPieceSize, total}, {2 * kPieceSize, total}, {total, total}}));
    EXPECT_EQ(read_text(target), body);
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"f.bin"});
}

TEST(DownloadSink, ExactMultipleHasNoExtraCallAndFallbackTotal) {
    TempDir dir;
    Calls calls;
    DownloadSink sink(dir.file("f"), kPieceSize, calls.fn());
    sink.on_headers(200, {{"Transfer-Encoding", "chunked"}});
    sink.on_data(std::string(kPieceSize, 'a'));
    sink.finish();
    EXPECT_EQ(calls.seen, (std::vector<std::pair<int64_t, int64_t>>{{kPieceSize, kPieceSize}}));

    // A zero length is a length: no fallback to the item's size.
    DownloadSink empty(dir.file("e"), 777, calls.fn());
    empty.on_headers(200, {{"Content-Length", "0"}});
    empty.finish();
    EXPECT_EQ(empty.total(), 0);
    EXPECT_EQ(read_text(dir.file("e")), "");
}

TEST(DownloadSink, WithoutALengthTheItemSizeMustMatch) {
    TempDir dir;
    const std::string target = dir.file("keep.txt");
    write_text(target, "previous");
    struct Case {
        std::size_t body;
        const char* error;
    };
    for (const Case& c : {Case{29, "IncompleteRead(29 bytes read, 71 more expected)"},
                          Case{0, "IncompleteRead(0 bytes read, 100 more expected)"},
                          Case{101, "more bytes than the item's size of 100"}}) {
        SCOPED_TRACE(c.body);
        DownloadSink sink(target, 100, {});
        sink.on_headers(200, {{"Transfer-Encoding", "chunked"}});
        try {
            sink.on_data(std::string(c.body, 'n'));
            sink.finish();
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"keep.txt"});
    // A size of 0 is unknown: any body is taken.
    DownloadSink sink(target, 0, {});
    sink.on_headers(200, {});
    sink.on_data("fresh");
    sink.finish();
    EXPECT_EQ(read_text(target), "fresh");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"keep.txt"});
}

TEST(DownloadSink, FailuresKeepTheOldFileAndLeaveNoPart) {
    TempDir dir;
    const std::string target = dir.file("keep.txt");
    write_text(target, "previous");
    {
        DownloadSink sink(target, 0, {});
        EXPECT_THROW(
            {
                try {
                    sink.on_headers(404, {});
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "HTTP Error 404: Not Found");
                    throw;
                }
            },
            std::runtime_error);
    }
    {
        DownloadSink sink(target, 0, {});
        try {
            sink.on_headers(200, {{"Content-Length", "12x"}});
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "invalid literal for int() with base 10: '12x'");
        }
    }
    {
        DownloadSink sink(target, 0, {});
        sink.on_headers(200, {{"Content-Length", "100"}});
        sink.on_data(std::string(29, 'n'));
        try {
            sink.finish();
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "IncompleteRead(29 bytes read, 71 more expected)");
        }
    }
    {
        // Abandoned mid-body (the transfer failed): the destructor removes the part.
        DownloadSink sink(target, 0, {});
        sink.on_headers(200, {});
        sink.on_data(std::string(kPieceSize + 5, 'n'));
    }
    EXPECT_EQ(read_text(target), "previous");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"keep.txt"});
}
