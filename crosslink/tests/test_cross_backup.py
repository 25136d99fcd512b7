"""run_cross_backup between the fake engine and disk targets (both directions), the routes of
the other providers through the bridge's own operations, progress, counts and history."""
import ftplib
import os
import pathlib
import tempfile
import unittest

import crosslink
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import temp_dir

NOT_SIGNED_IN = (False, "Önce Microsoft OneDrive hesabınızı bağlamanız gerekiyor.")


def disk(path, provider="usb_disk"):
    return crosslink.MultiCloudTarget("t1", "Harici", provider, str(path))


def temp_leftovers():
    return sorted(p for p in os.listdir(tempfile.gettempdir()) if p.startswith("crosslink-"))


class CrossBackup(unittest.TestCase):
    def setUp(self):
        self.mount = pathlib.Path(temp_dir(self))
        self.engine = FakeEngine()
        self.bridge = crosslink.MultiCloudBridgeEngine(self.engine)
        self.progress = []
        self.before = temp_leftovers()

    def tearDown(self):
        self.assertEqual(temp_leftovers(), self.before, "a temporary folder was left behind")

    def run_backup(self, target, direction, sub="/Yedek/2024", bridge=None):
        return (bridge or self.bridge).run_cross_backup(target, "/Docs", sub, direction,
                                                         progress_cb=lambda p, m: self.progress.append((p, m)))

    def test_not_signed_in(self):
        self.engine.authenticated = False
        self.assertEqual(self.run_backup(disk(self.mount), "onedrive_to_target"), NOT_SIGNED_IN)
        self.assertEqual(self.engine.calls_of("list_folder"), [])

    def test_onedrive_to_disk(self):
        for name in ("b.txt", "a.txt", "c.txt"):
            self.engine.add_file(f"/Docs/{name}", name.encode())
        self.engine.add_folder("/Docs/Sub")
        ok, summary = self.run_backup(disk(self.mount), "onedrive_to_target")
        self.assertEqual((ok, summary), (True, "OneDrive ('/Docs') ➔ Harici çapraz yedekleme tamamlandı: "
                                               "3 dosya aktarıldı (0 hata)."))
        self.assertEqual(sorted(os.listdir(self.mount / "Yedek" / "2024")), ["a.txt", "b.txt", "c.txt"])
        self.assertEqual([p for p, _ in self.progress], [33, 66, 100])
        self.assertEqual(self.progress[0][1], "OneDrive ➔ Harici: 'a.txt' aktarılıyor (1/3)...")
        self.assertEqual(self.engine.history[0][:4], ("⇄ Çapraz Yedek", "OneDrive ➔ Harici", "3 dosya", "Başarılı"))

    def test_links_on_the_disk_are_never_written_through(self):
        outside = pathlib.Path(temp_dir(self))
        kept = outside / "bashrc"
        kept.write_bytes("kullanıcının dosyası".encode())
        folder = self.mount / "Yedek"
        folder.mkdir()
        (folder / "a.txt").symlink_to(kept)
        (folder / "b.txt").write_bytes(b"eski")
        (folder / "b.txt").chmod(0o600)
        (self.mount / "Bağlı").symlink_to(outside, target_is_directory=True)
        self.engine.add_file("/Docs/a.txt", b"yedek a")
        self.engine.add_file("/Docs/b.txt", b"yedek b")
        ok, summary = self.run_backup(disk(self.mount), "onedrive_to_target", sub="/Yedek")
        self.assertIn("2 dosya aktarıldı (0 hata)", summary)
        # the planted link is replaced by the file; what it pointed to is untouched
        self.assertEqual(kept.read_bytes(), "kullanıcının dosyası".encode())
        self.assertFalse((folder / "a.txt").is_symlink())
        self.assertEqual((folder / "a.txt").read_bytes(), b"yedek a")
        self.assertEqual(((folder / "b.txt").read_bytes(), (folder / "b.txt").stat().st_mode & 0o777),
                         (b"yedek b", 0o600))
        self.assertEqual(sorted(os.listdir(folder)), ["a.txt", "b.txt"])  # no temporary folder left on the disk

        # a folder level that is a link: the files fail, nothing is written where it leads
        (ok, summary), failures = self.run_with_failures(disk(self.mount), "onedrive_to_target", sub="/Bağlı/alt")
        self.assertEqual(ok, True)
        reason = f"'{self.mount / 'Bağlı'}' bir sembolik bağlantı: gösterdiği yere yazılmaz"
        self.assertEqual(failures, [("a.txt", reason), ("b.txt", reason)])
        self.assertEqual(os.listdir(outside), ["bashrc"])

        # a folder that climbs out of the disk's folder is refused as a whole
        (ok, message), failures = self.run_with_failures(disk(self.mount), "onedrive_to_target", sub="/Yedek/../..")
        self.assertEqual((ok, message, failures), (False, "Hedef klasöre yazılamıyor: '..' içeren yol disk "
                                                          "klasörünün dışını gösteriyor: /Yedek/../..", []))
        self.assertEqual(self.engine.history[0][3:], ("Hata", message))

    def summaries_of(self, target, direction, runs, sub="/Yedek/2024"):
        """Runs `runs()` between cross backups and gives each backup's counts."""
        counts = []
        for step in runs:
            step()
            ok, summary = self.run_backup(target, direction, sub=sub)
            self.assertTrue(ok, summary)
            counts.append(summary.split(": ", 1)[1])
        return counts

    def test_a_disk_copy_is_up_to_date_by_size_and_time_onedrive_to_disk(self):
        folder = self.mount / "Yedek" / "2024"
        t = 1_700_000_000

        def first():
            for name in ("a.txt", "b.txt"):
                self.engine.add_file(f"/Docs/{name}", b"1234", modified=t)
            self.engine.add_file("/Docs/c.txt", b"cccc")  # no known time: the size decides

        def edits():
            self.engine.add_file("/Docs/a.txt", b"ABCD", modified=t + 1)  # same size, edited on the drive
            os.utime(folder / "b.txt", (t - 60, t - 60))  # the disk copy changed: the drive's goes back
            (folder / "c.txt").write_bytes(b"CCCC")

        counts = self.summaries_of(disk(self.mount), "onedrive_to_target", [first, lambda: None, edits])
        self.assertEqual(counts, ["3 dosya aktarıldı (0 hata).", "0 dosya aktarıldı, 3 güncel (0 hata).",
                                  "2 dosya aktarıldı, 1 güncel (0 hata)."])
        self.assertEqual([(folder / n).read_bytes() for n in ("a.txt", "b.txt", "c.txt")], [b"ABCD", b"1234", b"CCCC"])
        self.assertEqual([os.stat(folder / n).st_mtime for n in ("a.txt", "b.txt")], [t + 1, t])
        self.assertEqual(self.engine.history[0][2:4], ("2 dosya", "Başarılı"))

    def test_a_drive_copy_is_up_to_date_by_size_and_time_disk_to_onedrive(self):
        folder = self.mount / "Yedek"
        t = 1_700_000_000

        def first():
            folder.mkdir()
            for name in ("x.txt", "y.txt", "z.txt"):
                (folder / name).write_bytes(b"1234")
                os.utime(folder / name, (t + 0.75, t + 0.75))

        def edits():
            (folder / "x.txt").write_bytes(b"ABCD")  # same size, a second later
            os.utime(folder / "x.txt", (t + 1, t + 1))
            self.engine.add_file("/Docs/y.txt", b"yyyy", modified=t + 5)  # changed on the drive only
            self.engine.add_file("/Docs/z.txt", b"zzzz")  # a drive copy of no known time: the size decides

        counts = self.summaries_of(disk(self.mount), "to_onedrive", [first, lambda: None, edits], sub="/Yedek")
        self.assertEqual(counts, ["3 dosya aktarıldı (0 hata).", "0 dosya aktarıldı, 3 güncel (0 hata).",
                                  "2 dosya aktarıldı, 1 güncel (0 hata)."])
        self.assertEqual([self.engine.files[f"/Docs/{n}"] for n in ("x.txt", "y.txt", "z.txt")],
                         [b"ABCD", b"1234", b"zzzz"])
        self.assertEqual(self.engine.mtimes["/Docs/x.txt"], t + 1)

    def test_disk_to_onedrive_with_failures(self):
        (self.mount / "Yedek").mkdir()
        for name in ("x.txt", "y.txt"):
            (self.mount / "Yedek" / name).write_bytes(b"data")
        self.engine.fail("upload_file", (False, "yüklenemedi"))
        ok, summary = self.run_backup(disk(self.mount), "Onedrive_To_Target", sub="Yedek")
        self.assertEqual((ok, summary), (True, "Harici ➔ OneDrive ('/Docs') çapraz yedekleme tamamlandı: "
                                               "1 dosya aktarıldı (1 hata)."))
        self.assertEqual(self.engine.calls_of("_ensure_remote_folder_recursive")[0].args, ("/Docs",))
        self.assertEqual(self.engine.history[0][3], "Kısmi")

    def test_every_file_failing_is_recorded_as_an_error(self):
        self.engine.add_file("/Docs/a.txt", b"a")
        self.engine.fail("download_item", (False, "indirilemedi"))
        ok, summary = self.run_backup(disk(self.mount), "onedrive_to_target")
        self.assertTrue(ok)
        self.assertIn("0 dosya aktarıldı (1 hata)", summary)
        self.assertEqual(self.engine.history[0][3], "Hata")

    def test_empty_source_and_listing_failures(self):
        ok, summary = self.run_backup(disk(self.mount), "to_onedrive", sub="/Bos")
        self.assertEqual((ok, self.progress), (True, []))
        self.assertIn("0 dosya aktarıldı (0 hata)", summary)
        self.assertEqual(self.engine.calls_of("_ensure_remote_folder_recursive")[0].args, ("/Docs",))
        unplugged = disk(self.mount / "gone")
        missing = f"Hedef klasör okunamadı: Disk bağlama noktası bulunamadı: {self.mount / 'gone'}"
        self.assertEqual(self.run_backup(unplugged, "to_onedrive"), (False, missing))
        # a run that fails as a whole still leaves its history entry
        self.assertEqual(self.engine.history[0], ("⇄ Çapraz Yedek", "Harici ➔ OneDrive", "0 dosya", "Hata", missing))
        ok, message = self.run_backup(unplugged, "onedrive_to_target")
        self.assertFalse(ok)
        self.assertFalse((self.mount / "gone").exists())
        self.assertEqual(self.engine.history[0][1:4], ("OneDrive ➔ Harici", "0 dosya", "Hata"))
        self.engine.fail("list_folder", (False, "Graph API Hatası: 404"))
        self.assertEqual(self.run_backup(disk(self.mount), "onedrive_to_target"),
                         (False, "OneDrive klasörü okunamadı: Graph API Hatası: 404"))
        self.engine.fail("list_folder", OSError(101, "Network is unreachable"))
        self.assertEqual(self.run_backup(disk(self.mount), "onedrive_to_target"),
                         (False, "OneDrive klasörü okunamadı: [Errno 101] Network is unreachable"))
        self.assertEqual(self.engine.history[0][3:], ("Hata", "OneDrive klasörü okunamadı: [Errno 101] Network is "
                                                              "unreachable"))

    def run_with_failures(self, target, direction, bridge=None, sub="/Yedek/2024"):
        failures = []
        result = (bridge or self.bridge).run_cross_backup(target, "/Docs", sub, direction, failures=failures)
        return result, failures

    def test_one_files_failure_never_ends_the_run(self):
        for name in ("a.txt", "b.txt", "c.txt", "d.txt"):
            self.engine.add_file(f"/Docs/{name}", name.encode())

        class Bridge(crosslink.MultiCloudBridgeEngine):
            def _ftp_upload_file(self, target, local_file, remote_dir):
                name = os.path.basename(local_file)
                if name == "b.txt":
                    raise ftplib.error_perm("550 Permission denied.")
                if name == "c.txt":
                    raise PermissionError(13, "Permission denied", str(local_file))
                return True, "ok"

        self.engine.fail("download_item", OSError(28, "No space left on device"))  # a.txt's
        (ok, summary), failures = self.run_with_failures(disk("ftp.example", "ftp"), "onedrive_to_target",
                                                         Bridge(self.engine))
        self.assertEqual((ok, summary), (True, "OneDrive ('/Docs') ➔ Harici çapraz yedekleme tamamlandı: "
                                               "1 dosya aktarıldı (3 hata)."))
        self.assertEqual([name for name, _ in failures], ["a.txt", "b.txt", "c.txt"])
        self.assertEqual(failures[0][1], "[Errno 28] No space left on device")
        self.assertEqual(failures[1][1], "550 Permission denied.")
        self.assertTrue(failures[2][1].startswith("[Errno 13] Permission denied: "), failures[2][1])
        self.assertEqual(self.engine.history[0][3], "Kısmi")

    def test_a_target_that_refuses_the_login_ends_the_run_with_a_pair(self):
        for name in ("a.txt", "b.txt"):
            self.engine.add_file(f"/Docs/{name}", b"x")
        tried = []

        class Bridge(crosslink.MultiCloudBridgeEngine):
            def _ftp_upload_file(self, target, local_file, remote_dir):
                tried.append(os.path.basename(local_file))
                raise ftplib.error_perm("530 Login incorrect.")

            def list_target_directory(self, target, remote_path="/"):
                return True, [crosslink.TargetFileItem("r.txt", "/in/r.txt", False)]

            def _ftp_download_file(self, target, remote_file_path, local_dest):
                raise ConnectionRefusedError(111, "Connection refused")

        bridge = Bridge(self.engine)
        (ok, message), failures = self.run_with_failures(disk("ftp.example", "ftp"), "onedrive_to_target", bridge)
        expected = ("OneDrive ('/Docs') ➔ Harici çapraz yedekleme yarıda kaldı: 530 Login incorrect. "
                    "(0 dosya aktarıldı, 1 hata).")
        self.assertEqual((ok, message, tried, failures), (False, expected, ["a.txt"], [("a.txt", "530 Login incorrect.")]))
        self.assertEqual(self.engine.history[0], ("⇄ Çapraz Yedek", "OneDrive ➔ Harici", "0 dosya", "Hata", expected))
        (ok, message), failures = self.run_with_failures(disk("ftp.example", "ftp"), "to_onedrive", bridge)
        self.assertFalse(ok)
        self.assertIn("yarıda kaldı: [Errno 111] Connection refused", message)
        self.assertEqual(self.engine.history[0][3:], ("Hata", message))

    def test_an_interruption_still_ends_the_run(self):
        self.engine.add_file("/Docs/a.txt", b"A")

        class Bridge(crosslink.MultiCloudBridgeEngine):
            def _webdav_upload_file(self, target, local_file, remote_dir):
                raise KeyboardInterrupt

        history = len(self.engine.history)
        with self.assertRaises(KeyboardInterrupt):
            Bridge(self.engine).run_cross_backup(disk("https://dav", "webdav"), "/Docs", "/", "onedrive_to_target")
        self.assertEqual(len(self.engine.history), history)

    def test_fields_the_run_does_not_read_may_hold_anything(self):
        self.engine.add_file("/Docs/a.txt", b"A")
        seen = []

        class Bridge(crosslink.MultiCloudBridgeEngine):
            def _gdrive_upload_file(self, target, local_file):
                seen.append(pathlib.Path(local_file).read_bytes())
                return True, "ok"

        target = crosslink.MultiCloudTarget("g1", None, "google_drive", None, port="8080", username=None)
        ok, summary = Bridge(self.engine).run_cross_backup(target, "/Docs", "/", "onedrive_to_target")
        self.assertEqual((ok, summary, seen), (True, "OneDrive ('/Docs') ➔ None çapraz yedekleme tamamlandı: "
                                                     "1 dosya aktarıldı (0 hata).", [b"A"]))

    def test_failures_must_be_a_list(self):
        with self.assertRaisesRegex(TypeError, "failures must be a list, not tuple"):
            self.bridge.run_cross_backup(disk(self.mount), "/Docs", "/", "onedrive_to_target", failures=())

    def test_routes_of_the_other_providers(self):
        seen = []

        class Bridge(crosslink.MultiCloudBridgeEngine):
            def list_target_directory(self, target, remote_path="/"):
                return True, [crosslink.TargetFileItem("r.txt", "/in/r.txt", False, 3),
                              crosslink.TargetFileItem("..", "/in/..", False),
                              crosslink.TargetFileItem("sub", "/in/sub", True)]

            def _webdav_upload_file(self, target, local_file, remote_dir):
                seen.append(("up", pathlib.Path(local_file).read_bytes(), remote_dir))
                return True, "ok"

            def _webdav_download_file(self, target, remote_file_path, local_dest):
                pathlib.Path(local_dest).write_bytes(b"from dav")
                seen.append(("down", remote_file_path))
                return True, "ok"

            def _gdrive_upload_file(self, target, local_file):
                raise RuntimeError("token reddedildi")

        bridge = Bridge(self.engine)
        self.engine.add_file("/Docs/a.txt", b"A")
        self.assertEqual(self.run_backup(disk("https://dav", "webdav"), "onedrive_to_target", bridge=bridge)[0], True)
        self.assertEqual(seen, [("up", b"A", "/Yedek/2024")])
        ok, summary = self.run_backup(disk("https://dav", "webdav"), "to_onedrive", bridge=bridge)
        self.assertIn("1 dosya aktarıldı (1 hata)", summary)  # ".." is no usable name
        self.assertEqual(seen[-1], ("down", "/in/r.txt"))
        ok, summary = self.run_backup(disk("h", "sftp"), "onedrive_to_target", bridge=bridge)
        self.assertIn("0 dosya aktarıldı (2 hata)", summary)  # a.txt and the r.txt uploaded above
        (ok, summary), failures = self.run_with_failures(disk("h", "google_drive"), "to_onedrive", bridge=bridge)
        self.assertIn("0 dosya aktarıldı (2 hata)", summary)
        self.assertEqual(failures, [("r.txt", "bu tür hedeften dosya okunamıyor (sağlayıcı 'google_drive')"),
                                    ("..", "ad, yerel bir dosya adı olarak kullanılamıyor")])
        # an error the client raises for a file is that file's failure
        (ok, summary), failures = self.run_with_failures(disk("h", "google_drive"), "onedrive_to_target", bridge)
        self.assertIn("0 dosya aktarıldı (2 hata)", summary)
        self.assertEqual(failures[0], ("a.txt", "token reddedildi"))

    def test_progress_error_ends_the_run(self):
        self.engine.add_file("/Docs/a.txt", b"A")

        def boom(p, m):
            raise ValueError("iptal")

        with self.assertRaisesRegex(ValueError, "iptal"):
            self.bridge.run_cross_backup(disk("https://dav", "webdav"), "/Docs", "/", "onedrive_to_target", boom)


if __name__ == "__main__":
    unittest.main()
