#pragma once
// Running a program to its end and collecting what it wrote: started with posix_spawnp from
// an argument array (no shell), standard input from /dev/null, standard output and error
// captured, descriptors not inherited. The child leads a process group of its own; when the
// time-out passes, the whole group is killed. The child is always reaped before run()
// returns, whichever way it returns. Blocks the calling thread: call it with the GIL released.
#include <stop_token>
#include <string>
#include <vector>

#include "common/result.h"

namespace common::proc {

struct RunOptions {
    // Seconds the program may run; <= 0 waits for ever.
    double timeout = 0;
    // Once a stop is asked the program's group is killed within about 0.1 s and run() returns
    // Error::Kind::Cancelled ("İptal edildi."); a stop asked before starts nothing.
    std::stop_token stop{};
    // The most bytes kept of each of standard output and standard error; 0 keeps everything.
    // A program that writes more is killed with its group: Error::Kind::Aborted.
    std::size_t max_output = 0;
};

struct Completed {
    // The exit status, or minus the signal that ended the program (as the interpreter's
    // returncode gives it).
    int returncode = 0;
    std::string out;
    std::string err;
};

// Error::Kind::Os (errno, the program's name as path) when the program cannot be started
// (ENOENT when it is not found on PATH); Error::Kind::Timeout when the time-out passed, with
// the interpreter's text: "Command '['lsblk', '-J']' timed out after 8 seconds". A program
// that ran and failed is no error: its returncode tells. Error::Kind::Aborted when it wrote
// more than max_output bytes to one of its streams ("'ssh' wrote more than 1048576 bytes").
Result<Completed> run(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace common::proc
