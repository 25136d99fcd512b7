"""run_cross_backup between the fake engine and disk targets (both directions), the routes of
the other providers through the bridge's own operations, progress, counts and history."""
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
        self.assertEqual(self.run_backup(unplugged, "to_onedrive"),
                         (False, f"Hedef klasör okunamadı: Disk bağlama noktası bulunamadı: {self.mount / 'gone'}"))
        ok, message = self.run_backup(unplugged, "onedrive_to_target")
        self.assertFalse(ok)
        self.assertFalse((self.mount / "gone").exists())
        self.engine.fail("list_folder", (False, "Graph API Hatası: 404"))
        self.assertEqual(self.run_backup(disk(self.mount), "onedrive_to_target"),
                         (False, "OneDrive klasörü okunamadı: Graph API Hatası: 404"))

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
        ok, summary = self.run_backup(disk("h", "google_drive"), "to_onedrive", bridge=bridge)
        self.assertIn("0 dosya aktarıldı (2 hata)", summary)
        history = len(self.engine.history)
        with self.assertRaisesRegex(RuntimeError, "token reddedildi"):
            self.run_backup(disk("h", "google_drive"), "onedrive_to_target", bridge=bridge)
        self.assertEqual(len(self.engine.history), history)

    def test_progress_error_ends_the_run(self):
        self.engine.add_file("/Docs/a.txt", b"A")

        def boom(p, m):
            raise ValueError("iptal")

        with self.assertRaisesRegex(ValueError, "iptal"):
            self.bridge.run_cross_backup(disk("https://dav", "webdav"), "/Docs", "/", "onedrive_to_target", boom)


if __name__ == "__main__":
    unittest.main()
