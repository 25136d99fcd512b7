#include "common/json/store.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/files.h"
#include "common/fs/os_error.h"

namespace {

using nlohmann::ordered_json;
namespace j = common::json;
namespace stdfs = std::filesystem;

class StoreTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    static void put(const std::string& p, const std::string& content) { common::testing::write_text(p, content); }

    common::testing::TempDir tmp_{"store_test"};
    std::string dir_ = tmp_.path.string();
};

TEST_F(StoreTest, SavesTheStoreFormAndLoadsItBack) {
    ordered_json v = {{"hesap", "Gökçe"}, {"boyut", 1700000000.5}, {"liste", {1, 2}}};
    j::save_json_file(path("settings.json"), v);
    EXPECT_EQ(common::fs::read_file(path("settings.json")),
              "{\n  \"hesap\": \"Gökçe\",\n  \"boyut\": 1700000000.5,\n  \"liste\": [\n    1,\n"
              "    2\n  ]\n}");
    auto back = j::load_json_file(path("settings.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);

    j::save_json_file(path("tokens.json"), v, true);
    struct stat st{};
    ASSERT_EQ(::stat(path("tokens.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, UnusableFilesLoadAsNothing) {
    put(path("bad.json"), "{\"a\": ");
    put(path("latin1.json"), "\"G\xf6k\"");
    put(path("plain"), "x");
    stdfs::create_directory(path("folder.json"));
    for (const char* name : {"missing.json", "bad.json", "latin1.json", "plain/inner.json",
                             "folder.json"}) {
        EXPECT_FALSE(j::load_json_file(path(name))) << name;
    }
}

TEST_F(StoreTest, AnExistenceTestErrorReachesTheCaller) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
    stdfs::create_directory(path("locked"));
    put(path("locked/settings.json"), "{}");
    ::chmod(path("locked").c_str(), 0);
    EXPECT_THROW(j::load_json_file(path("locked/settings.json")), common::OsError);
}

TEST_F(StoreTest, AValueThatCannotBeWrittenLeavesTheFileAsItWas) {
    j::save_json_file(path("history.json"), ordered_json::array({1}));
    const std::string before = common::fs::read_file(path("history.json"));
    ordered_json bad = {{"speed", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_THROW(j::save_json_file(path("history.json"), bad), std::invalid_argument);
    EXPECT_EQ(common::fs::read_file(path("history.json")), before);
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"history.json"});
}

}  // namespace
