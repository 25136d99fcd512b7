#pragma once
// Temporary folders and files for the core's unit tests.
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace skygate::testing {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/skygate-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string read_text(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

inline void write_text(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

}  // namespace skygate::testing
