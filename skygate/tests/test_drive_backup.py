"""Backup profiles: the store with its defaults, and runs in three directions against the fake."""
import datetime
import fcntl
import json
import os
import pathlib
import threading
import unittest

import skygate
from skygate import BackupProfile, OneDriveEngine
from tests.support.engine_case import EngineCase
from tests.support.harness import temp_dir


def history():
    return OneDriveEngine.load_transfer_history()


T0 = 1714566896   # 2024-05-01 12:34:56 UTC


def iso(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


class ProfileStore(EngineCase):
    def test_defaults_on_first_use_and_round_trip(self):
        first = OneDriveEngine.load_backup_profiles()
        home = os.environ["HOME"]
        self.assertEqual([(p.id, p.local_dir, p.remote_dir, p.direction, p.only_media) for p in first], [
            ("prof_photos", os.path.join(home, "Pictures"), "/Skorvin_Yedekler/Resimler", "pc_to_cloud", True),
            ("prof_docs", os.path.join(home, "Documents"), "/Skorvin_Yedekler/Belgeler", "pc_to_cloud", False),
            ("prof_cloud_to_pc", os.path.join(home, "OneDrive_Skorvin_Yedek"), "/", "cloud_to_pc", False)])
        self.assertEqual(first[0].name, "Fotoğraf & Videolarımı OneDrive'a Yedekle")
        self.assertEqual(OneDriveEngine.load_backup_profiles(), first)
        with open(skygate.BACKUP_PROFILES_FILE, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text, json.dumps([p.__dict__ for p in first], indent=2, ensure_ascii=False))
        mine = [BackupProfile("x", "Ad", "/l", "/r", "two_way", True, 15, "dün", "✓")]
        self.engine().save_backup_profiles(mine)
        self.assertEqual(OneDriveEngine.load_backup_profiles(), mine)
        OneDriveEngine.save_backup_profiles([])
        self.assertEqual(open(skygate.BACKUP_PROFILES_FILE).read(), "[]")
        self.assertEqual(OneDriveEngine.load_backup_profiles(), [])

    def test_bad_files_load_as_empty_and_stay(self):
        for text in ('[{"id": "a"}]', '{"not": "a list"}', "broken",
                     '[{"id":"a","name":"n","local_dir":"/l","remote_dir":"/r","direction":"x","extra":1}]'):
            with self.subTest(text=text):
                with open(skygate.BACKUP_PROFILES_FILE, "w") as f:
                    f.write(text)
                self.assertEqual(OneDriveEngine.load_backup_profiles(), [])
                self.assertEqual(open(skygate.BACKUP_PROFILES_FILE).read(), text)


class BackupRun(EngineCase):
    def setUp(self):
        super().setUp()
        self.local = pathlib.Path(temp_dir(self)) / "yerel"
        self.local.mkdir()
        self.engine_ = self.signed_in_engine()

    def files(self, names, size=5, mtime=None):
        for n in names:
            (self.local / n).write_bytes(b"x" * size)
            if mtime is not None:
                os.utime(self.local / n, (mtime, mtime))

    def run_profile(self, direction="two_way", remote="/Yedek", only_media=False, pid="p1"):
        calls = []
        profile = BackupProfile(pid, "Profil", str(self.local), remote, direction, only_media)
        result = self.run_in_thread(
            lambda: self.engine_.run_backup_profile(profile, progress_cb=lambda p, m: calls.append((p, m))), 60)
        return result, calls

    def test_two_way_over_an_empty_drive_folder(self):
        self.files(["a.txt", "b.txt", "c.txt"])
        (ok, summary), calls = self.run_profile()
        self.assertTrue(ok, summary)
        # Each file moves once: the download pass does not count the files just uploaded.
        self.assertEqual(summary, "Yedekleme Profili: Profil\nYeni Aktarılan Dosya: 3\nZaten Güncel (Atlanan): 0\n"
                                  "Hata Sayısı: 0")
        self.assertEqual(calls, [(0, "OneDrive'a yedekleniyor: a.txt"), (33, "OneDrive'a yedekleniyor: b.txt"),
                                 (66, "OneDrive'a yedekleniyor: c.txt"), (100, "Yedekleme işlemi tamamlandı.")])
        h = history()[0]
        self.assertEqual((h.direction, h.filename, h.size_str, h.status, h.detail),
                         ("⇄ Yedekleme", "Profil", "3 dosya", "Başarılı", "Atlanan: 0"))

    def test_up_to_date_files_keep_their_positions_and_hidden_files(self):
        self.files(["a.txt", "b.txt", "c.txt", "d.txt", ".gizli"], mtime=T0)
        self.graph.add_file("/Yedek/a.txt", b"x" * 5, modified=iso(T0))
        self.graph.add_file("/Yedek/.drive-gizli", b"y")
        (ok, summary), calls = self.run_profile()
        self.assertTrue(ok, summary)
        self.assertEqual([c[0] for c in calls], [25, 50, 75, 0, 100])
        self.assertIsNone(self.graph.find("/Yedek/.gizli"))
        self.assertTrue((self.local / ".drive-gizli").exists())

    def test_media_only_and_direction_case(self):
        self.files(["foto.JPG", "film.mkv", "not.txt", "noext"])
        (ok, _), calls = self.run_profile("pc_to_cloud", only_media=True)
        self.assertTrue(ok)
        self.assertEqual(sorted(u["path"] for u in self.graph.uploads), ["/Yedek/film.mkv", "/Yedek/foto.JPG"])
        (ok, summary), calls = self.run_profile("Two_Way")
        self.assertTrue(ok)
        self.assertEqual(calls, [(100, "Yedekleme işlemi tamamlandı.")])
        self.assertEqual(history()[0].size_str, "0 dosya")

    def test_failures_are_counted_and_the_first_five_listed(self):
        self.files([f"f{i}.txt" for i in range(8)])
        self.graph.fail_next(lambda r: r.method == "PUT" and "f0" not in r.path, 500, body=b"boom", times=7)
        failures = []
        profile = BackupProfile("p1", "Profil", str(self.local), "/Yedek", "pc_to_cloud")
        ok, summary = self.run_in_thread(lambda: self.engine_.run_backup_profile(profile, failures=failures), 60)
        self.assertFalse(ok)
        self.assertIn("Yeni Aktarılan Dosya: 1\n", summary)
        self.assertIn("Hata Sayısı: 7\n\nHata Detayları:\nf1.txt: HTTP Hatası (500): boom\n", summary)
        self.assertEqual(summary.count("HTTP Hatası"), 5)
        self.assertEqual(history()[0].status, "Kısmi")
        # the caller gets every one of them
        self.assertEqual(failures, [(f"f{i}.txt", "HTTP Hatası (500): boom") for i in range(1, 8)])
        with self.assertRaisesRegex(TypeError, "failures must be a list, not dict"):
            self.engine_.run_backup_profile(profile, failures={})

    def test_a_local_name_that_is_not_utf8_is_named_in_its_failure(self):
        (self.local / "iyi.txt").write_bytes(b"x")
        os.close(os.open(os.path.join(os.fsencode(self.local), b"caf\xe9.txt"), os.O_CREAT | os.O_WRONLY))
        failures = []
        profile = BackupProfile("p1", "Profil", str(self.local), "/Yedek", "pc_to_cloud")
        ok, summary = self.run_in_thread(lambda: self.engine_.run_backup_profile(profile, failures=failures), 60)
        reason = f"Dosya adı UTF-8 değil, OneDrive'a yüklenemez: {self.local}/caf\\xe9.txt"
        self.assertFalse(ok)
        self.assertTrue(summary.endswith("Hata Detayları:\ncaf\\xe9.txt: " + reason), summary)
        self.assertEqual(failures, [("caf\udce9.txt", reason)])
        self.assertEqual([u["path"] for u in self.graph.uploads], ["/Yedek/iyi.txt"])

    def test_failed_upload_is_not_overwritten_by_the_drive_copy(self):
        (self.local / "rapor.txt").write_bytes(b"new local content")
        self.graph.add_file("/Yedek/rapor.txt", b"old", modified=iso(T0))
        self.graph.fail_next(lambda r: r.method == "PUT", 500)
        (ok, _), _ = self.run_profile("two_way")
        self.assertFalse(ok)
        self.assertEqual((self.local / "rapor.txt").read_bytes(), b"new local content")

    def test_early_endings_change_no_store(self):
        OneDriveEngine.save_backup_profiles([BackupProfile("p1", "Profil", "/l", "/r", "pc_to_cloud")])
        before = open(skygate.BACKUP_PROFILES_FILE).read()
        missing = self.local / "yok"
        profile = BackupProfile("p1", "Profil", str(missing), "/Yedek", "pc_to_cloud")
        self.assertEqual(self.engine_.run_backup_profile(profile),
                         (False, f"Yerel kaynak klasör bulunamadı: {missing}"))
        profile = BackupProfile("p1", "Profil", str(missing / "alt"), "/Olmayan", "cloud_to_pc")
        ok, msg = self.engine_.run_backup_profile(profile)
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("OneDrive klasörü okunamadı (/Olmayan): Graph API Hatası (404)"), msg)
        self.assertTrue((missing / "alt").is_dir())
        self.assertEqual(open(skygate.BACKUP_PROFILES_FILE).read(), before)
        self.assertEqual(history(), [])

    def test_stored_profiles_get_the_run_and_a_broken_store_is_kept(self):
        OneDriveEngine.save_backup_profiles([BackupProfile("p1", "A", "/l", "/r", "x"),
                                             BackupProfile("other", "B", "/l", "/r", "x"),
                                             BackupProfile("p1", "C", "/l", "/r", "x")])
        self.files(["a.txt"])
        self.run_profile("pc_to_cloud", pid="p1")
        stored = OneDriveEngine.load_backup_profiles()
        self.assertEqual([p.last_status for p in stored], ["✓ 1 aktarıldı, 0 güncel", "Bekliyor", "✓ 1 aktarıldı, 0 güncel"])
        self.assertRegex(stored[0].last_run, r"^\d{4}-\d\d-\d\d \d\d:\d\d$")
        with open(skygate.BACKUP_PROFILES_FILE, "w") as f:
            f.write("{broken")
        (ok, _), _ = self.run_profile("pc_to_cloud")
        self.assertTrue(ok)
        self.assertEqual(open(skygate.BACKUP_PROFILES_FILE).read(), "{broken")
        os.remove(skygate.BACKUP_PROFILES_FILE)
        self.run_profile("pc_to_cloud", pid="live_mount_sync")
        self.assertEqual([p.id for p in OneDriveEngine.load_backup_profiles()],
                         ["prof_photos", "prof_docs", "prof_cloud_to_pc"])

    def test_download_pass_refuses_bad_names_and_skips_same_size(self):
        self.graph.add_file("/Yedek/ok.txt", b"12345", modified=iso(T0))
        self.graph.add_child("/Yedek", "..", content=b"bad")
        self.files(["ok.txt"], mtime=T0)
        (ok, summary), calls = self.run_profile("cloud_to_pc")
        self.assertFalse(ok)
        self.assertIn("Zaten Güncel (Atlanan): 1", summary)
        self.assertIn("..: İndirme hatası (..)", summary)

    def test_a_run_reads_only_the_fields_it_uses(self):
        self.files(["a.txt"])
        for unused in ({"auto_interval_min": "30"}, {"auto_interval_min": 1.5}, {"auto_interval_min": None},
                       {"last_run": None, "last_status": 7}):
            with self.subTest(unused=unused):
                # The store takes the values as they are, and the run takes the stored record.
                OneDriveEngine.save_backup_profiles([BackupProfile("p1", "Profil", str(self.local), "/Yedek",
                                                                   "pc_to_cloud", **unused)])
                [stored] = OneDriveEngine.load_backup_profiles()
                ok, summary = self.run_in_thread(lambda: self.engine_.run_backup_profile(stored), 60)
                self.assertTrue(ok, summary)
        # A used field holding something unusable is named; a direction that is not text runs no pass.
        for field, value in (("name", None), ("local_dir", 5), ("remote_dir", b"/Yedek"), ("id", None)):
            with self.subTest(field=field):
                profile = BackupProfile("p1", "Profil", str(self.local), "/Yedek", "pc_to_cloud")
                setattr(profile, field, value)
                with self.assertRaises(TypeError) as caught:
                    self.engine_.run_backup_profile(profile)
                self.assertIn(f"BackupProfile field '{field}'", str(caught.exception))
                self.assertNotIn("Unable to cast", str(caught.exception))
        profile = BackupProfile("p1", "Profil", self.local, "/Yedek", None, only_media=None)
        self.assertEqual(self.engine_.run_backup_profile(profile)[0], True)

    def test_empty_local_folder_is_the_current_folder(self):
        self.files(["a.txt"])
        self.graph.add_file("/Yedek/b.txt", b"bb")
        cwd = os.getcwd()
        os.chdir(self.local)
        self.addCleanup(os.chdir, cwd)
        for direction in ("pc_to_cloud", "cloud_to_pc"):
            with self.subTest(direction=direction):
                profile = BackupProfile("p1", "Profil", "", "/Yedek", direction)
                ok, summary = self.run_in_thread(lambda: self.engine_.run_backup_profile(profile), 60)
                self.assertTrue(ok, summary)
        self.assertEqual(self.graph.item("/Yedek/a.txt").size, 5)
        self.assertEqual((self.local / "b.txt").read_bytes(), b"bb")

    def test_over_long_name_is_one_failed_file(self):
        # A drive name longer than the local file system allows fails that file alone: the run
        # goes on, records its time and writes its history entry, and so does the next run.
        OneDriveEngine.save_backup_profiles([BackupProfile("p1", "Profil", "/l", "/r", "cloud_to_pc")])
        long_name = "u" * 300 + ".txt"
        for name in ("a.txt", long_name, "z.txt"):
            self.graph.add_file("/Yedek/" + name, b"12345")
        for run in range(2):
            with self.subTest(run=run):
                (ok, summary), _ = self.run_profile("cloud_to_pc")
                self.assertFalse(ok)
                self.assertIn(f"Yeni Aktarılan Dosya: {2 - 2 * run}\nZaten Güncel (Atlanan): {2 * run}\n", summary)
                self.assertIn(f"Hata Sayısı: 1\n\nHata Detayları:\n{long_name}: ad çok uzun: ",
                              summary)
                self.assertEqual(sorted(os.listdir(self.local)), ["a.txt", "z.txt"])
                entry = history()[0]
                self.assertEqual((entry.direction, entry.status), ("⇄ Yedekleme", "Kısmi"))
                stored = OneDriveEngine.load_backup_profiles()[0]
                self.assertEqual(stored.last_status, f"⚠ {2 - 2 * run} aktarıldı, 1 hata")

    def test_a_fifo_in_the_folder_is_not_read(self):
        # Only regular files are backed up: a FIFO beside them is passed over, never opened.
        self.files(["a.txt"])
        os.mkfifo(self.local / "boru")
        (ok, summary), _ = self.run_profile("pc_to_cloud")
        self.assertTrue(ok, summary)
        self.assertIsNotNone(self.graph.find("/Yedek/a.txt"))
        self.assertIsNone(self.graph.find("/Yedek/boru"))

    def test_store_update_waits_for_another_process_holding_the_lock(self):
        # The run's load-change-save of the profile store holds the store's cross-process lock.
        OneDriveEngine.save_backup_profiles([BackupProfile("p1", "Profil", "/l", "/r", "pc_to_cloud")])
        self.files(["a.txt"])
        store = skygate.BACKUP_PROFILES_FILE
        lock_path = os.path.join(os.path.dirname(store), "." + os.path.basename(store) + ".lock")
        result = []
        profile = BackupProfile("p1", "Profil", str(self.local), "/Yedek", "pc_to_cloud")
        with open(lock_path, "r+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            t = threading.Thread(target=lambda: result.append(self.engine_.run_backup_profile(profile)), daemon=True)
            t.start()
            t.join(0.5)
            self.assertTrue(t.is_alive(), "the run did not wait for the store's lock")
            with open(store, encoding="utf-8") as f:
                self.assertEqual(json.load(f)[0]["last_status"], "Bekliyor")
        t.join(30)
        self.assertFalse(t.is_alive())
        self.assertTrue(result[0][0], result)
        self.assertEqual(OneDriveEngine.load_backup_profiles()[0].last_status, "✓ 1 aktarıldı, 0 güncel")

    def test_concurrent_runs_keep_store_and_history_whole(self):
        OneDriveEngine.load_backup_profiles()
        self.files(["a.txt", "b.txt"])
        errors = []

        def run():
            try:
                self.engine_.run_backup_profile(BackupProfile("prof_docs", "P", str(self.local), "/C", "pc_to_cloud"))
            except Exception as e:  # noqa: BLE001
                errors.append(e)

        threads = [threading.Thread(target=run, daemon=True) for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(errors, [])
        self.assertEqual(len(OneDriveEngine.load_backup_profiles()), 3)
        self.assertEqual(sum(1 for h in history() if h.direction == "⇄ Yedekleme"), 3)


class BackupTimes(EngineCase):
    """Up to date means the same name, size and time to the second; the times travel with the
    files, so an untouched profile transfers nothing on its next run."""

    def setUp(self):
        super().setUp()
        self.root = pathlib.Path(temp_dir(self))
        self.engine_ = self.signed_in_engine()

    def run_profile(self, direction, local, remote="/Yedek"):
        profile = BackupProfile("p1", "Profil", str(local), remote, direction)
        ok, summary = self.run_in_thread(lambda: self.engine_.run_backup_profile(profile), 60)
        self.assertTrue(ok, summary)
        lines = dict(line.split(": ", 1) for line in summary.splitlines()[1:3])
        return int(lines["Yeni Aktarılan Dosya"]), int(lines["Zaten Güncel (Atlanan)"])

    def write(self, path, data, mtime):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        os.utime(path, (mtime, mtime))

    def moved(self):
        """Files sent to the drive and fetched from it so far."""
        return len(self.graph.uploads), len(self.graph.download_requests())

    def test_a_local_edit_of_the_same_size_goes_up_once(self):
        for direction in ("pc_to_cloud", "two_way"):
            with self.subTest(direction=direction):
                local, remote = self.root / direction, "/" + direction
                self.write(local / "a.txt", b"aaaa", T0)
                self.assertEqual(self.run_profile(direction, local, remote), (1, 0))
                self.assertEqual(self.graph.item(remote + "/a.txt").file_modified, iso(T0))
                before = self.moved()
                self.assertEqual(self.run_profile(direction, local, remote), (0, 1))
                self.assertEqual(self.moved(), before)
                self.write(local / "a.txt", b"bbbb", T0 + 60)
                self.assertEqual(self.run_profile(direction, local, remote), (1, 0))
                self.assertEqual(self.graph.item(remote + "/a.txt").content.read_all(), b"bbbb")
                self.assertEqual(self.graph.item(remote + "/a.txt").file_modified, iso(T0 + 60))
                self.assertEqual(self.moved(), (before[0] + 1, before[1]))

    def test_a_drive_edit_of_the_same_size_comes_down_once(self):
        for direction in ("cloud_to_pc", "two_way"):
            with self.subTest(direction=direction):
                local, remote = self.root / direction, "/" + direction
                local.mkdir()
                self.graph.add_file(remote + "/a.txt", b"aaaa", modified=iso(T0))
                self.assertEqual(self.run_profile(direction, local, remote), (1, 0))
                self.assertEqual(os.stat(local / "a.txt").st_mtime, T0)
                before = self.moved()
                self.assertEqual(self.run_profile(direction, local, remote), (0, 1))
                self.assertEqual(self.moved(), before)
                # Changed on the drive's side only: the newer drive copy comes down, nothing goes up.
                self.graph.add_file(remote + "/a.txt", b"bbbb", modified=iso(T0 + 60))
                self.assertEqual(self.run_profile(direction, local, remote), (1, 0))
                self.assertEqual((local / "a.txt").read_bytes(), b"bbbb")
                self.assertEqual(os.stat(local / "a.txt").st_mtime, T0 + 60)
                self.assertEqual(self.moved(), (before[0], before[1] + 1))

    def test_two_way_over_new_files_on_both_sides_settles_in_one_run(self):
        local = self.root / "yerel"
        for name in ("l1.txt", "l2.txt", "l3.txt"):
            self.write(local / name, name.encode(), T0)
        for name in ("d1.txt", "d2.txt"):
            self.graph.add_file("/Yedek/" + name, name.encode() * 2, modified=iso(T0 - 3600))
        self.assertEqual(self.run_profile("two_way", local), (5, 0))
        self.assertEqual(self.moved(), (3, 2))
        self.assertEqual(os.stat(local / "d1.txt").st_mtime, T0 - 3600)
        self.assertEqual(self.run_profile("two_way", local), (0, 5))
        self.assertEqual(self.moved(), (3, 2))

    def test_the_newer_side_wins_and_a_one_way_run_sends_what_differs(self):
        # (name, local bytes, local time, drive bytes, drive time, what two_way leaves on both sides)
        cases = [("yerel-yeni.txt", b"L1", T0 + 10, b"D1", T0, b"L1"),
                 ("drive-yeni.txt", b"L2", T0, b"D2", T0 + 10, b"D2"),
                 ("boy-farkli.txt", b"LLL", T0, b"D", T0, b"LLL"),      # one second, two sizes: the local copy
                 ("kaba.txt", b"L4", T0, b"D4", T0, None)]               # one version by size and time: left alone
        for direction in ("two_way", "pc_to_cloud", "cloud_to_pc"):
            with self.subTest(direction=direction):
                local, remote = self.root / direction, "/" + direction
                for name, lbytes, ltime, dbytes, dtime, _ in cases:
                    self.write(local / name, lbytes, ltime)
                    self.graph.add_file(f"{remote}/{name}", dbytes, modified=iso(dtime))
                self.assertEqual(self.run_profile(direction, local, remote), (3, 1))
                for name, lbytes, _, dbytes, _, wins in cases:
                    on_drive = self.graph.item(f"{remote}/{name}").content.read_all()
                    here = (local / name).read_bytes()
                    if direction == "pc_to_cloud":
                        wins = None if wins is None else lbytes
                    elif direction == "cloud_to_pc":
                        wins = None if wins is None else dbytes
                    if wins is None:
                        self.assertEqual((here, on_drive), (lbytes, dbytes), name)
                    else:
                        self.assertEqual((here, on_drive), (wins, wins), name)

    def test_two_way_sends_nothing_without_the_drive_listing(self):
        local = self.root / "yerel"
        self.write(local / "a.txt", b"a", T0)
        self.graph.fail_next(lambda r: r.method == "GET" and "/children" in r.path, 503)
        profile = BackupProfile("p1", "Profil", str(local), "/Yedek", "two_way")
        ok, msg = self.run_in_thread(lambda: self.engine_.run_backup_profile(profile), 60)
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("OneDrive klasörü okunamadı (/Yedek): Graph API Hatası (503)"), msg)
        self.assertEqual(self.graph.uploads, [])
        self.assertEqual(history(), [])

    def test_sub_folders_are_named_in_the_summary(self):
        local = self.root / "yerel"
        for folder in ("ortak", "yerel-alt", ".gizli"):
            (local / folder).mkdir(parents=True)
        self.write(local / "a.txt", b"a", T0)
        self.graph.add_folder("/Yedek/ortak")
        self.graph.add_folder("/Yedek/uzak-alt")
        for direction, count in (("pc_to_cloud", 2), ("cloud_to_pc", 2), ("two_way", 3)):
            with self.subTest(direction=direction):
                profile = BackupProfile("p1", "Profil", str(local), "/Yedek", direction)
                ok, summary = self.run_in_thread(lambda: self.engine_.run_backup_profile(profile), 60)
                self.assertTrue(ok, summary)
                self.assertTrue(summary.endswith(f"\nHata Sayısı: 0\n{count} alt klasör yedeklenmedi"), summary)
        self.assertIsNone(self.graph.find("/Yedek/yerel-alt"))
        self.assertFalse((local / "uzak-alt").exists())


if __name__ == "__main__":
    unittest.main()
