"""LocalMountManager: the mount folder with its bookmark, opening it, and the live folder
watcher, through the module. A watcher cycle is 4 s: each test waits for at most one or two."""
import os
import pathlib
import threading
import unittest

import crosslink
import skygate
from tests.support.engine_case import EngineCase, wait_until
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import run_fresh, temp_dir

LABEL = "Skorvin_OneDrive_Duzar"
STOPPED = "Canlı klasör izleyicisi durduruldu."
CYCLE_WAIT = 20  # a guard against a hang, far above one cycle


def bookmarks_file() -> pathlib.Path:
    return pathlib.Path.home() / ".config" / "gtk-3.0" / "bookmarks"


def watch_loops() -> list[threading.Thread]:
    return [t for t in threading.enumerate() if "_watch_loop" in t.name]


class ManagerCase(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(temp_dir(self))
        self.mount = self.folder / "OneDrive_Skorvin"
        self.engine = FakeEngine(settings={"mount_local_dir": str(self.mount)})
        self.manager = crosslink.LocalMountManager(self.engine)
        self.addCleanup(self.stop_watcher)
        self.addCleanup(bookmarks_file().unlink, True)

    def stop_watcher(self):
        self.manager.stop_live_folder_mount()
        thread = self.manager._watcher_thread
        if thread is not None:
            thread.join(CYCLE_WAIT)
            self.assertFalse(thread.is_alive(), "the watcher did not end after its stop")


class Manager(ManagerCase):
    def test_constructor_state(self):
        m = self.manager
        self.assertIs(m.onedrive, self.engine)
        self.assertEqual(m.mount_dir, self.mount)
        self.assertIsInstance(m.mount_dir, pathlib.Path)
        self.assertIs(m.watcher_active, False)
        self.assertIsNone(m._watcher_thread)
        self.assertEqual(m._known_mtimes, {})
        self.assertEqual(m.last_event_msg, "Hazır")
        self.assertFalse(self.mount.exists())
        self.assertFalse(bookmarks_file().exists())
        self.engine.settings["mount_local_dir"] = "/elsewhere"
        self.assertEqual(m.mount_dir, self.mount)  # read once
        for setting, expected in (({}, crosslink.DEFAULT_MOUNT_DIR), ({"mount_local_dir": "~/a//b/"}, pathlib.Path("~/a/b")),
                                  ({"mount_local_dir": ""}, pathlib.Path("."))):
            with self.subTest(setting=setting):
                self.assertEqual(crosslink.LocalMountManager(FakeEngine(settings=setting)).mount_dir, expected)

    def test_bookmark_appended_once_after_other_lines_and_a_near_miss(self):
        uri = self.mount.as_uri()
        before = f"file:///tmp Geçici\n{uri}_Yedek Yedek"  # a sibling folder's line, left unended
        bookmarks_file().parent.mkdir(parents=True, exist_ok=True)
        bookmarks_file().write_text(before, encoding="utf-8")
        expected = (True, f"'{self.mount}' klasörü hazırlandı ve Linux Dosya Yöneticisi sol paneline eklendi.")
        self.assertEqual(self.manager.ensure_mount_folder_and_bookmark(), expected)
        self.assertTrue(self.mount.is_dir())
        after = f"{before}\n{uri} {LABEL}\n"
        self.assertEqual(bookmarks_file().read_text(encoding="utf-8"), after)
        self.assertEqual(self.manager.ensure_mount_folder_and_bookmark(), expected)
        self.assertEqual(bookmarks_file().read_text(encoding="utf-8"), after)

    def test_preparation_failures(self):
        bookmarks_file().parent.mkdir(parents=True, exist_ok=True)
        bookmarks_file().write_bytes(b"file:///a \xff\n")
        ok, message = self.manager.ensure_mount_folder_and_bookmark()
        self.assertFalse(ok)
        self.assertEqual(message, "Klasör hazırlanamadı: 'utf-8' codec can't decode byte 0xff in position 10: "
                                  "invalid start byte")
        self.assertEqual(bookmarks_file().read_bytes(), b"file:///a \xff\n")
        relative = crosslink.LocalMountManager(FakeEngine(settings={"mount_local_dir": ""}))
        self.assertEqual(relative.ensure_mount_folder_and_bookmark(),
                         (False, "Klasör hazırlanamadı: relative path can't be expressed as a file URI"))

    def test_open_in_file_manager(self):
        opened = []
        real = crosslink.open_path
        self.addCleanup(setattr, crosslink, "open_path", real)
        crosslink.open_path = lambda p: opened.append(p) or (True, f"'{p}' açıldı.")
        self.assertIsNone(self.manager.open_in_file_manager())
        self.assertEqual(opened, [self.mount])
        self.assertTrue(self.mount.is_dir())
        self.assertEqual(self.manager.last_event_msg, "Hazır")
        # With no opener program the failure text of open_path becomes the status text.
        crosslink.open_path = real
        path = os.environ.get("PATH", "")
        self.addCleanup(os.environ.__setitem__, "PATH", path)
        os.environ["PATH"] = temp_dir(self)
        self.manager.open_in_file_manager()
        self.assertTrue(self.manager.last_event_msg.startswith(f"'{self.mount}' açılamadı: "),
                        self.manager.last_event_msg)


class LiveFolder(ManagerCase):
    def test_start_refused_without_sign_in(self):
        self.engine.authenticated = False
        self.assertEqual(self.manager.start_live_folder_mount(),
                         (False, "Önce Microsoft OneDrive hesabınızı bağlamanız gerekiyor."))
        self.assertFalse(self.mount.exists())
        self.assertFalse(bookmarks_file().exists())
        self.assertEqual(self.engine.calls_of("run_backup_profile"), [])
        self.assertIsNone(self.manager._watcher_thread)

    def test_pull_baseline_and_one_watcher_across_stop_and_start(self):
        (self.mount / "x").mkdir(parents=True)
        (self.mount / "x" / "old.txt").write_text("x")
        (self.mount / ".gizli").write_text("x")
        progress = []
        ok, message = self.manager.start_live_folder_mount("/Docs", progress_cb=lambda p, m: progress.append((p, m)))
        self.assertTrue(ok)
        self.assertEqual(message, f"OneDrive '/Docs' dizini '{self.mount}' konumuna bağlandı ve canlı izleme başlatıldı!")
        self.assertEqual(self.manager.last_event_msg, f"Canlı klasör köprüsü aktif ({self.mount} ⇄ OneDrive:/Docs)")
        [pull] = self.engine.calls_of("run_backup_profile")
        self.assertEqual(pull.thread_id, threading.get_ident())
        profile = pull.args[0]
        self.assertIsInstance(profile, crosslink.BackupProfile)
        self.assertEqual((profile.id, profile.name, profile.local_dir, profile.remote_dir, profile.direction,
                          profile.only_media, profile.auto_interval_min),
                         ("live_mount_sync", "OneDrive Yerel Klasör Bağlama", str(self.mount), "/Docs", "two_way",
                          False, 0))
        self.assertEqual(progress, [(100, "Yedekleme işlemi tamamlandı.")])
        old = str(self.mount / "x" / "old.txt")
        self.assertEqual(self.manager._known_mtimes, {old: os.stat(old).st_mtime})

        first = self.manager._watcher_thread
        self.assertTrue(first.daemon)
        self.assertTrue(first.is_alive())
        self.assertTrue(self.manager.watcher_active)
        # A stop followed at once by a start leaves one watcher: the stopping one is taken up.
        self.assertEqual(self.manager.stop_live_folder_mount(), (True, STOPPED))
        self.assertEqual(self.manager.last_event_msg, STOPPED)
        self.assertTrue(self.manager.start_live_folder_mount("/Docs", initial_pull=False)[0])
        if self.manager._watcher_thread is not first:  # the first had ended its loop before the start
            first.join(CYCLE_WAIT)
            self.assertFalse(first.is_alive())
        self.assertEqual(len(watch_loops()), 1)
        # A start while running starts nothing.
        self.assertTrue(self.manager.start_live_folder_mount("/Başka", initial_pull=False)[0])
        self.assertEqual(len(watch_loops()), 1)

    def test_new_and_changed_files_are_uploaded_by_the_watcher_thread(self):
        (self.mount / "x" / "y").mkdir(parents=True)
        for name in ("b.txt", "c.txt"):
            (self.mount / name).write_text(name)
            os.utime(self.mount / name, (1_700_000_000, 1_700_000_000))
        self.assertTrue(self.manager.start_live_folder_mount("/Docs/", initial_pull=False)[0])
        os.utime(self.mount / "b.txt", (1_700_000_002, 1_700_000_002))  # changed
        os.utime(self.mount / "c.txt", (1_700_000_001.5, 1_700_000_001.5))  # exactly 1.5 s later: unchanged
        (self.mount / "x" / "y" / "indir.part").write_text("x")
        (self.mount / "x" / "y" / "a.txt").write_text("a")
        # The event is told once the upload has returned, a moment after the engine saw the call.
        self.assertTrue(wait_until(lambda: len(self.engine.calls_of("upload_file")) >= 2
                                   and "a.txt" in self.manager.last_event_msg, CYCLE_WAIT))
        watcher = self.manager._watcher_thread.ident
        work = [(c.op, c.args, c.thread_id == watcher) for c in self.engine.calls
                if c.op in ("upload_file", "_ensure_remote_folder_recursive")]
        self.assertEqual(work, [("upload_file", (str(self.mount / "b.txt"), "/Docs"), True),
                                ("_ensure_remote_folder_recursive", ("/Docs/x/y",), True),
                                ("upload_file", (str(self.mount / "x" / "y" / "a.txt"), "/Docs/x/y"), True)])
        self.assertEqual(self.manager.last_event_msg, "Otomatik yüklendi: a.txt ➔ /Docs/x/y")
        self.assertEqual(self.engine.files["/Docs/x/y/a.txt"], b"a")


SHUTDOWN = """
import os, pathlib, sys, time
import crosslink
import skygate
from tests.support.fakes.engine import FakeEngine
mount = pathlib.Path(os.environ["HOME"]) / "canli"
e = FakeEngine(settings={"mount_local_dir": str(mount)})
m = crosslink.LocalMountManager(e)
if sys.argv[1] == "upload":
    e.block("upload_file")
ok, _ = m.start_live_folder_mount("/", initial_pull=False)
assert ok
if sys.argv[1] == "upload":
    (mount / "a.txt").write_text("a")
    end = time.monotonic() + 20
    while not e.calls_of("upload_file") and time.monotonic() < end:
        time.sleep(0.05)
    assert e.calls_of("upload_file")
print("bye", flush=True)
"""


class Shutdown(unittest.TestCase):
    def test_exit_while_the_watcher_sleeps_or_waits_in_an_engine_call(self):
        for mode in ("sleep", "upload"):
            with self.subTest(mode=mode):
                r = run_fresh(SHUTDOWN, home=temp_dir(self), args=[mode], timeout=60)
                self.assertEqual((r.returncode, r.stdout.strip(), r.stderr), (0, "bye", ""))


class EndToEnd(EngineCase):
    def test_a_file_dropped_into_a_sub_folder_reaches_the_drive(self):
        mount = pathlib.Path(temp_dir(self)) / "OneDrive_Skorvin"
        engine = self.signed_in_engine()
        engine.save_settings({"mount_local_dir": str(mount)})
        manager = crosslink.LocalMountManager(engine)
        self.addCleanup(bookmarks_file().unlink, True)
        ok, message = self.run_in_thread(lambda: manager.start_live_folder_mount("/Canlı", initial_pull=False))
        self.assertTrue(ok, message)
        (mount / "alt").mkdir()
        (mount / "alt" / "not.txt").write_bytes(b"merhaba")
        self.assertTrue(wait_until(lambda: self.graph.find("/Canlı/alt/not.txt") is not None, CYCLE_WAIT))
        self.assertEqual(self.graph.find("/Canlı/alt/not.txt").content.read_all(), b"merhaba")
        self.assertTrue(wait_until(lambda: manager.last_event_msg == "Otomatik yüklendi: not.txt ➔ /Canlı/alt", 5))
        manager.stop_live_folder_mount()
        manager._watcher_thread.join(CYCLE_WAIT)
        self.assertFalse(manager._watcher_thread.is_alive())

    def test_the_first_pull_moves_each_file_once_and_then_nothing(self):
        # The pull is a two-way backup run: new files on either side move once, with their
        # times, and a second start over untouched folders moves nothing.
        mount = pathlib.Path(temp_dir(self)) / "OneDrive_Skorvin"
        mount.mkdir()
        (mount / "yerel.txt").write_bytes(b"yerel")
        os.utime(mount / "yerel.txt", (1714566896, 1714566896))
        self.graph.add_file("/Canlı/uzak.txt", b"uzak", modified="2024-05-01T11:00:00Z")
        engine = self.signed_in_engine()
        engine.save_settings({"mount_local_dir": str(mount)})
        manager = crosslink.LocalMountManager(engine)
        self.addCleanup(bookmarks_file().unlink, True)
        pulls = []
        for _ in range(2):
            ok, message = self.run_in_thread(lambda: manager.start_live_folder_mount("/Canlı"))
            self.assertTrue(ok, message)
            manager.stop_live_folder_mount()
            entry = skygate.OneDriveEngine.load_transfer_history()[0]
            pulls.append((entry.size_str, entry.detail, len(self.graph.uploads), len(self.graph.download_requests())))
        self.assertEqual(pulls, [("2 dosya", "Atlanan: 0", 1, 1), ("0 dosya", "Atlanan: 2", 1, 1)])
        self.assertEqual(os.stat(mount / "uzak.txt").st_mtime, 1714561200)
        manager._watcher_thread.join(CYCLE_WAIT)


if __name__ == "__main__":
    unittest.main()
