#include "skygate/drive/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/testing/temp_dir.h"

using namespace skygate;
using namespace skygate::drive;
using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;
using Json = nlohmann::ordered_json;

TEST(TransferHistory, FirstAppendNewestFirstAndFileForm) {
    TempDir dir;
    const std::string file = dir.file("transfer_history.json");
    EXPECT_TRUE(load_transfer_history(file).empty());
    append_transfer_history(file, "⇄ Çapraz Yedek", "Fotoğraf.jpg", "1.5 KB", "Başarılı", "/A");
    append_transfer_history(file, "↓ İndirme", "b", "Klasör", "Hata", "x");
    auto h = load_transfer_history(file);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].direction, "↓ İndirme");
    EXPECT_EQ(h[1].filename, "Fotoğraf.jpg");
    EXPECT_EQ(h[1].direction, "⇄ Çapraz Yedek");
    EXPECT_EQ(h[0].timestamp.size(), 19u);

    const std::string text = read_text(file);
    EXPECT_NE(text.find("\"direction\": \"⇄ Çapraz Yedek\""), std::string::npos);  // not escaped
    EXPECT_EQ(text.back(), ']');
    Json doc = Json::parse(text);
    std::vector<std::string> keys;
    for (auto it = doc[0].begin(); it != doc[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "direction", "filename", "size_str", "status", "detail"}));
    EXPECT_EQ(text.substr(0, 8), "[\n  {\n  ");
}

TEST(TransferHistory, CapKeepsTheNewest) {
    TempDir dir;
    const std::string file = dir.file("h.json");
    for (int i = 0; i < 251; ++i) append_transfer_history(file, "d", "f" + std::to_string(i), "s", "Başarılı", "");
    auto h = load_transfer_history(file);
    ASSERT_EQ(h.size(), kHistoryLimit);
    EXPECT_EQ(h.front().filename, "f250");
    EXPECT_EQ(h.back().filename, "f1");
}

TEST(TransferHistory, MalformedFilesLoadEmptyAndAreReplaced) {
    TempDir dir;
    const std::string file = dir.file("h.json");
    const char* bad[] = {
        "{}", "[1]", "not json", "\xff[]", "[{\"timestamp\": \"t\"}]",
        R"([{"timestamp": "t", "direction": "d", "filename": "f", "size_str": "s", "status": "x", "detail": 5}])",
        R"([{"timestamp": "t", "direction": "d", "filename": "f", "size_str": "s", "status": "x", "detail": "", "extra": ""}])",
    };
    for (const char* text : bad) {
        write_text(file, text);
        EXPECT_TRUE(load_transfer_history(file).empty()) << text;
    }
    write_text(file, "[]");
    EXPECT_TRUE(load_transfer_history(file).empty());
    write_text(file, R"([{"detail": "dd", "status": "x", "size_str": "s", "filename": "f", "direction": "d", "timestamp": "t"}])");
    auto ok = load_transfer_history(file);
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].detail, "dd");

    // A damaged file is set aside (replacing an older one) before the append writes afresh.
    write_text(file, "{\"a\": 1}");
    append_transfer_history(file, "d", "new", "s", "Başarılı", "");
    auto h = load_transfer_history(file);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].filename, "new");
    EXPECT_EQ(read_text(file + ".bad"), "{\"a\": 1}");
    write_text(file, "not json");
    append_transfer_history(file, "d", "newer", "s", "Başarılı", "");
    EXPECT_EQ(read_text(file + ".bad"), "not json");
    EXPECT_EQ(load_transfer_history(file).size(), 1u);
    // A sound history is never set aside.
    append_transfer_history(file, "d", "newest", "s", "Başarılı", "");
    EXPECT_EQ(read_text(file + ".bad"), "not json");
    EXPECT_EQ(load_transfer_history(file).size(), 2u);
}

TEST(TransferHistory, ConcurrentAppendsLoseNothing) {
    TempDir dir;
    const std::string file = dir.file("h.json");
    constexpr int kThreads = 16;
    constexpr int kEach = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                append_transfer_history(file, "d", std::to_string(t) + "-" + std::to_string(i), "s", "Başarılı", "");
                EXPECT_FALSE(load_transfer_history(file).empty());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(load_transfer_history(file).size(), static_cast<std::size_t>(kThreads * kEach));
}

// What this process wrote last is built on only while the file holds exactly that: a file
// rewritten in place since, to the same size and with its times put back, is read again.
TEST(TransferHistory, AFileChangedSinceTheLastAppendIsReadAgain) {
    TempDir dir;
    const std::string file = dir.file("h.json");
    append_transfer_history(file, "d", "f1", "s", "Başarılı", "");
    append_transfer_history(file, "d", "f2", "s", "Başarılı", "");
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = read_text(file);
    text.replace(text.find("\"f1\""), 4, "\"g1\"");
    {
        FILE* f = std::fopen(file.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        std::fclose(f);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    append_transfer_history(file, "d", "f3", "s", "Başarılı", "");
    auto h = load_transfer_history(file);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].filename, "f3");
    EXPECT_EQ(h[1].filename, "f2");
    EXPECT_EQ(h[2].filename, "g1");

    // Replaced by another writer with a history of its own: built on as found.
    write_text(file, R"([{"timestamp": "t", "direction": "d", "filename": "other", "size_str": "s", "status": "x", "detail": "ö\n"}])");
    append_transfer_history(file, "d", "f4", "s", "Başarılı", "");
    h = load_transfer_history(file);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].filename, "other");
    EXPECT_EQ(h[1].detail, "ö\n");
    EXPECT_NE(read_text(file).find("\"detail\": \"ö\\n\"\n  }\n]"), std::string::npos);
}

TEST(TransferHistory, AppendsOfSeveralProcessesLoseNothing) {
    TempDir dir;
    const std::string file = dir.file("h.json");
    append_transfer_history(file, "d", "parent", "s", "Başarılı", "");  // this process has written it
    constexpr int kProcesses = 4;
    constexpr int kEach = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                try {
                    append_transfer_history(file, "d", std::to_string(p) + "-" + std::to_string(i), "s", "Başarılı", "");
                } catch (...) {
                    failed = 1;
                }
            }
            ::_exit(failed);
        }
        children.push_back(pid);
    }
    for (int i = 0; i < kEach; ++i) append_transfer_history(file, "d", "p-" + std::to_string(i), "s", "Başarılı", "");
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto h = load_transfer_history(file);
    EXPECT_EQ(h.size(), static_cast<std::size_t>(1 + kEach + kProcesses * kEach));
    EXPECT_EQ(h.back().filename, "parent");
}

TEST(TransferHistory, LocalTimestampForm) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(local_timestamp(1714566896), "2024-05-01 12:34:56");
    EXPECT_EQ(local_timestamp(0), "1970-01-01 00:00:00");
    ::unsetenv("TZ");
    ::tzset();
}
