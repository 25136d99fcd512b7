#include "crosslink/mount/folder/live_folder.h"

#include <cxxabi.h>

#include <utility>

#include "common/fs/files.h"
#include "common/fs/paths.h"
#include "crosslink/mount/folder/local_scan.h"
#include "crosslink/mount/folder/target_folder.h"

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
                                               const std::function<void()>& launch) {
    if (!engine.is_authenticated()) return common::failed(std::string(kOneDriveSignInFirst));
    auto prepared = ensure_mount_folder_and_bookmark();
    if (!prepared) return prepared;
    const std::string shown = mount_dir();
    if (initial_pull) {
        BackupProfileSpec pull{"live_mount_sync", "OneDrive Yerel Klasör Bağlama", shown, remote_subpath, "two_way",
                               false};
        (void)engine.run_backup_profile(pull, progress_cb);  // a failed pull does not stop the start
    }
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

common::Done LiveFolder::stop() {
    {
        std::lock_guard lock(mu_);
        active_ = false;
        last_event_ = kStopped;
    }
    wake_.notify_all();
    return common::Done{kStopped};
}

void LiveFolder::scan_local_state() {
    auto times = scan_times(mount_dir());
    std::lock_guard lock(mu_);
    known_ = std::move(times);
}

void LiveFolder::watch_loop(DriveEngine& engine, const std::string& remote_subpath) {
    std::unique_lock lock(mu_);
    if (!loop_claimed_) {  // called directly rather than through start()
        loop_claimed_ = true;
        loop_remote_ = remote_subpath;
    }
    while (active_) {
        // The sleep; a stop ends it at once and the loop with it.
        if (wake_.wait_for(lock, cycle_, [this] { return !active_; })) break;
        const std::string remote = loop_remote_;
        const std::string root = common::fs::display(mount_dir_);
        lock.unlock();
        try {
            // A failure here, at the head of the cycle as in the pass, ends only this cycle.
            if (engine.is_authenticated() && common::fs::exists(root)) run_pass(engine, remote, root);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
        }
        lock.lock();
    }
    loop_claimed_ = false;
}

void LiveFolder::run_pass(DriveEngine& engine, const std::string& remote_subpath, const std::string& root) {
    walk_files(root, [&](const WalkedFile& file) {
        if (!watcher_takes(file.name)) return;
        auto mtime = modification_time(file.path);
        if (!mtime || !note_change(file.path, *mtime)) return;
        const UploadTarget target = upload_target(remote_subpath, file.rel_parent);
        if (target.make_folder) engine.ensure_remote_folder_recursive(target.folder);
        if (engine.upload_file(file.path, target.folder))
            set_last_event_msg("Otomatik yüklendi: " + file.name + " ➔ " + target.folder);
    });
}

bool LiveFolder::note_change(const std::string& path, double mtime) {
    std::lock_guard lock(mu_);
    auto it = known_.find(path);
    if (it != known_.end() && !(mtime - it->second > kChangeSeconds)) return false;
    known_[path] = mtime;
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
    return known_;
}

void LiveFolder::set_known_mtimes(std::map<std::string, double> times) {
    std::lock_guard lock(mu_);
    known_ = std::move(times);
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
