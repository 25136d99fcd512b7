/*
 * Runs a program to its end and captures both of its output streams. run() checks the arguments
 * and the stop token, turns the time-out into a deadline, and makes two close-on-exec pipes. It
 * then spawns the child as the leader of its own process group, with standard input from /dev/null
 * and the pipes as standard output and error. drain() polls both pipes until they end, the
 * deadline passes, a stop is asked or a bound is exceeded; after that the child is waited for
 * under the same deadline and stop. A Child guard owns the pid, so every return kills the group
 * and reaps it unless it was reaped already.
 */
#include "common/proc/runner.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/fs/unique_fd.h"
#include "common/json/py_text.h"
#include "common/proc/spawn_attributes.h"
#include "common/stop.h"
#include "common/text/numbers.h"

extern char** environ;

namespace common::proc {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A started child: killed with its process group and reaped when dropped unless reaped
// already, so that no way out of run() leaves a zombie or a running program behind.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    // A pid still above zero means the child was never reaped, as on an early return or an
    // exception from drain(). The blocking wait after the kill makes sure no zombie stays behind.
    ~Child() {
        if (pid_ > 0) {
            kill_group();
            wait(0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The group id equals the child's pid because the spawn asks for process group 0. The second
    // call also signals the child directly.
    void kill_group() noexcept {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    // waitpid with `flags`; true once the child is reaped (its status in `status`).
    bool wait(int flags) noexcept {
        if (pid_ <= 0) return true;
        while (true) {
            pid_t r = ::waitpid(pid_, &status_, flags);
            // ECHILD means there is nothing left to reap, so it counts as reaped; setting pid_ to
            // -1 keeps the destructor from trying again.
            if (r == pid_ || (r < 0 && errno == ECHILD)) {
                pid_ = -1;
                return true;
            }
            if (r < 0 && errno == EINTR) continue;
            // With WNOHANG, a child that is still running gives r == 0 and lands here.
            return false;
        }
    }
    int returncode() const noexcept {
        // A program ended by SIGTERM (15) gives -15; a normal exit gives its status, 0 to 255.
        if (WIFSIGNALED(status_)) return -WTERMSIG(status_);
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        return status_;
    }

private:
    pid_t pid_;
    int status_ = 0;
};

// The longest wait on the pipes between two looks at a stop token that may stop.
constexpr long long kStopSliceMillis = 100;

enum class Drained { Ended, Late, TooMuch };

// Reads both pipes until both reach their end, the deadline passes, a stop is asked (both
// Late) or one stream goes past `max_output` bytes (0: no bound).
Drained drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out, std::string& err,
              const std::optional<SteadyClock::time_point>& deadline, const std::stop_token& stop,
              std::size_t max_output) {
    // Each ready descriptor gets at most one 64 KiB read per round, so neither stream can starve
    // the other.
    char buf[65536];
    while (out_fd || err_fd) {
        pollfd fds[2];
        nfds_t n = 0;
        UniqueFd* owners[2];
        std::string* sinks[2];
        if (out_fd) {
            fds[n] = {out_fd.get(), POLLIN, 0};
            owners[n] = &out_fd;
            sinks[n++] = &out;
        }
        if (err_fd) {
            fds[n] = {err_fd.get(), POLLIN, 0};
            owners[n] = &err_fd;
            sinks[n++] = &err;
        }
        // Checked before every poll, so a stop seen here returns at once without waiting out a
        // slice.
        if (stop.stop_requested()) return Drained::Late;
        int wait_ms = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
            if (left <= 0) return Drained::Late;
            // The rounding-down cast makes 250.7 ms left into 250; waiting 251 keeps poll from
            // waking just short of the deadline. The 60 s cap keeps the value inside an int.
            wait_ms = static_cast<int>(std::min<long long>(left + 1, 60'000));
        }
        // With a stop token that can fire, poll wakes at least every 100 ms to look at it, since
        // nothing else interrupts the wait.
        if (stop.stop_possible() && (wait_ms < 0 || wait_ms > kStopSliceMillis)) wait_ms = kStopSliceMillis;
        int r = ::poll(fds, n, wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Drained::Ended;  // cannot wait on the pipes: leave what is left unread
        }
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP and POLLERR show up here as well; the read then returns 0 or fails, and the
            // descriptor is closed.
            if (fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
                // The check is "more than", so a stream of exactly max_output bytes passes:
                // 1048576 bytes with a bound of 1 << 20 succeeds.
                if (max_output != 0 && sinks[i]->size() > max_output) return Drained::TooMuch;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                owners[i]->reset();
            }
        }
    }
    return Drained::Ended;
}

// The interpreter's subprocess.TimeoutExpired text.
std::string timeout_text(const std::vector<std::string>& argv, double timeout) {
    // argv as a JSON array, which py_repr prints as the interpreter's list text: ['sh', '-c',
    // ...].
    nlohmann::ordered_json cmd = argv;
    // Whole values print as integers, so 8.0 gives "8"; others use float_repr, so 0.5 gives "0.5".
    const std::string seconds = timeout == std::floor(timeout) && std::abs(timeout) < 1e15
                                    ? text::decimal(static_cast<int64_t>(timeout))
                                    : text::float_repr(timeout);
    return "Command '" + json::py_repr(cmd) + "' timed out after " + seconds + " seconds";
}

}  // namespace

Result<Completed> run(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty()) return fail(Error::of(Error::Kind::Refused, "no program to run"));
    if (options.stop.stop_requested()) return fail(cancelled_error());
    std::optional<SteadyClock::time_point> deadline;
    if (options.timeout > 0) {
        // A fractional time-out such as 0.5 s becomes a steady-clock duration, so a change of the
        // wall clock cannot shorten or stretch it.
        deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.timeout));
    }

    int out_pipe[2];
    int err_pipe[2];
    // With O_CLOEXEC the child does not inherit the read ends. The dup2 onto 1 and 2 yields
    // descriptors without the flag, so only those survive the exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(Error::os(errno, argv[0]));
    // Wrapped at once, so a failure of the second pipe2 still closes the first pair.
    UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(Error::os(errno, argv[0]));
    UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

    SpawnAttr attr;
    // Group 0 makes the child's group id its own pid, so kill(-pid) also reaches grandchildren
    // that hold the pipes open.
    posix_spawnattr_setpgroup(attr.get(), 0);
    // The setpgroup value only takes effect when POSIX_SPAWN_SETPGROUP is among the flags.
    attr.set_default_signals(POSIX_SPAWN_SETPGROUP);
    FileActions fa;
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(fa.get(), out_write.get(), 1);
    posix_spawn_file_actions_adddup2(fa.get(), err_write.get(), 2);

    std::vector<char*> args = argument_pointers(argv);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself instead of setting errno.
    int rc = posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    if (rc != 0) return fail(Error::os(rc, argv[0]));
    Child child(pid);
    // The parent must drop its write ends; otherwise the pipes never report end of file and
    // drain() only ends at the deadline.
    out_write.reset();
    err_write.reset();

    Completed done;
    const Drained drained = drain(out_read, err_read, done.out, done.err, deadline, options.stop, options.max_output);
    if (drained == Drained::TooMuch) {
        // The kill also ends a program that is blocked writing to a pipe nobody reads any more.
        child.kill_group();
        child.wait(0);
        return fail(Error::of(Error::Kind::Aborted, "'" + argv[0] + "' wrote more than " +
                                                        std::to_string(options.max_output) + " bytes"));
    }
    bool in_time = drained == Drained::Ended;
    // Both pipes have ended; the program itself may still run.
    if (in_time && !deadline && !options.stop.stop_possible()) child.wait(0);
    // The pipes may end while the program keeps running, so it is polled every 5 ms until it exits
    // or the deadline or stop arrives.
    while (in_time && !child.wait(WNOHANG)) {
        if ((deadline && SteadyClock::now() >= *deadline) || options.stop.stop_requested()) {
            in_time = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!in_time) {
        child.kill_group();
        child.wait(0);
        // A stop is checked first, so when both have happened the result is Cancelled, not
        // Timeout.
        if (options.stop.stop_requested()) return fail(cancelled_error());
        return fail(Error::of(Error::Kind::Timeout, timeout_text(argv, options.timeout)));
    }
    // The child was reaped in the loop above, so status_ holds its real exit status.
    done.returncode = child.returncode();
    return done;
}

}  // namespace common::proc
