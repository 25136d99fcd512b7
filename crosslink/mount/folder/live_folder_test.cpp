/*
 * Tests the live folder's start, stop and watcher loop against a fake engine that records each
 * call it gets as a string. The fixture runs the watch loop on the test's own thread for a set
 * number of cycles. The fake's sign-in check counts these cycles down and clears the watcher flag,
 * so the loop returns after that cycle's pass. Files are written under the mount folder with exact
 * modification times. The recorded uploads and remote folder creations, without the sign-in
 * checks, are then compared in order with what each scenario expects.
 */
#include "crosslink/mount/folder/live_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/callback_error.h"
#include "common/testing/temp_dir.h"
#include "crosslink/mount/folder/local_scan.h"

namespace {

namespace m = crosslink::mount;
namespace stdfs = std::filesystem;
using common::testing::write_text;
using namespace std::chrono_literals;

// An engine that records what it was asked. The watcher's sign-in check counts the cycles:
// after `cycles_left` of them it clears the run flag, so the loop returns after that
// cycle's pass, on the test's own thread.
class FakeEngine : public crosslink::DriveEngine {
public:
    // Set by SetUp to the fixture's folder; the sign-in check needs it to clear the watcher flag
    // when the countdown reaches zero.
    m::LiveFolder* folder = nullptr;
    // Zero or below means no countdown: the check leaves the flag alone, so only a stop ends the
    // loop.
    int cycles_left = -1;
    bool signed_in = true;
    // The throw comes after the call is recorded and the countdown runs, so a cycle whose check
    // raises still counts toward ending the loop.
    bool auth_throws = false;
    bool upload_ok = true;
    // Thrown after the call is recorded, so the expected call lists still show the upload that
    // raised.
    bool upload_throws = false;
    std::vector<std::string> calls;
    std::vector<crosslink::BackupProfileSpec> pulls;
    // The progress handle of the last pull; the start test compares it by identity with the one
    // the caller passed.
    crosslink::Opaque pull_progress;

    std::function<void(int)> before_cycle;  // called at the head of cycle 1, 2, ... of a loop
    // Not reset by cycles(), so cycle numbers run on across the loops of one test.
    int cycle = 0;
    std::function<void(const std::stop_token&)> during_upload;  // inside each upload, with its stop

    bool is_authenticated() override {
        calls.push_back("auth");
        // Runs before the countdown, so a hook that changes files at cycle n does so before that
        // cycle's pass looks at the tree.
        if (before_cycle) before_cycle(++cycle);
        // Example: cycles(2) sets 2, the first check leaves 1, and the second leaves 0 and clears
        // the flag, so the loop ends after its second pass.
        if (cycles_left > 0 && --cycles_left == 0) folder->set_watcher_active(false);
        if (auth_throws) throw common::CallbackError("auth failed", nullptr);
        return signed_in;
    }
    common::Result<std::vector<crosslink::DriveItem>> list_folder(const std::string&, std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> download_item(const crosslink::DriveItem&, const std::string&, std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> upload_file(const std::string& local, const std::string& remote,
                                             std::stop_token stop) override {
        calls.push_back("upload " + local + " -> " + remote);
        // Runs before the throw and failure options, with the upload's own stop token, so a test
        // can watch a stop reach an upload in flight.
        if (during_upload) during_upload(stop);
        if (upload_throws) throw common::CallbackError("upload raised", nullptr);
        if (!upload_ok) return common::failed("failed");
        return common::Done{"ok"};
    }
    // Recorded so the expected lists show which remote folder is made before the uploads into it.
    void ensure_remote_folder_recursive(const std::string& remote, std::stop_token) override { calls.push_back("mkdir " + remote); }
    void append_transfer_record(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {}
    common::Result<common::Done> run_backup_profile(const crosslink::BackupProfileSpec& p,
                                                    const crosslink::Opaque& progress_cb, std::stop_token) override {
        pulls.push_back(p);
        pull_progress = progress_cb;
        // Every pull fails, yet the start test expects success, so a failed pull does not refuse
        // the start.
        return common::failed("pull failed");
    }
    // The operations of the WebDAV server: never called by the live folder.
    common::Result<std::optional<crosslink::DriveEntry>> item_entry(const std::string&, std::stop_token) override {
        return common::failed("");
    }
    common::Result<std::optional<std::vector<crosslink::DriveEntry>>> folder_entries(const std::string&, std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> make_folder(const std::string&, const std::string&, std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> delete_item(const std::string&, const std::string&, std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> move_item(const std::string&, const std::string&, const std::string&,
                                           std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> copy_item(const std::string&, const std::string&, const std::string&,
                                           std::stop_token) override {
        return common::failed("");
    }
    common::Result<common::Done> upload_stream(const std::string&, const std::string&, std::int64_t,
                                               const crosslink::ByteSource&, std::stop_token) override {
        return common::failed("");
    }

    // The calls other than the sign-in checks.
    std::vector<std::string> work() const {
        std::vector<std::string> out;
        // Sign-in checks are dropped because their number depends on the cycle count; uploads and
        // folder creations keep their order.
        for (const auto& c : calls)
            if (c != "auth") out.push_back(c);
        return out;
    }
};

class LiveFolderTest : public ::testing::Test {
protected:
    common::testing::TempDir tmp_{"live_folder"};
    std::string home_ = tmp_.file("home");
    std::string mount_ = tmp_.file("home/OneDrive_Skorvin");
    // The third argument is the wait between cycles; zero keeps these loops from sleeping, while
    // one test uses an hour to show that a stop wakes the watcher.
    m::LiveFolder folder_{mount_, home_, 0ms};
    FakeEngine engine_;
    int launches_ = 0;

    void SetUp() override { engine_.folder = &folder_; }

    common::Result<common::Done> start(const std::string& remote = "/", bool pull = false) {
        // The launch callback only counts, and no thread is started, so the tests run the loop
        // themselves through cycles().
        return folder_.start(engine_, remote, pull, {}, [this] { ++launches_; });
    }
    // Runs `n` whole cycles of the watcher on this thread.
    void cycles(int n, const std::string& remote = "/") {
        // Cleared first, so the calls compared afterwards belong to this run alone.
        engine_.calls.clear();
        engine_.cycles_left = n;
        // The loop runs only while the flag is set; the fake's countdown clears it later.
        folder_.set_watcher_active(true);
        folder_.watch_loop(engine_, remote);
    }
    void put(const std::string& rel, double mtime) {
        const std::string p = mount_ + "/" + rel;
        stdfs::create_directories(stdfs::path(p).parent_path());
        write_text(p, "x");
        set_time(rel, mtime);
    }
    void set_time(const std::string& rel, double mtime) {
        const auto sec = static_cast<time_t>(mtime);
        // Access time gets the whole seconds, and modification time gets the fraction in
        // nanoseconds as well: 1001.75 gives {1001, 750000000}.
        struct timespec ts[2] = {{sec, 0}, {sec, static_cast<long>((mtime - static_cast<double>(sec)) * 1e9)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (mount_ + "/" + rel).c_str(), ts, 0), 0);
    }
    std::string up(const std::string& rel, const std::string& remote) const {
        // Builds the string exactly as the fake records an upload, with the full local path.
        return "upload " + mount_ + "/" + rel + " -> " + remote;
    }
};

TEST_F(LiveFolderTest, StartRefusedWithoutSignInTouchesNothing) {
    engine_.signed_in = false;
    auto r = start();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Önce Microsoft OneDrive hesabınızı bağlamanız gerekiyor.");
    // A refused start must leave the mount folder and the config folder under home uncreated, as
    // well as launch nothing.
    EXPECT_FALSE(stdfs::exists(mount_));
    EXPECT_FALSE(stdfs::exists(home_ + "/.config"));
    EXPECT_FALSE(folder_.watcher_active());
    EXPECT_EQ(launches_, 0);
    EXPECT_EQ(folder_.last_event_msg(), "Hazır");
}

TEST_F(LiveFolderTest, StartPullsTakesTheBaselineAndLaunchesOneWatcher) {
    stdfs::create_directories(mount_ + "/x");
    write_text(mount_ + "/x/old.txt", "x");
    write_text(mount_ + "/.hidden", "x");
    auto progress = std::make_shared<int>(0);
    auto r = folder_.start(engine_, "/Belgeler", true, progress, [this] { ++launches_; });
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->message, "OneDrive '/Belgeler' dizini '" + mount_ + "' konumuna bağlandı ve canlı izleme başlatıldı!");
    EXPECT_EQ(folder_.last_event_msg(), "Canlı klasör köprüsü aktif (" + mount_ + " ⇄ OneDrive:/Belgeler)");
    ASSERT_EQ(engine_.pulls.size(), 1u);
    const auto& p = engine_.pulls[0];
    EXPECT_EQ(p.id, "live_mount_sync");
    EXPECT_EQ(p.name, "OneDrive Yerel Klasör Bağlama");
    EXPECT_EQ(p.local_dir, mount_);
    EXPECT_EQ(p.remote_dir, "/Belgeler");
    EXPECT_EQ(p.direction, "two_way");
    EXPECT_FALSE(p.only_media);
    EXPECT_EQ(engine_.pull_progress, progress);  // the caller's own, passed through
    EXPECT_EQ(launches_, 1);
    EXPECT_TRUE(folder_.watcher_active());
    auto known = folder_.known_mtimes();
    // Only old.txt: the hidden file stays out of the baseline and the folder x is no entry.
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known.begin()->first, mount_ + "/x/old.txt");

    // Started again while running: pull and baseline again, no second watcher.
    r = start("/Başka", false);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(launches_, 1);
    // Still one, as this start passed pull as false.
    EXPECT_EQ(engine_.pulls.size(), 1u);

    // Stopped, then started before the watcher saw the stop: the same watcher is taken up.
    r = folder_.stop();
    EXPECT_EQ(r->message, "Canlı klasör izleyicisi durduruldu.");
    EXPECT_EQ(folder_.last_event_msg(), "Canlı klasör izleyicisi durduruldu.");
    EXPECT_FALSE(folder_.watcher_active());
    // The stop only cleared the flag and no loop ran to see it, so this start takes up the same
    // watcher without a launch.
    EXPECT_TRUE(start().ok());
    EXPECT_EQ(launches_, 1);
}

TEST_F(LiveFolderTest, AFailedLaunchLeavesTheWatcherStopped) {
    auto launch_fails = [] { throw std::runtime_error("no thread"); };
    // The launch's exception reaches the caller, and the flag and the status message stay as
    // before the start.
    EXPECT_THROW(folder_.start(engine_, "/", false, {}, launch_fails), std::runtime_error);
    EXPECT_FALSE(folder_.watcher_active());
    EXPECT_EQ(folder_.last_event_msg(), "Hazır");
    EXPECT_TRUE(start().ok());
    EXPECT_EQ(launches_, 1);
}

TEST_F(LiveFolderTest, AStopWakesTheSleepingWatcherWhichEndsWithoutAPass) {
    m::LiveFolder slow(mount_, home_, std::chrono::hours(1));
    stdfs::create_directories(mount_);
    write_text(mount_ + "/new.txt", "x");
    std::promise<void> launched;
    ASSERT_TRUE(slow.start(engine_, "/", false, {}, [&] { launched.set_value(); }).ok());
    engine_.calls.clear();
    auto loop = std::async(std::launch::async, [&] { slow.watch_loop(engine_, "/"); });
    // The stop may come before the loop begins or while it sleeps; either way the empty call list
    // shows the loop ended without a sign-in check or a pass.
    slow.stop();
    ASSERT_EQ(loop.wait_for(60s), std::future_status::ready);  // a guard, not a measurement
    EXPECT_TRUE(engine_.calls.empty());
    // A new start needs a new watcher now.
    bool relaunched = false;
    ASSERT_TRUE(slow.start(engine_, "/", false, {}, [&] { relaunched = true; }).ok());
    // The earlier loop has returned, so this start must launch a new one.
    EXPECT_TRUE(relaunched);
}

TEST_F(LiveFolderTest, NewFilesGoToTheirFoldersOnce) {
    stdfs::create_directories(mount_);
    // The baseline is taken of an empty folder, so every file put after it is new.
    folder_.scan_local_state();
    put("a.txt", 1000);
    put("x/y/b.txt", 1000);
    put(".cache/c.txt", 1000);
    put(".gizli", 1000);
    put("indir.part", 1000);
    put("BÜYÜK.TMP", 1000);
    cycles(1);
    // Root files come first in lower-case order, then each sub-folder in walk order after creating
    // its remote folder. The file under .cache is taken because only its own name is tested;
    // .gizli and indir.part stay out, and BÜYÜK.TMP is taken because the suffix test is
    // case-sensitive.
    EXPECT_EQ(engine_.work(), (std::vector<std::string>{
                                  up("a.txt", "/"), up("BÜYÜK.TMP", "/"), "mkdir /.cache", up(".cache/c.txt", "/.cache"),
                                  "mkdir /x/y", up("x/y/b.txt", "/x/y")}));
    // Names the last file uploaded and its remote folder.
    EXPECT_EQ(folder_.last_event_msg(), "Otomatik yüklendi: b.txt ➔ /x/y");
    EXPECT_FALSE(folder_.watcher_active());
    cycles(2);
    // No upload in two more cycles: the first cycle's times now count as known.
    EXPECT_TRUE(engine_.work().empty());
}

TEST_F(LiveFolderTest, OnlyATimeMoreThanOneAndAHalfSecondsLaterIsAChange) {
    put("a.txt", 1000);
    put("sub/b.txt", 1000);
    folder_.scan_local_state();
    cycles(1, "Docs/");
    EXPECT_TRUE(engine_.work().empty());
    // Each time is compared with the baseline's 1000: 1001 and 1001.5 are not more than 1.5 s
    // later, and 999 is one second earlier, so none is a change.
    for (double t : {1001.0, 1001.5, 999.0}) {
        set_time("a.txt", t);
        cycles(1, "Docs/");
        EXPECT_TRUE(engine_.work().empty()) << t;
    }
    // 1.75 s after 1000, over the limit, so both files count as changed.
    set_time("a.txt", 1001.75);
    set_time("sub/b.txt", 1001.75);
    cycles(1, "Docs/");
    // The remote "Docs/" gives "Docs" for the root and "Docs/sub" for the sub-folder, with no
    // doubled slash.
    EXPECT_EQ(engine_.work(), (std::vector<std::string>{up("a.txt", "Docs"), "mkdir Docs/sub", up("sub/b.txt", "Docs/sub")}));
    // The new time replaces the baseline's, so the next cycle compares with 1001.75.
    EXPECT_EQ(folder_.known_mtimes().at(mount_ + "/a.txt"), 1001.75);
}

TEST_F(LiveFolderTest, AFailedUploadIsNotRetriedUntilTheFileChanges) {
    stdfs::create_directories(mount_);
    put("a.txt", 1000);
    engine_.upload_ok = false;
    cycles(1);
    EXPECT_EQ(engine_.work(), std::vector<std::string>{up("a.txt", "/")});
    // A failed upload leaves the initial status message in place.
    EXPECT_EQ(folder_.last_event_msg(), "Hazır");
    engine_.upload_ok = true;
    cycles(1);
    // Not retried although uploads work again: the failed file counts as seen at its time of 1000.
    EXPECT_TRUE(engine_.work().empty());
    // Two seconds after 1000, so the file counts as changed and is tried again.
    set_time("a.txt", 1002);
    cycles(1);
    EXPECT_EQ(engine_.work(), std::vector<std::string>{up("a.txt", "/")});
}

TEST_F(LiveFolderTest, AnErrorEndsOnlyItsPass) {
    put("a.txt", 1000);
    put("b.txt", 1000);
    engine_.upload_throws = true;
    // No baseline was taken, so both files are new; the throw at a.txt ends cycle 1's pass, and
    // cycle 2 uploads only b.txt without retrying a.txt.
    cycles(2);
    // The first cycle's pass ends at a.txt; the next one goes on with b.txt.
    EXPECT_EQ(engine_.work(), (std::vector<std::string>{up("a.txt", "/"), up("b.txt", "/")}));

    // A sign-in check that raises ends its cycle; the loop goes on.
    engine_.upload_throws = false;
    engine_.auth_throws = true;
    put("c.txt", 1000);
    cycles(2);
    EXPECT_TRUE(engine_.work().empty());
    // One sign-in check per cycle and no pass, so the new c.txt is not uploaded.
    EXPECT_EQ(engine_.calls.size(), 2u);
}

TEST_F(LiveFolderTest, AStopEndsTheUploadInFlightAndItsPass) {
    put("a.txt", 1000);
    put("b.txt", 1000);
    std::promise<void> uploading;
    bool saw_stop = false;
    engine_.during_upload = [&](const std::stop_token& stop) {
        uploading.set_value();
        // Polls the stop token for up to ten seconds, then clears itself so no later upload waits.
        for (int i = 0; i < 10000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(1ms);
        saw_stop = stop.stop_requested();
        engine_.during_upload = nullptr;
    };
    // No countdown is set here, so only the stop can end this loop.
    folder_.set_watcher_active(true);
    std::thread loop([&] { folder_.watch_loop(engine_, "/"); });
    // Waits until the first upload is in flight before stopping.
    uploading.get_future().wait();
    folder_.stop();
    loop.join();
    EXPECT_TRUE(saw_stop);
    EXPECT_EQ(engine_.work(), std::vector<std::string>{up("a.txt", "/")});  // b.txt not taken
}

TEST_F(LiveFolderTest, CyclesWaitForSignInAndTheFolder) {
    stdfs::create_directories(mount_);
    put("a.txt", 1000);
    engine_.signed_in = false;
    cycles(1);
    EXPECT_TRUE(engine_.work().empty());
    engine_.signed_in = true;
    stdfs::rename(mount_, mount_ + ".away");
    cycles(1);
    EXPECT_TRUE(engine_.work().empty());
    EXPECT_FALSE(stdfs::exists(mount_));  // not made again
    stdfs::rename(mount_ + ".away", mount_);
    cycles(1);
    // No baseline was taken, so once the folder is back a.txt counts as new.
    EXPECT_EQ(engine_.work(), std::vector<std::string>{up("a.txt", "/")});
}

TEST_F(LiveFolderTest, LaterCyclesFindWhatChangedAfterTheFirstPass) {
    // The first cycle walks the tree; the later ones of the same loop look at what the kernel
    // reported and at linked files: every change made at the head of a cycle is uploaded by
    // that cycle's pass, once.
    put("a.txt", 1000);
    put("x/b.txt", 1000);
    stdfs::create_directories(tmp_.file("outside"));
    write_text(tmp_.file("outside/t.txt"), "x");
    stdfs::create_symlink(tmp_.file("outside/t.txt"), mount_ + "/link.txt");
    folder_.scan_local_state();
    std::vector<std::vector<std::string>> per_cycle;
    // Runs at the head of each cycle and saves what the previous cycle did, so per_cycle[n] is
    // cycle n's work and per_cycle[0] is empty.
    engine_.before_cycle = [&](int n) {
        per_cycle.push_back(engine_.work());
        engine_.calls.clear();
        if (n == 2) {
            set_time("x/b.txt", 2000);                      // a file changed in a sub-folder
            put("yeni/alt/c.txt", 1000);                    // a new folder tree, its files already there
            write_text(tmp_.file("outside/t.txt"), "y");    // a linked file's target, outside the tree
            // The rewrite alone may leave the time within 1.5 s of the baseline; moving it 100 s
            // ahead makes the link count as changed.
            const time_t later = ::time(nullptr) + 100;
            struct timespec ts[2] = {{later, 0}, {later, 0}};
            ::utimensat(AT_FDCWD, tmp_.file("outside/t.txt").c_str(), ts, 0);
        }
        if (n == 4) {
            stdfs::rename(mount_ + "/x", mount_ + "/z");     // a folder moved: a whole pass again
            // b.txt sits under a new path after the move, so the pass uploads it and creates "/z".
            set_time("z/b.txt", 4000);
        }
    };
    cycles(5);
    per_cycle.push_back(engine_.work());
    // One entry saved before cycle 1, one per later cycle head, and the last one saved here.
    ASSERT_EQ(per_cycle.size(), 6u);  // [n]: what cycle n did
    EXPECT_TRUE(per_cycle[1].empty());  // the whole pass: nothing changed since the baseline
    EXPECT_EQ(per_cycle[2], (std::vector<std::string>{"mkdir /x", up("x/b.txt", "/x"), "mkdir /yeni/alt",
                                                      up("yeni/alt/c.txt", "/yeni/alt"), up("link.txt", "/")}));
    EXPECT_TRUE(per_cycle[3].empty());
    EXPECT_EQ(per_cycle[4], (std::vector<std::string>{"mkdir /z", up("z/b.txt", "/z")}));
    EXPECT_TRUE(per_cycle[5].empty());
}

TEST_F(LiveFolderTest, AFolderTestThatFailsEndsOnlyItsCycle) {
    put("a.txt", 1000);
    // Testing a name longer than a file name may be fails otherwise than by its absence.
    folder_.set_mount_dir(home_ + "/" + std::string(300, 'n'));
    cycles(2);
    // Each cycle ends after its sign-in check with no pass, and the loop still goes on to the
    // second one.
    EXPECT_EQ(engine_.calls, (std::vector<std::string>{"auth", "auth"}));
    folder_.set_mount_dir(mount_);
    cycles(1);
    EXPECT_EQ(engine_.work(), std::vector<std::string>{up("a.txt", "/")});
}

}  // namespace
