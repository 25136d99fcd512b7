#pragma once
// An operating-system error of a file or process operation: errno, its text and the file
// concerned. The bindings turn it into the interpreter's OSError of the matching subclass.
#include <stdexcept>
#include <string>

namespace common {

class OsError : public std::runtime_error {
public:
    OsError(int err, std::string filename);
    OsError(int err, std::string filename, std::string filename2);

    int error_number() const noexcept { return err_; }
    const std::string& strerror_text() const noexcept { return strerror_; }
    const std::string& filename() const noexcept { return filename_; }
    const std::string& filename2() const noexcept { return filename2_; }

private:
    int err_;
    std::string strerror_;
    std::string filename_;
    std::string filename2_;
};

// The platform's description of an errno value ("No such file or directory").
std::string errno_text(int err);

// The text the interpreter gives such an error: "[Errno 2] No such file or directory: 'x'".
std::string os_error_text(int err, const std::string& filename);

[[noreturn]] void throw_os_error(int err, const std::string& filename);

}  // namespace common
