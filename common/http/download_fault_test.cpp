// A download through the client into a DownloadSink when the server goes silent or hangs up:
// the wait ends with the client's time-out, the earlier file stays and no part file is left.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/fs/download_sink.h"
#include "common/http/client.h"
#include "common/http/test_server.h"
#include "common/testing/temp_dir.h"

namespace common::http {
namespace {

using testing::Reply;
using testing::TestServer;

struct Case {
    const char* what;
    Reply::Mode mode;
    Error::Kind kind;
};

TEST(DownloadFaults, SilenceOrHangUpKeepsTheEarlierFile) {
    const Case cases[] = {
        {"silent before the head", Reply::Mode::Stall, Error::Kind::Timeout},
        {"silent inside the body", Reply::Mode::StallMidBody, Error::Kind::Timeout},
        {"hang-up inside the head", Reply::Mode::DropMidHead, Error::Kind::Network},
        {"hang-up inside the body", Reply::Mode::DropMidBody, Error::Kind::Network},
    };
    // Half of it (what the silent and cut replies send) is more than one piece: a part file exists.
    const std::string body(2 * common::fs::kPieceSize + 11, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server;
        server.push(Reply{.headers = {{"Server", "scripted"}}, .body = body, .mode = c.mode});
        common::testing::TempDir dir;
        const std::string target = dir.file("d.bin");
        common::testing::write_text(target, "previous");

        Client client;
        Request req{.method = "GET", .url = server.url("/d.bin")};
        req.read_timeout = 1;
        {
            common::fs::DownloadSink sink(target, static_cast<int64_t>(body.size()), {});
            auto r = client.perform(req, sink);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
        }
        EXPECT_EQ(common::testing::read_text(target), "previous");
        EXPECT_EQ(common::testing::folder_names(dir), std::vector<std::string>{"d.bin"});
    }
}

}  // namespace
}  // namespace common::http
