#pragma once
// An operating-system error of a file or process operation: errno, its text and the file
// concerned. The bindings turn it into the interpreter's OSError of the matching subclass, whose
// strerror is the Turkish text of errno_text().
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

// What an errno value means, in the user's words (Turkish): "böyle bir dosya veya klasör yok";
// a value without words of its own is named by its number. Never the platform's English text.
std::string errno_text(int err);

// An error of the operating system as messages show it: "böyle bir dosya veya klasör yok: 'x'"
// (the reason alone without a file).
std::string os_error_text(int err, const std::string& filename);

[[noreturn]] void throw_os_error(int err, const std::string& filename);

}  // namespace common
