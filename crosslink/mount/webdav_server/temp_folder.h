#pragma once
// A temporary folder for one request, removed with everything in it when the object goes.
#include <string>

namespace crosslink::mount {

class TempFolder {
public:
    // A new private folder under the system's temporary folder; throws common::OsError.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}  // namespace crosslink::mount
