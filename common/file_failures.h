#pragma once
// The files that a run over many files (a backup profile's run, a cross backup) could not
// bring across, each with why. Such a run goes on past a failed file and hands every failure
// to its caller, in the order they happened; its summary may show only a few.
#include <string>
#include <vector>

namespace common {

struct FileFailure {
    std::string name;    // the file's name as its folder holds it (the file system's bytes)
    std::string reason;  // what went wrong, as the user reads it
};

using FileFailures = std::vector<FileFailure>;

}  // namespace common
