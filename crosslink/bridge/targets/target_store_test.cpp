#include "crosslink/bridge/targets/target_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "common/fs/files.h"
#include "common/testing/temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;
using crosslink::targets::TargetStore;
using common::secret::Status;

// A Secret Service in memory that can be told it is unreachable.
struct FakeSecrets : crosslink::targets::TargetSecrets {
    std::map<std::string, std::string> entries;
    bool down = false;

    common::secret::LookupResult lookup(const std::string& id) override {
        if (down) return {{Status::Unavailable, "down"}, std::nullopt};
        auto it = entries.find(id);
        if (it == entries.end()) return {{Status::NotFound, ""}, std::nullopt};
        return {{Status::Ok, ""}, it->second};
    }
    common::secret::Outcome store(const std::string& id, const std::string& secret) override {
        if (down) return {Status::Unavailable, "down"};
        entries[id] = secret;
        return {Status::Ok, ""};
    }
    common::secret::Outcome clear(const std::string& id) override {
        if (down) return {Status::Unavailable, "down"};
        entries.erase(id);
        return {Status::Ok, ""};
    }
};

Json target(const std::string& id, const std::string& secret = "", Json port = 0) {
    return Json{{"id", id},          {"name", "Ağ diski ğüşıöç 📁"}, {"provider", "webdav"},
                {"host_or_path", "https://x/dav"}, {"port", port}, {"username", "u"},
                {"secret_or_token", secret}, {"remote_root", "/kök"}, {"extra_json", "{\"a\": 1}"}};
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct TargetStoreTest : ::testing::Test {
    common::testing::TempDir dir{"targets"};
    std::shared_ptr<FakeSecrets> secrets = std::make_shared<FakeSecrets>();
    std::string file = dir.file("multicloud_targets.json");
    TargetStore store{file, secrets};

    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
};

TEST_F(TargetStoreTest, FileLayoutAndRoundTrip) {
    store.save({});
    EXPECT_EQ(common::fs::read_file(file), "[]");
    EXPECT_TRUE(store.load().empty());

    store.save({target("a", "s1"), target("b", "", "21")});
    EXPECT_EQ(common::fs::read_file(file),
              "[\n  {\n    \"id\": \"a\",\n    \"name\": \"Ağ diski ğüşıöç 📁\",\n    \"provider\": \"webdav\",\n"
              "    \"host_or_path\": \"https://x/dav\",\n    \"port\": 0,\n    \"username\": \"u\",\n"
              "    \"secret_or_token\": \"\",\n    \"remote_root\": \"/kök\",\n    \"extra_json\": \"{\\\"a\\\": 1}\"\n"
              "  },\n  {\n    \"id\": \"b\",\n    \"name\": \"Ağ diski ğüşıöç 📁\",\n    \"provider\": \"webdav\",\n"
              "    \"host_or_path\": \"https://x/dav\",\n    \"port\": \"21\",\n    \"username\": \"u\",\n"
              "    \"secret_or_token\": \"\",\n    \"remote_root\": \"/kök\",\n    \"extra_json\": \"{\\\"a\\\": 1}\"\n"
              "  }\n]");
    EXPECT_EQ(mode_of(file), 0600);
    EXPECT_EQ(secrets->entries, (std::map<std::string, std::string>{{"a", "s1"}}));
    EXPECT_EQ(store.load(), (std::vector<Json>{target("a", "s1"), target("b", "", "21")}));
    EXPECT_FALSE(common::fs::exists(store.secrets_file()));
}

TEST_F(TargetStoreTest, PartialLoads) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"{\"id\": \"a\"}", 0},
        {"\"text\"", 0},
        {"null", 0},
        {R"([{"id":"a","name":"n","provider":"p","host_or_path":"h"},{"id":"b","provider":"p","host_or_path":"h"},)"
         R"({"id":"c","name":"n","provider":"p","host_or_path":"h"}])",
         1},
        {R"([{"id":"a","name":"n","provider":"p","host_or_path":"h"},)"
         R"({"id":"b","name":"n","provider":"p","host_or_path":"h","colour":"red"}])",
         1},
        {R"([{"id":"a","name":"n","provider":"p","host_or_path":"h"}, 5])", 1},
        {R"([{"id":1,"name":null,"provider":"p","host_or_path":"h","port":"x"}])", 1},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(store.load().size(), c.count) << c.text;
    }
}

TEST_F(TargetStoreTest, SecretInTheFileMovesOutOnTheNextSave) {
    write(R"([{"id":"a","name":"n","provider":"ftp","host_or_path":"h","secret_or_token":"eski"}])");
    auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["secret_or_token"], "eski");
    store.save(loaded);
    EXPECT_EQ(common::fs::read_file(file).find("eski"), std::string::npos);
    EXPECT_EQ(secrets->entries["a"], "eski");
    EXPECT_EQ(store.load()[0]["secret_or_token"], "eski");
}

TEST_F(TargetStoreTest, WithoutTheServiceSecretsGoToAnOwnerOnlyFile) {
    secrets->down = true;
    store.save({target("a", "s1"), target("b", "s2")});
    EXPECT_EQ(common::fs::read_file(file).find("s1"), std::string::npos);
    EXPECT_EQ(mode_of(store.secrets_file()), 0600);
    EXPECT_EQ(store.load(), (std::vector<Json>{target("a", "s1"), target("b", "s2")}));

    // Back again: the secrets move into the service, the secrets file goes.
    secrets->down = false;
    store.save(store.load());
    EXPECT_FALSE(common::fs::exists(store.secrets_file()));
    EXPECT_EQ(secrets->entries, (std::map<std::string, std::string>{{"a", "s1"}, {"b", "s2"}}));
}

TEST_F(TargetStoreTest, SavesRemoveSecretsOfGoneIdsAndEmptiedSecrets) {
    store.save({target("a", "s1"), target("b", "s2"), target("c", "s3")});
    store.save({target("b", "")});
    EXPECT_TRUE(secrets->entries.empty());

    secrets->down = true;
    store.save({target("a", "s1"), target("b", "s2")});
    store.save({target("b", "s2")});
    EXPECT_EQ(common::fs::read_file(store.secrets_file()).find("s1"), std::string::npos);
    EXPECT_EQ(store.load(), (std::vector<Json>{target("b", "s2")}));
}

TEST_F(TargetStoreTest, LaterTargetOfOneIdDecidesItsSecret) {
    store.save({target("a", "first"), target("a", "second")});
    EXPECT_EQ(secrets->entries["a"], "second");
    store.save({target("a", "first"), target("a", "")});
    EXPECT_TRUE(secrets->entries.empty());
}

TEST_F(TargetStoreTest, FailedSavesChangeNothing) {
    store.save({target("a", "s1")});
    const std::string before = common::fs::read_file(file);
    Json bad = target("b", "s2");
    bad["name"] = std::string("\xff");
    EXPECT_THROW(store.save({bad}), std::invalid_argument);
    Json numeric_secret = target("b");
    numeric_secret["secret_or_token"] = 5;
    EXPECT_THROW(store.save({numeric_secret}), std::invalid_argument);
    EXPECT_EQ(common::fs::read_file(file), before);
    EXPECT_EQ(secrets->entries, (std::map<std::string, std::string>{{"a", "s1"}}));
}

TEST_F(TargetStoreTest, ModeIsOwnerOnlyAfterASaveOverAWiderFile) {
    write("[]");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    store.save({target("a")});
    EXPECT_EQ(mode_of(file), 0600);
}

}  // namespace
