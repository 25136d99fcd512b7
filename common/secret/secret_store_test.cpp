// Against a real gnome-keyring (Keyring, KeyringLocked: run under tests/support/with-keyring.sh)
// and against no bus at all (NoService: DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent).
// CMake runs each suite in its own process.
#include "common/secret/secret_store.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace common::secret;
using namespace std::chrono_literals;

constexpr const char* kSchema = "org.skorvin.cloud.TestToken";

// Output of a shell command (which only ever gets fixed text from these tests) and its status.
std::pair<std::string, int> shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {out, -1};
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What another program (secret-tool) sees for these attributes of kSchema.
std::pair<std::string, int> outside_lookup(const Attributes& attributes, const char* schema = kSchema) {
    std::string command = std::string("secret-tool lookup xdg:schema ") + schema;
    for (const auto& [name, value] : attributes.pairs) command += " " + name + " '" + value + "'";
    return shell(command + " 2>/dev/null");
}

// How many items secret-tool finds with these attributes of kSchema (a subset match).
int outside_count(const Attributes& attributes) {
    std::string command = std::string("secret-tool search --all xdg:schema ") + kSchema;
    for (const auto& [name, value] : attributes.pairs) command += " " + name + " '" + value + "'";
    // Each item's listing starts with its object path in brackets, on a line of its own.
    std::string out = "\n" + shell(command + " 2>/dev/null").first;
    int n = 0;
    for (std::size_t at = 0; (at = out.find("\n[/", at)) != std::string::npos; ++at) ++n;
    return n;
}

std::string long_text() {
    std::string s;
    for (int i = 0; s.size() < 200000; ++i) s += "satır " + std::to_string(i) + " ğüşıöç ĞÜŞİÖÇ\n";
    return s;
}

// Counts the warnings and criticals that GLib and libsecret log in this process: each one
// means a misuse or a library fault (a task returned twice, an unregistered type) that can
// end in a hang or a crash later. Installed before main, so it sees every message.
class Complaints {
public:
    Complaints() { g_log_set_writer_func(&Complaints::write, nullptr, nullptr); }
    static int count() { return count_; }
    static std::string first() {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) && count_++ == 0) {
            std::lock_guard lock(mutex_);
            if (char* text = g_log_writer_format_fields(level, fields, n, FALSE)) {
                first_ = text;
                g_free(text);
            }
        }
        return g_log_writer_default(level, fields, n, data);
    }
    static inline std::atomic<int> count_{0};
    static inline std::mutex mutex_;
    static inline std::string first_;
};
const Complaints complaints;

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("WITH_KEYRING_DIR")) GTEST_SKIP() << "needs tests/support/with-keyring.sh";
        complaints_before_ = Complaints::count();
    }
    void TearDown() override { EXPECT_EQ(Complaints::count(), complaints_before_) << Complaints::first(); }
    // Attributes no other test uses.
    static Attributes own(const std::string& extra = "") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return {{"account", std::string(info->name()) + extra}};
    }

private:
    int complaints_before_ = 0;
};

// Runs body(t) on `threads` threads that all start at the same moment, and returns what each
// reported ("" for success).
template <typename F>
std::vector<std::string> on_threads(int threads, F body) {
    std::vector<std::string> failures(threads);
    std::vector<std::thread> running;
    std::latch start(threads);
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            start.arrive_and_wait();
            failures[t] = body(t);
        });
    for (auto& th : running) th.join();
    return failures;
}

// First in this file, so that these are the process's first calls: several threads reach the
// library at the same moment, and calls cut short by their time-out while the connection is
// still being set up must not spoil it for the calls after them.
TEST_F(Keyring, ManyThreadsAtOnceFromTheFirstCall) {
    const std::string id = own().pairs[0].second;
    const std::string cut = "no answer from the Secret Service within 0 ms";
    auto failures = on_threads(8, [&](int t) -> std::string {
        Attributes a{{"account", id + std::to_string(t)}};
        std::string text = "thread " + std::to_string(t);
        for (int round = 0; round < 3; ++round) {
            text += "+";
            Outcome s0 = store(kSchema, a, "l", "cut short", 0ms);
            Outcome s = store(kSchema, a, "l", text, 20s);
            LookupResult r0 = lookup(kSchema, a, 0ms);
            LookupResult r = lookup(kSchema, a, 20s);
            if (s0.message.find(cut) == std::string::npos || r0.outcome.message.find(cut) == std::string::npos)
                return "a call without time did not time out: " + s0.message + " / " + r0.outcome.message;
            if (!s.ok() || r.secret != text)
                return "round " + std::to_string(round) + ": " + s.message + " / " + r.outcome.message;
        }
        Outcome c0 = clear(kSchema, a, 0ms);
        Outcome c = clear(kSchema, a, 20s);
        LookupResult gone = lookup(kSchema, a, 20s);
        if (c0.status != Status::Unavailable || !c.ok() || gone.outcome.status != Status::NotFound)
            return "clear: " + c0.message + " / " + c.message + " / " + gone.outcome.message;
        return "";
    });
    for (std::size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// Calls whose time-out ends them at any step (searching, reading items, writing, deleting)
// while others run, over names whose searches also find several other items. Afterwards
// nothing may be broken: no library complaint, and normal calls work.
TEST_F(Keyring, CallsCutShortAtAnyStepLeaveNothingBroken) {
    const std::string id = own().pairs[0].second;
    auto name = [&](int k) { return Attributes{{"account", id + std::to_string(k)}}; };
    auto wider = [&](int k, int d) { return Attributes{{"account", id + std::to_string(k)}, {"drive", std::to_string(d)}}; };
    for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d) ASSERT_TRUE(store(kSchema, wider(k, d), "l", "wider").ok());

    on_threads(6, [&](int t) -> std::string {
        std::mt19937 random(static_cast<unsigned>(t));
        for (int i = 0; i < 40; ++i) {
            Attributes a = name(static_cast<int>(random() % 3));
            auto timeout = std::chrono::milliseconds(random() % 20);
            switch (random() % 3) {
                case 0: store(kSchema, a, "l", "text " + std::to_string(i), timeout); break;
                case 1: lookup(kSchema, a, timeout); break;
                default: clear(kSchema, a, timeout); break;
            }
        }
        return "";
    });

    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(store(kSchema, name(k), "l", "final").ok());
        EXPECT_EQ(lookup(kSchema, name(k)).secret, "final");
        EXPECT_EQ(outside_count(name(k)), 4);  // no duplicates of it next to the three wider ones
        for (int d = 0; d < 3; ++d) EXPECT_EQ(lookup(kSchema, wider(k, d)).secret, "wider");
    }
}

TEST_F(Keyring, RoundTripKeepsTheTextExactly) {
    const std::vector<std::string> texts = {
        "s3cr3t",
        "Şifre: ığüşöç İĞÜŞÖÇ — ✓",
        "  spaces, = signs and\na newline\n",
        long_text(),
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        Attributes a = own(std::to_string(i));
        Outcome stored = store(kSchema, a, "test token", texts[i]);
        ASSERT_EQ(stored.status, Status::Ok) << stored.message;
        LookupResult r = lookup(kSchema, a);
        ASSERT_EQ(r.outcome.status, Status::Ok) << r.outcome.message;
        EXPECT_EQ(r.secret, texts[i]);
        auto [seen, rc] = outside_lookup(a);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(seen, texts[i]);
    }
}

TEST_F(Keyring, StoreReplacesTextAndLabelOfTheSameItem) {
    Attributes a = own();
    ASSERT_TRUE(store(kSchema, a, "first label", "old text").ok());
    ASSERT_TRUE(store(kSchema, a, "second label", "new text").ok());
    EXPECT_EQ(lookup(kSchema, a).secret, "new text");
    EXPECT_EQ(outside_count(a), 1);
    auto [listing, rc] = shell(std::string("secret-tool search xdg:schema ") + kSchema + " account '" +
                               a.pairs[0].second + "' 2>/dev/null");
    EXPECT_NE(listing.find("label = second label"), std::string::npos) << listing;
}

TEST_F(Keyring, ClearRemovesTheSecretAndIsQuietWhenThereIsNone) {
    Attributes a = own();
    ASSERT_TRUE(store(kSchema, a, "l", "gone soon").ok());
    EXPECT_TRUE(clear(kSchema, a).ok());
    LookupResult r = lookup(kSchema, a);
    EXPECT_EQ(r.outcome.status, Status::NotFound);
    EXPECT_FALSE(r.secret);
    EXPECT_NE(outside_lookup(a).second, 0);
    EXPECT_TRUE(clear(kSchema, a).ok());
}

// Pairs of names that must never see, replace or clear each other's secret, including one
// whose attributes are a subset of the other's (the service's own matching is by subset).
TEST_F(Keyring, DifferentNamesNeverShareASecret) {
    struct Name {
        const char* schema;
        Attributes attributes;
    };
    const std::string id = own().pairs[0].second;
    const std::vector<std::pair<Name, Name>> cases = {
        {{kSchema, {{"account", id + "-a"}}}, {kSchema, {{"account", id + "-b"}}}},
        {{kSchema, {{"account", id + "-c"}}}, {kSchema, {{"account", id + "-c"}, {"drive", "d1"}}}},
        {{kSchema, {{"account", id + "-d"}, {"drive", "d1"}}}, {kSchema, {{"account", id + "-d"}, {"drive", "d2"}}}},
        {{kSchema, {{"account", id + "-e"}}}, {"org.skorvin.cloud.Other", {{"account", id + "-e"}}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [one, two] = cases[i];
        ASSERT_TRUE(store(one.schema, one.attributes, "one", "secret one").ok());
        ASSERT_TRUE(store(two.schema, two.attributes, "two", "secret two").ok());
        EXPECT_EQ(lookup(one.schema, one.attributes).secret, "secret one");
        EXPECT_EQ(lookup(two.schema, two.attributes).secret, "secret two");

        ASSERT_TRUE(clear(one.schema, one.attributes).ok());
        EXPECT_EQ(lookup(one.schema, one.attributes).outcome.status, Status::NotFound);
        EXPECT_EQ(lookup(two.schema, two.attributes).secret, "secret two");
        ASSERT_TRUE(clear(two.schema, two.attributes).ok());
    }
}

TEST_F(Keyring, StoresOfOneNameAtOnceLeaveOneItem) {
    Attributes a = own();
    auto failures = on_threads(6, [&](int t) -> std::string {
        Outcome s = store(kSchema, a, "l", "text " + std::to_string(t), 20s);
        return s.ok() ? "" : s.message;
    });
    for (std::size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(outside_count(a), 1);
    std::optional<std::string> text = lookup(kSchema, a).secret;
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("text ", 0), 0u) << *text;
}

TEST_F(Keyring, FindsASecretAnotherProgramStored) {
    Attributes a = own();
    auto [out, rc] = shell(std::string("printf 'from outside ğ' | secret-tool store --label=outside xdg:schema ") +
                           kSchema + " account '" + a.pairs[0].second + "'");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(lookup(kSchema, a).secret, "from outside ğ");
}

// Run as a process of its own: the very first call is cut short by its time-out while the
// connection is being set up, and the next one comes right after it.
class KeyringFirstCall : public Keyring {};

TEST_F(KeyringFirstCall, CutShortWhileConnectingLeavesTheNextCallsWorking) {
    Attributes a = own();
    const std::string cut = "no answer from the Secret Service within 0 ms";
    Outcome s0 = store(kSchema, a, "l", "cut short", 0ms);
    EXPECT_NE(s0.message.find(cut), std::string::npos) << s0.message;
    Outcome s = store(kSchema, a, "l", "kept");
    ASSERT_TRUE(s.ok()) << s.message;

    LookupResult r0 = lookup(kSchema, a, 0ms);
    EXPECT_NE(r0.outcome.message.find(cut), std::string::npos) << r0.outcome.message;
    EXPECT_EQ(lookup(kSchema, a).secret, "kept");
    EXPECT_EQ(clear(kSchema, a, 0ms).status, Status::Unavailable);
    EXPECT_TRUE(clear(kSchema, a).ok());
    EXPECT_EQ(lookup(kSchema, a).outcome.status, Status::NotFound);
}

// With the login collection locked, nothing may wait for the unlock prompt: every call is
// Unavailable at once, not at its (long) time-out.
class KeyringLocked : public Keyring {};

TEST_F(KeyringLocked, EveryCallIsUnavailableWithoutWaitingForAPrompt) {
    Attributes stored = own("-stored");
    ASSERT_TRUE(store(kSchema, stored, "l", "locked away").ok());
    auto [out, rc] = shell(
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" 2>&1");
    ASSERT_EQ(rc, 0) << out;

    const auto timeout = 60s;
    const std::string timed_out = "no answer from the Secret Service within";
    // A locked collection may hide any secret, so even one never stored is not "not found".
    for (const Attributes& a : {stored, own("-never-stored")}) {
        LookupResult r = lookup(kSchema, a, timeout);
        EXPECT_EQ(r.outcome.status, Status::Unavailable);
        EXPECT_FALSE(r.secret);
        EXPECT_EQ(r.outcome.message.find(timed_out), std::string::npos) << r.outcome.message;
    }
    for (const Outcome& o : {store(kSchema, stored, "l", "new text", timeout),
                             store(kSchema, own("-new"), "l", "new text", timeout),
                             clear(kSchema, stored, timeout), clear(kSchema, own("-never-stored"), timeout)}) {
        EXPECT_EQ(o.status, Status::Unavailable);
        EXPECT_EQ(o.message.find(timed_out), std::string::npos) << o.message;
    }
}

bool without_bus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && std::string(bus) == "unix:path=/nonexistent";
}

// First in its process: many threads make their first call at the very same moment. libsecret
// sets up its types on first use without a lock; done concurrently, that breaks every later
// call (and says so in a warning).
TEST(NoService, ManyThreadsAtOnceFromTheFirstCall) {
    if (!without_bus()) GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::vector<Status> status(kThreads, Status::Ok);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Attributes a{{"account", std::to_string(t)}};
            for (--waiting; waiting > 0;) {  // spin: a latch lets threads go too far apart
            }
            status[t] = lookup(kSchema, a, 60s).outcome.status;
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(status[t], Status::Unavailable) << "thread " << t;
    EXPECT_EQ(Complaints::count(), 0) << Complaints::first();
}

// No bus at all: Unavailable from the failed connection itself, long before the time-out.
TEST(NoService, EveryCallIsUnavailable) {
    if (!without_bus()) GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";
    const auto timeout = 60s;
    const std::string secret_text = "do-not-show-this-7f3a";
    Attributes a{{"account", "x"}};

    LookupResult r = lookup(kSchema, a, timeout);
    std::vector<Outcome> outcomes = {r.outcome, store(kSchema, a, "l", secret_text, timeout), clear(kSchema, a, timeout),
                                     lookup(kSchema, a, timeout).outcome};
    EXPECT_FALSE(r.secret);
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.status, Status::Unavailable);
        EXPECT_NE(o.message.find("cannot reach the Secret Service"), std::string::npos) << o.message;
        EXPECT_EQ(o.message.find(secret_text), std::string::npos);
    }
}

// Input the Secret Service cannot take is refused before anything is sent.
TEST(Input, InvalidNamesAreRefused) {
    const std::string bad_utf8 = "\xff\xfe";
    const std::string with_nul("a\0b", 3);
    Attributes many;
    for (int i = 0; i < 33; ++i) many.add("n" + std::to_string(i), "v");
    const std::vector<std::pair<std::string, Attributes>> cases = {
        {"", {{"account", "a"}}},
        {bad_utf8, {{"account", "a"}}},
        {kSchema, {{"", "a"}}},
        {kSchema, {{"account", bad_utf8}}},
        {kSchema, {{"account", with_nul}}},
        {kSchema, {{"account", "a"}, {"account", "b"}}},
        {kSchema, {{"xdg:schema", "a"}}},
        {kSchema, many},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [schema, attributes] = cases[i];
        EXPECT_THROW(lookup(schema, attributes), std::invalid_argument);
        EXPECT_THROW(store(schema, attributes, "l", "s"), std::invalid_argument);
        EXPECT_THROW(clear(schema, attributes), std::invalid_argument);
    }
    EXPECT_THROW(store(kSchema, {{"account", "a"}}, bad_utf8, "s"), std::invalid_argument);
}

}  // namespace
