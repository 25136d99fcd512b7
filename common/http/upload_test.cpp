/*
 * Uploads each kind of request body to the test server: regions of a temporary file, a body made
 * piece by piece through a callback, and a plain string. File regions sent as separate PUTs with
 * Content-Range must rejoin into the file on one kept-alive connection without "Expect". A file
 * shorter than its region must fail as Aborted, and a directory descriptor must throw the OS
 * error. After each failure the client must still complete the next request.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fs/os_error.h"
#include "common/http/client.h"
#include "common/http/test_server.h"

namespace common::http {
namespace {

using testing::Reply;
using testing::TestServer;

// A temporary file filled with a byte pattern, open for reading.
class TempFile {
public:
    // `mkstemp` replaces the X's in `path_`'s buffer in place, so `path_` then holds the file's
    // real name.
    explicit TempFile(std::size_t size) {
        path_ = (std::filesystem::temp_directory_path() / "http-upload-XXXXXX").string();
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0) throw std::runtime_error("mkstemp failed");
        content_.resize(size);
        // Each byte depends on its index, so a block that is misplaced, repeated or left out
        // changes the rejoined content.
        for (std::size_t i = 0; i < size; ++i) content_[i] = static_cast<char>((i * 7919 + i / 1024) & 0xff);
        // After the write the descriptor's position is at the end of the file; the first test
        // checks that uploading leaves it there.
        if (::write(fd_, content_.data(), size) != static_cast<ssize_t>(size)) throw std::runtime_error("write failed");
    }
    ~TempFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& content() const { return content_; }

private:
    std::string path_;
    std::string content_;
    int fd_ = -1;
};

class UploadTest : public ::testing::Test {
protected:
    Request put(Body body) {
        Request req;
        req.method = "PUT";
        req.url = server.url("/upload");
        // Five seconds bounds any wait, so a hung upload fails the test instead of stalling it.
        req.read_timeout = 5;
        req.body = std::move(body);
        return req;
    }

    TestServer server;
    Client client;
};

TEST_F(UploadTest, FileRegionsAreSentExactlyOverOneConnection) {
    // 5 MiB + 321 is 5243201 bytes; regions of 2 MiB start at 0, 2097152 and 4194304, and the last
    // is 1048897 bytes long.
    TempFile file(5 * 1024 * 1024 + 321);
    const std::int64_t chunk = 2 * 1024 * 1024;
    const std::int64_t total = static_cast<std::int64_t>(file.content().size());
    for (std::int64_t offset = 0; offset < total; offset += chunk) {
        const std::int64_t length = std::min(chunk, total - offset);
        Request req = put(FileRegion{file.fd(), offset, length, file.path()});
        req.headers = {{"Content-Range", "bytes " + std::to_string(offset) + "-" +
                                             std::to_string(offset + length - 1) + "/" + std::to_string(total)}};
        auto r = client.perform(req);
        ASSERT_TRUE(r) << r.error().message;
    }
    // The descriptor's own position is left alone.
    EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), total);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    std::string reassembled;
    for (const auto& r : seen) {
        // All three uploads must share the first connection, so each was fully sent and read
        // before the next began.
        EXPECT_EQ(r.connection, 1);
        EXPECT_EQ(r.header("Expect"), nullptr);
        // Each region is announced by its exact length, which the server used to read the body.
        EXPECT_EQ(*r.header("Content-Length"), std::to_string(r.body.size()));
        reassembled += r.body;
    }
    EXPECT_TRUE(reassembled == file.content());
    EXPECT_EQ(*seen[2].header("Content-Range"), "bytes 4194304-5243200/5243201");
}

TEST_F(UploadTest, FileShorterThanTheRegionAborts) {
    TempFile file(1000);
    // The region asks for bytes 500 to 1299 of a 1000-byte file, so only 500 bytes exist to be
    // read.
    auto r = client.perform(put(FileRegion{file.fd(), 500, 800, file.path()}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Aborted);
    EXPECT_NE(r.error().message.find(file.path()), std::string::npos) << r.error().message;
}

TEST_F(UploadTest, UnreadableFileRethrowsOsError) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    // A directory opened for reading gives a valid descriptor whose reads fail with EISDIR.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        (void)client.perform(put(FileRegion{fd, 0, 10, dir}));
        ADD_FAILURE() << "no exception";
    } catch (const common::OsError& e) {
        EXPECT_EQ(e.error_number(), EISDIR);
        EXPECT_EQ(e.filename(), dir);
    }
    ::close(fd);

    // The client recovers for the next request.
    auto r = client.perform(put(std::string("after")));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(server.requests().back().body, "after");
}

TEST_F(UploadTest, StreamedBodiesAreSentAsTheirBytesAreMade) {
    // The temporary file exists only for this statement; its content is copied out before it is
    // removed.
    const std::string content = TempFile(3 * 1024 * 1024 + 17).content();
    // The bytes come one small piece per call, whatever room the client offers.
    std::vector<std::int64_t> offsets;
    // The callback gets the requested room `n` and the offset to fill from, and returns at most
    // 100000 bytes, so the 3145745 bytes take at least 32 calls.
    StreamedBody body{static_cast<std::int64_t>(content.size()), [&](char* dst, std::size_t n, std::int64_t offset) {
                          offsets.push_back(offset);
                          const std::size_t k = std::min<std::size_t>({n, 100 * 1000, content.size() - offset});
                          std::memcpy(dst, content.data() + offset, k);
                          return k;
                      }};
    auto r = client.perform(put(body));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].body == content);
    EXPECT_EQ(*server.requests()[0].header("Content-Length"), std::to_string(content.size()));
    // Sorted offsets starting at 0 show that the callback is asked for the body front to back.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    EXPECT_EQ(offsets.front(), 0);

    // A maker that fails ends the request with its own exception; the client goes on.
    StreamedBody failing{10, [](char*, std::size_t, std::int64_t) -> std::size_t {
                             throw std::runtime_error("the stream broke");
                         }};
    // The inner catch checks the message and then rethrows, so `EXPECT_THROW` also sees that the
    // exception's type is kept.
    EXPECT_THROW(
        {
            try {
                (void)client.perform(put(failing));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "the stream broke");
                throw;
            }
        },
        std::runtime_error);
    r = client.perform(put(std::string("after")));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(server.requests().back().body, "after");
}

}  // namespace
}  // namespace common::http
