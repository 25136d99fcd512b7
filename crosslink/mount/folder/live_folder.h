#pragma once
// The mount manager's core: the mount folder, the live folder watcher's state and its loop.
//
// One lock guards the watcher's state (run flag, whether a loop thread is claimed, the
// known modification times, the status text). It is held only for short reads and updates:
// never across the sleep, a walk of the folder, a file's time read or a call into the engine.
// Every member may be called from any thread.
//
// Errors: start() lets through what the engine raises during the pull (common::CallbackError),
// what the baseline raises (common::OsError) and what `launch` throws. watch_loop() raises
// nothing: a failure inside a cycle ends that cycle and the loop goes on.
//
// Stops: each pass runs under a stop source of its own that stop() asks to stop (clearing the
// run flag alone lets the pass under way end), and the pass hands its token to the engine's calls, so the upload in flight
// ends too and no further file of the pass is taken. A loop taken up again after a stop gets
// a fresh source for its next pass.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

#include "crosslink/engine/drive_engine.h"
#include "crosslink/mount/folder/local_scan.h"
#include "crosslink/mount/folder/mount_folder.h"

namespace crosslink::mount {

class LiveFolder {
public:
    static constexpr std::chrono::milliseconds kCycle{4000};

    // `mount_dir` as the settings give it (unchanged); `home` holds the bookmarks file (empty:
    // the user's home folder at each call).
    explicit LiveFolder(std::string mount_dir, std::string home = {}, std::chrono::milliseconds cycle = kCycle);

    // The folder as its path text shows it.
    std::string mount_dir() const;
    void set_mount_dir(std::string mount_dir);

    common::Result<common::Done> ensure_mount_folder_and_bookmark() const;

    // Starts the live folder: the sign-in test, the folder, the optional two-way pull, the
    // baseline, then the watcher. `launch` is called (without the lock) only when no watcher
    // loop is running: it must start a thread that calls watch_loop(engine, remote_subpath).
    // A watcher that is stopping but still in its last cycle is taken up again instead, with
    // the new drive folder. When `launch` throws, the watcher's state is as before the start.
    // `stop` is the caller's: it reaches the pull, and a start whose stop was asked by the
    // pull's end goes no further (a failure of Kind::Cancelled; no baseline, no watcher).
    common::Result<common::Done> start(DriveEngine& engine, const std::string& remote_subpath, bool initial_pull,
                                       const Opaque& progress_cb, const std::function<void()>& launch,
                                       std::stop_token stop = {});
    // Clears the run flag and wakes a sleeping watcher, which then ends without another pass;
    // a pass under way is stopped (its upload in flight included). Does not wait.
    common::Done stop();

    // Retakes the baseline of the known modification times.
    void scan_local_state();
    // The watcher's cycles: a sleep (cut short by a stop), then a pass that uploads new and
    // changed files, while the run flag is set. Returns when it is cleared.
    //
    // The first pass of a loop walks the whole tree and has the kernel watch its folders
    // (tree_notifier.h); later passes look only at the files and new folders the kernel
    // reported, and at the files that are symbolic links (whose targets no folder of the tree
    // reports on). A whole pass comes again after a pass that failed or a cycle that was
    // skipped, when the notifications cannot follow (see TreeNotifier), every cycle where the
    // kernel gives none, and as a safety net every kSafetyNet at the earliest, and no more
    // often than keeps whole passes to about 1 % of the time (a folder tree where a whole pass
    // takes 2 s is walked every 200 s).
    void watch_loop(DriveEngine& engine, const std::string& remote_subpath);
    static constexpr std::chrono::seconds kSafetyNet{60};

    bool watcher_active() const;
    void set_watcher_active(bool active);
    std::map<std::string, double> known_mtimes() const;
    void set_known_mtimes(std::map<std::string, double> times);
    std::string last_event_msg() const;
    void set_last_event_msg(std::string text);

private:
    struct Pass;
    // Uploads `file` when it is taken, its time can be read and it is new or changed; throws
    // common::Cancelled once `stop` was asked (which ends the pass).
    void take_file(DriveEngine& engine, const std::string& remote_subpath, const WalkedFile& file,
                   const std::stop_token& stop);
    // Asks the pass under way to stop; called with `mu_` held.
    void stop_pass_locked();
    // Records `mtime` for `path` when it is new or more than 1.5 s later than the time
    // known; false when the file is to be left alone.
    bool note_change(const std::string& path, double mtime);

    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::string mount_dir_;
    const std::string home_;
    const std::chrono::milliseconds cycle_;
    bool active_ = false;
    bool loop_claimed_ = false;   // a loop thread runs or is being started
    std::string loop_remote_;     // the drive folder the running loop uploads to
    std::stop_source pass_stop_;  // of the pass under way (or the next one)
    KnownTimes known_;
    std::string last_event_ = "Hazır";
};

}  // namespace crosslink::mount
