/*
 * Tests the device-code polling loop with no network and no real waiting. FakeClock advances only
 * when the loop sleeps, and Script hands out canned replies in order while recording every form
 * sent. run wires both into poll_device_code with a fixed device code and native id. Tables check
 * the sleep sequence, the final message and the number of requests for interval rules, slow_down,
 * deadlines, bounded intervals and a failing store.
 */
#include "skygate/signin/device_code.h"

#include <limits>

#include <gtest/gtest.h>

#include "common/testing/result_text.h"

using namespace skygate::signin;
using common::testing::shown_text;
namespace engine = skygate::engine;
using Json = nlohmann::ordered_json;

namespace {

// A clock that only moves when the loop sleeps (plus a fixed cost per request).
struct FakeClock : common::time::Clock {
    // Mutable because Clock's methods are const; starting at 1000 puts every deadline at 1000 plus
    // the timeout.
    mutable double t = 1000.0;
    mutable std::vector<double> sleeps;
    double now() const override { return t; }
    // Each sleep is recorded so tests can compare the exact waits the loop asked for.
    void sleep(double s) const override {
        sleeps.push_back(s);
        t += s;
    }
};

using PollReply = common::Result<common::http::Response>;

PollReply reply(long status, const std::string& body) {
    common::http::Response r;
    r.status = status;
    r.body = body;
    return r;
}

struct Script {
    Script() = default;
    explicit Script(std::vector<PollReply> r) : replies(std::move(r)) {}
    std::vector<PollReply> replies;
    std::vector<common::url::Pairs> forms;
    size_t next = 0;
    // The lambda captures this, so the Script must outlive the loop; replies.at throws if the loop
    // asks for more replies than were scripted.
    PollSender sender() {
        return [this](const common::url::Pairs& f) {
            forms.push_back(f);
            return replies.at(next++);
        };
    }
};

common::Result<common::Done> run(Script& s, FakeClock& c, double interval, double timeout,
                                 const std::string& client = "", Json* stored = nullptr) {
    // The store lambda drops the tokens unless a target is given.
    return poll_device_code("DC", interval, timeout, client, "native-id", c, s.sender(),
                            [&](Json t) { if (stored) *stored = std::move(t); });
}

const std::string kPending = R"({"error": "authorization_pending"})";
const std::string kSlow = R"({"error": "slow_down"})";

}  // namespace

TEST(DevicePoll, IntervalRulesAndSlowDown) {
    // Trace of the second case: interval 0 is raised to 3; slow_down makes it 2, which still
    // clamps to 3; a second slow_down makes it 4. The sleeps are therefore 3, 3, 4 before the
    // approval.
    struct Case { double interval; std::vector<std::string> errors; std::vector<double> sleeps; } cases[] = {
        {5, {kPending, kSlow, kSlow, kPending, kPending}, {5, 5, 7, 9, 9, 9}},
        {0, {kSlow, kSlow}, {3, 3, 4}},
        {4.5, {kPending}, {4.5, 4.5}},
        {1, {}, {3}},
    };
    for (const auto& c : cases) {
        Script s;
        for (const auto& e : c.errors) s.replies.push_back(reply(400, e));
        s.replies.push_back(reply(200, R"({"access_token": "at", "expires_in": 3600})"));
        FakeClock clock;
        Json stored;
        // " custom " checks the trimming: both the form and the stored tokens carry "custom".
        auto r = run(s, clock, c.interval, 300, " custom ", &stored);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(shown_text(r), "Microsoft OneDrive resmi cihaz kodu ile bağlantı tamamlandı!");
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(stored["auth_client_id"], "custom");
        EXPECT_EQ(s.forms[0], (common::url::Pairs{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                  {"client_id", "custom"}, {"device_code", "DC"}}));
    }
}

TEST(DevicePoll, EndingsTable) {
    struct Case { std::vector<PollReply> replies; double timeout; bool ok; std::string message; size_t sent; } cases[] = {
        {{}, 0, false, "Cihaz kodu doğrulama süresi doldu.", 0},
        {{}, -5, false, "Cihaz kodu doğrulama süresi doldu.", 0},
        {{reply(400, R"({"error": "expired_token", "error_description": "AADSTS70020: expired"})")}, 300, false,
         "Giriş reddedildi veya süresi doldu: AADSTS70020: expired", 1},
        {{reply(400, R"({"error_description": "only a description"})")}, 300, false,
         "Giriş reddedildi veya süresi doldu: only a description", 1},
        {{reply(400, R"({"error": "access_denied"})")}, 300, false, "Giriş reddedildi veya süresi doldu: access_denied", 1},
        {{reply(502, "<html>bad gateway</html>")}, 300, false, "HTTP Hatası: 502", 1},
        {{reply(400, "[1, 2]")}, 300, false, "HTTP Hatası: 400", 1},
        {{common::fail(common::Error::of(common::Error::Kind::Network, "Connection refused"))}, 300, false, "Bağlantı hatası: Connection refused", 1},
        {{reply(200, "not json")}, 300, false, "", 1},
        // A success without access_token: no message, the next attempt follows.
        {{reply(200, R"({"interval": 5})"), reply(200, R"({"access_token": "x"})")}, 300, true,
         "Microsoft OneDrive resmi cihaz kodu ile bağlantı tamamlandı!", 2},
    };
    // A timeout of 0 or below ends the loop before any sleep or request, which is why those rows
    // expect zero forms.
    for (auto& c : cases) {
        Script s(c.replies);
        FakeClock clock;
        auto r = run(s, clock, 5, c.timeout);
        EXPECT_EQ(r.ok(), c.ok);
        if (!c.message.empty()) {
            EXPECT_EQ(shown_text(r), c.message);
        } else {
            // The "not json" row gets a parser message that is not fixed here, so only its prefix
            // is checked.
            EXPECT_EQ(shown_text(r).rfind("Bağlantı hatası: ", 0), 0u) << shown_text(r);
        }
        EXPECT_EQ(s.forms.size(), c.sent);
    }
}

TEST(DevicePoll, DeadlinePassingDuringASleepStillSendsAndDecides) {
    Script s({reply(400, kPending), reply(200, R"({"access_token": "late"})")});
    FakeClock clock;
    Json stored;
    // 6 s budget with 5 s sleeps: attempt 2 begins at +5 (< 6), sleeps only up to the
    // deadline, and its approval still counts.
    auto r = run(s, clock, 5, 6, "", &stored);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(clock.sleeps, (std::vector<double>{5, 1}));
    // An empty client argument falls back to the native id passed by run.
    EXPECT_EQ(stored["auth_client_id"], "native-id");
    EXPECT_EQ(stored["access_token"], "late");
}

TEST(DevicePoll, IntervalIsBoundedAndNeverWaitsPastTheDeadline) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Traces: 1e300 clamps to 60, the second sleep is cut to the 40 s left, and the loop then
    // times out. -inf clamps to 3, giving 3, 3 and the last 1 s of a 7 s budget.
    struct Case { double interval; double timeout; std::vector<double> sleeps; } cases[] = {
        {inf, 300, {60, 60, 60, 60, 60}},
        {1e300, 100, {60, 40}},
        {-inf, 7, {3, 3, 1}},
        {nan, 6, {3, 3}},
        {30, 10, {10}},
        {5, inf, {5, 5, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        Script s;
        // Four pending replies followed by a refusal cap each case at five attempts, so even an
        // infinite timeout ends.
        for (std::size_t i = 0; i < 4; ++i) s.replies.push_back(reply(400, kPending));
        s.replies.push_back(reply(400, R"({"error": "expired_token"})"));
        FakeClock clock;
        (void)run(s, clock, c.interval, c.timeout);
        EXPECT_EQ(clock.sleeps, c.sleeps);
    }
}

// A throwing store turns an approved reply into a failure carrying the exception's text.
TEST(DevicePoll, StoreFailureIsAConnectionFailure) {
    Script s({reply(200, R"({"access_token": "x"})")});
    FakeClock clock;
    auto r = poll_device_code("DC", 5, 300, "", "native-id", clock, s.sender(),
                              [](Json) { throw std::runtime_error("disk full"); });
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(shown_text(r), "Bağlantı hatası: disk full");
}
