#include "crosslink/mount/folder/live_folder.h"

#include <sys/stat.h>
#include <cxxabi.h>

#include <algorithm>
#include <utility>

#include "common/fs/files.h"
#include "common/fs/paths.h"
#include "common/stop.h"
#include "crosslink/mount/folder/local_scan.h"
#include "crosslink/mount/folder/target_folder.h"
#include "crosslink/mount/folder/tree_notifier.h"

namespace crosslink::mount {

namespace {

constexpr const char* kStopped = "Canlı klasör izleyicisi durduruldu.";
// A file counts as changed only when its time is more than this later than the one known.
constexpr double kChangeSeconds = 1.5;

}  // namespace

LiveFolder::LiveFolder(std::string mount_dir, std::string home, std::chrono::milliseconds cycle)
    : mount_dir_(std::move(mount_dir)), home_(std::move(home)), cycle_(cycle) {}

std::string LiveFolder::mount_dir() const {
    std::lock_guard lock(mu_);
    return common::fs::display(mount_dir_);
}

void LiveFolder::set_mount_dir(std::string mount_dir) {
    std::lock_guard lock(mu_);
    mount_dir_ = std::move(mount_dir);
}

common::Result<common::Done> LiveFolder::ensure_mount_folder_and_bookmark() const {
    return prepare_mount_folder(mount_dir(), home_.empty() ? common::fs::home_dir() : home_);
}

common::Result<common::Done> LiveFolder::start(DriveEngine& engine, const std::string& remote_subpath,
                                               bool initial_pull, const Opaque& progress_cb,
                                               const std::function<void()>& launch, std::stop_token stop) {
    if (!engine.is_authenticated()) return common::failed(std::string(kOneDriveSignInFirst));
    auto prepared = ensure_mount_folder_and_bookmark();
    if (!prepared) return prepared;
    const std::string shown = mount_dir();
    if (initial_pull) {
        BackupProfileSpec pull{"live_mount_sync", "OneDrive Yerel Klasör Bağlama", shown, remote_subpath, "two_way",
                               false};
        (void)engine.run_backup_profile(pull, progress_cb, stop);  // a failed pull does not stop the start
    }
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    scan_local_state();

    bool launch_thread = false;
    {
        std::lock_guard lock(mu_);
        if (!active_) {
            active_ = true;
            loop_remote_ = remote_subpath;
            launch_thread = !loop_claimed_;
            loop_claimed_ = true;
        }
    }
    if (launch_thread) {
        try {
            launch();
        } catch (...) {
            std::lock_guard lock(mu_);
            active_ = false;
            loop_claimed_ = false;
            throw;
        }
    }
    set_last_event_msg("Canlı klasör köprüsü aktif (" + shown + " ⇄ OneDrive:" + remote_subpath + ")");
    return common::Done{"OneDrive '" + remote_subpath + "' dizini '" + shown +
                        "' konumuna bağlandı ve canlı izleme başlatıldı!"};
}

void LiveFolder::stop_pass_locked() {
    // The stop callbacks only wake the waits of the pass's transfer; none takes this lock.
    pass_stop_.request_stop();
}

common::Done LiveFolder::stop() {
    {
        std::lock_guard lock(mu_);
        active_ = false;
        last_event_ = kStopped;
        stop_pass_locked();
    }
    wake_.notify_all();
    return common::Done{kStopped};
}

void LiveFolder::scan_local_state() {
    auto times = scan_times(mount_dir());
    std::lock_guard lock(mu_);
    known_ = std::move(times);
}

// What one loop keeps between its passes: the kernel's watches, the linked files, when the
// next whole pass is due.
struct LiveFolder::Pass {
    using Clock = std::chrono::steady_clock;

    TreeNotifier notifier;
    std::string watched_root;                        // the root the watches are for
    std::map<std::string, WalkedFile> linked;        // files that are symbolic links, by path
    bool whole_due = true;
    Clock::time_point next_whole{};
    std::stop_token stop;                            // of the pass under way

    void walk(LiveFolder& live, DriveEngine& engine, const std::string& remote, const std::string& from,
              const std::string& rel) {
        walk_files(
            from,
            [&](const WalkedFile& f) {
                if (f.linked) linked[f.path] = f;
                live.take_file(engine, remote, f, stop);
            },
            [&](const std::string& path, const std::string& folder_rel) { notifier.watch(path, folder_rel); }, rel);
    }

    void whole(LiveFolder& live, DriveEngine& engine, const std::string& remote, const std::string& root) {
        const auto started = Clock::now();
        notifier.reset();
        watched_root = root;
        linked.clear();
        whole_due = true;  // until this pass has ended well
        walk(live, engine, remote, root, ".");
        const auto took = Clock::now() - started;
        whole_due = !notifier.complete();
        if (whole_due) notifier.drop();  // the watches of a tree that cannot be followed are given back
        const auto rest = std::chrono::duration_cast<Clock::duration>(took * 100);
        next_whole = Clock::now() + std::max<Clock::duration>(kSafetyNet, rest);
    }

    void changes(LiveFolder& live, DriveEngine& engine, const std::string& remote, const std::string& root) {
        TreeNotifier::Changes c = notifier.take();
        if (c.whole_tree || root != watched_root || Clock::now() >= next_whole) return whole(live, engine, remote, root);
        whole_due = true;  // a failure on the way leaves the rest to a whole pass
        for (const auto& f : c.files) {
            struct stat lst{};
            const bool is_link = ::lstat(f.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
            struct stat st{};
            const bool readable = ::stat(f.path.c_str(), &st) == 0;
            if (readable && S_ISDIR(st.st_mode)) continue;  // a link to a folder
            WalkedFile file{f.path, f.name, f.rel_parent, std::nullopt, is_link};
            if (readable) file.mtime = modification_time(f.path);
            if (is_link) linked[f.path] = file;
            live.take_file(engine, remote, file, stop);
        }
        for (const auto& folder : c.new_folders) walk(live, engine, remote, folder.path, folder.rel);
        for (auto& [path, file] : linked) {
            file.mtime = modification_time(path);
            live.take_file(engine, remote, file, stop);
        }
        whole_due = !notifier.complete();
    }
};

void LiveFolder::watch_loop(DriveEngine& engine, const std::string& remote_subpath) {
    std::unique_lock lock(mu_);
    if (!loop_claimed_) {  // called directly rather than through start()
        loop_claimed_ = true;
        loop_remote_ = remote_subpath;
    }
    Pass pass;
    while (active_) {
        // The sleep; a stop ends it at once and the loop with it.
        if (wake_.wait_for(lock, cycle_, [this] { return !active_; })) break;
        const std::string remote = loop_remote_;
        const std::string root = common::fs::display(mount_dir_);
        if (pass_stop_.stop_requested()) pass_stop_ = std::stop_source();  // taken up after a stop
        pass.stop = pass_stop_.get_token();
        lock.unlock();
        try {
            // A failure here, at the head of the cycle as in the pass, ends only this cycle.
            if (engine.is_authenticated() && common::fs::exists(root)) {
                if (pass.whole_due) pass.whole(*this, engine, remote, root);
                else pass.changes(*this, engine, remote, root);
            } else {
                pass.whole_due = true;  // what changes meanwhile is looked for by a whole pass
            }
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            pass.whole_due = true;
        }
        lock.lock();
    }
    loop_claimed_ = false;
}

void LiveFolder::take_file(DriveEngine& engine, const std::string& remote_subpath, const WalkedFile& file,
                           const std::stop_token& stop) {
    common::throw_if_stopped(stop);  // ends the pass
    if (!watcher_takes(file.name) || !file.mtime || !note_change(file.path, *file.mtime)) return;
    const UploadTarget target = upload_target(remote_subpath, file.rel_parent);
    if (target.make_folder) engine.ensure_remote_folder_recursive(target.folder, stop);
    if (engine.upload_file(file.path, target.folder, stop))
        set_last_event_msg("Otomatik yüklendi: " + file.name + " ➔ " + target.folder);
}

bool LiveFolder::note_change(const std::string& path, double mtime) {
    std::lock_guard lock(mu_);
    if (double* known = known_.find(path)) {
        if (!(mtime - *known > kChangeSeconds)) return false;
        *known = mtime;
        return true;
    }
    known_.set(path, mtime);
    return true;
}

bool LiveFolder::watcher_active() const {
    std::lock_guard lock(mu_);
    return active_;
}

void LiveFolder::set_watcher_active(bool active) {
    {
        std::lock_guard lock(mu_);
        active_ = active;
    }
    if (!active) wake_.notify_all();
}

std::map<std::string, double> LiveFolder::known_mtimes() const {
    std::lock_guard lock(mu_);
    return known_.flat();
}

void LiveFolder::set_known_mtimes(std::map<std::string, double> times) {
    KnownTimes known(times);
    std::lock_guard lock(mu_);
    known_ = std::move(known);
}

std::string LiveFolder::last_event_msg() const {
    std::lock_guard lock(mu_);
    return last_event_;
}

void LiveFolder::set_last_event_msg(std::string text) {
    std::lock_guard lock(mu_);
    last_event_ = std::move(text);
}

}  // namespace crosslink::mount
