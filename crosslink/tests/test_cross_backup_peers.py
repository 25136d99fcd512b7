"""run_cross_backup against real peers: Apache mod_dav and an FTP server on 127.0.0.1 with the
fake engine, and a disk folder with the real skygate over the fake Graph."""
import os
import pathlib
import shutil
import tempfile
import time
import unittest

import crosslink
from tests.support.engine_case import EngineCase
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import temp_dir
from tests.support.peers.ftp import FtpPeer
from tests.support.peers.webdav import ApacheDav


def temp_leftovers():
    return sorted(p for p in os.listdir(tempfile.gettempdir()) if p.startswith("crosslink-"))


class PeerRoundTrip:
    """Both directions through one server target: OneDrive → target → another drive folder."""

    def target(self):
        raise NotImplementedError

    def served_folder(self) -> pathlib.Path:
        raise NotImplementedError

    def test_both_directions_with_a_failing_file(self):
        before = temp_leftovers()
        engine = FakeEngine()
        engine.add_file("/Docs/a.txt", b"birinci")
        engine.add_file("/Docs/Ş ü.txt", "çapraz".encode())
        engine.add_file("/Docs/big.bin", os.urandom(3 * 1024 * 1024))
        bridge = crosslink.MultiCloudBridgeEngine(engine)
        ok, summary = bridge.run_cross_backup(self.target(), "/Docs", "/yedek", "onedrive_to_target")
        self.assertEqual((ok, summary), (True, "OneDrive ('/Docs') ➔ Hedef çapraz yedekleme tamamlandı: "
                                               "3 dosya aktarıldı (0 hata)."))
        served = self.served_folder() / "yedek"
        self.assertEqual((served / "Ş ü.txt").read_bytes(), "çapraz".encode())
        self.assertEqual((served / "big.bin").read_bytes(), engine.files["/Docs/big.bin"])

        engine.fail("upload_file", (False, "yüklenemedi"))
        ok, summary = bridge.run_cross_backup(self.target(), "/Geri", "/yedek", "target_to_onedrive")
        self.assertEqual((ok, summary), (True, "Hedef ➔ OneDrive ('/Geri') çapraz yedekleme tamamlandı: "
                                               "2 dosya aktarıldı (1 hata)."))
        self.assertEqual(len([p for p in engine.files if p.startswith("/Geri/")]), 2)
        self.assertEqual(engine.history[0][:4], ("⇄ Çapraz Yedek", "Hedef ➔ OneDrive", "2 dosya", "Kısmi"))
        self.assertEqual(temp_leftovers(), before)

    def test_an_untouched_second_run_copies_nothing_and_same_size_edits_are_copied(self):
        # The server gives each copy the time of its writing: a copy no older than the drive
        # file is up to date; a copy read from the server reaches the drive with its time.
        engine = FakeEngine()
        for name in ("a.txt", "b.txt"):
            engine.add_file(f"/Docs/{name}", name.encode() * 2, modified=1_700_000_000)
        bridge = crosslink.MultiCloudBridgeEngine(engine)
        served = self.served_folder() / "zaman"
        later = int(time.time()) + 10  # an edit after the copies were written

        def counts(onedrive_folder, direction):
            ok, summary = bridge.run_cross_backup(self.target(), onedrive_folder, "/zaman", direction)
            self.assertTrue(ok, summary)
            return summary.split(": ", 1)[1]

        steps = [counts("/Docs", "onedrive_to_target"), counts("/Docs", "onedrive_to_target")]
        engine.add_file("/Docs/a.txt", b"A.TXTA.TXT", modified=later)
        steps.append(counts("/Docs", "onedrive_to_target"))
        self.assertEqual((served / "a.txt").read_bytes(), b"A.TXTA.TXT")
        steps += [counts("/Geri", "target_to_onedrive"), counts("/Geri", "target_to_onedrive")]
        (served / "b.txt").write_bytes(b"B.TXTB.TXT")
        os.utime(served / "b.txt", (later, later))
        steps.append(counts("/Geri", "target_to_onedrive"))
        self.assertEqual(steps, ["2 dosya aktarıldı (0 hata).", "0 dosya aktarıldı, 2 güncel (0 hata).",
                                 "1 dosya aktarıldı, 1 güncel (0 hata).",
                                 "2 dosya aktarıldı (0 hata).", "0 dosya aktarıldı, 2 güncel (0 hata).",
                                 "1 dosya aktarıldı, 1 güncel (0 hata)."])
        self.assertEqual((engine.files["/Geri/b.txt"], engine.mtimes["/Geri/b.txt"]), (b"B.TXTB.TXT", later))


class WebdavPeer(PeerRoundTrip, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dav = ApacheDav(user="ali", password="parola").start()

    @classmethod
    def tearDownClass(cls):
        cls.dav.stop()

    def target(self):
        return crosslink.MultiCloudTarget("w1", "Hedef", "webdav", self.dav.url, username="ali",
                                          secret_or_token="parola")

    def served_folder(self):
        return pathlib.Path(self.dav.share)


class WebdavFolderAddressesMovedToTheirSlashForm(unittest.TestCase):
    """Apache's default `DirectorySlash On`: a folder address without its trailing "/" is
    answered 301 to the address with it."""

    @classmethod
    def setUpClass(cls):
        cls.dav = ApacheDav(user="ali", password="parola", directory_slash=True).start()
        cls.dav.put("Belgeler/rapor.txt", "rapor içeriği".encode())
        cls.dav.mkdir("Belgeler/Alt")

    @classmethod
    def tearDownClass(cls):
        cls.dav.stop()

    def target(self):
        return crosslink.MultiCloudTarget("w1", "Hedef", "webdav", self.dav.url, username="ali",
                                          secret_or_token="parola")

    def test_sub_folders_list_and_copy(self):
        engine = FakeEngine()
        bridge = crosslink.MultiCloudBridgeEngine(engine)
        ok, entries = bridge.list_target_directory(self.target(), "/Belgeler")
        self.assertIs(ok, True, entries)
        self.assertEqual(sorted((e.name, e.path, e.is_folder) for e in entries),
                         [("Alt", "/Belgeler/Alt", True), ("rapor.txt", "/Belgeler/rapor.txt", False)])
        ok, summary = bridge.run_cross_backup(self.target(), "/Kopya", "/Belgeler", "target_to_onedrive")
        self.assertIn("1 dosya aktarıldı (0 hata)", summary)
        self.assertEqual(engine.files["/Kopya/rapor.txt"], "rapor içeriği".encode())

    def test_a_missing_folder_says_so(self):
        ok, message = crosslink.MultiCloudBridgeEngine(FakeEngine())._webdav_list(self.target(), "/Yok")
        self.assertEqual((ok, message), (False, "WebDAV HTTP Hatası (404): Klasör veya dosya bulunamadı."))


class FtpPeerRun(PeerRoundTrip, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.mkdtemp(prefix="ftp-", dir=os.environ.get("SKY_TEST_WORK"))
        cls.peer = FtpPeer(cls._dir).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.peer.__exit__(None, None, None)
        shutil.rmtree(cls._dir, ignore_errors=True)

    def target(self):
        return crosslink.MultiCloudTarget("f1", "Hedef", "ftp", "127.0.0.1", port=self.peer.port,
                                          username=self.peer.user, secret_or_token=self.peer.password)

    def served_folder(self):
        return pathlib.Path(self.peer.root)

    def test_a_listed_link_is_copied_by_its_own_name(self):
        folder = self.served_folder() / "bağlar"
        folder.mkdir()
        (folder / "a.txt").write_bytes("asıl".encode())
        (folder / "kısayol").symlink_to("a.txt")
        engine = FakeEngine()
        ok, summary = crosslink.MultiCloudBridgeEngine(engine).run_cross_backup(self.target(), "/Geri", "/bağlar",
                                                                                "target_to_onedrive")
        self.assertIn("2 dosya aktarıldı (0 hata)", summary)
        self.assertEqual(engine.files["/Geri/kısayol"], "asıl".encode())

    def test_a_refused_login_ends_either_direction_with_a_pair_and_its_entry(self):
        engine = FakeEngine()
        engine.add_file("/Docs/a.txt", b"a")
        bridge = crosslink.MultiCloudBridgeEngine(engine)
        wrong = crosslink.MultiCloudTarget("f1", "Hedef", "ftp", "127.0.0.1", port=self.peer.port,
                                           username=self.peer.user, secret_or_token="yanlış")
        for direction, expected in (
                ("onedrive_to_target", "OneDrive ('/Docs') ➔ Hedef çapraz yedekleme yarıda kaldı: 530 Authentication "
                                       "failed. (0 dosya aktarıldı, 1 hata)."),
                ("target_to_onedrive", "Hedef klasör okunamadı: Hedef listeleme hatası: 530 Authentication failed.")):
            with self.subTest(direction=direction):
                self.assertEqual(bridge.run_cross_backup(wrong, "/Docs", "/", direction), (False, expected))
                self.assertEqual(engine.history[0][3:], ("Hata", expected))

    def test_a_folder_that_cannot_be_made_fails_each_file_and_stores_nothing_elsewhere(self):
        before = sorted(os.listdir(self.peer.root))
        engine = FakeEngine()
        engine.add_file("/Docs/x.txt", b"x")
        engine.add_file("/Docs/y.txt", b"y")
        failures = []
        ok, summary = crosslink.MultiCloudBridgeEngine(engine).run_cross_backup(
            self.target(), "/Docs", "/yok/iki", "onedrive_to_target", failures=failures)
        self.assertEqual((ok, summary), (True, "OneDrive ('/Docs') ➔ Hedef çapraz yedekleme tamamlandı: "
                                               "0 dosya aktarıldı (2 hata)."))
        self.assertEqual([name for name, _ in failures], ["x.txt", "y.txt"])
        for _, reason in failures:
            self.assertTrue(reason.startswith("550 "), reason)
        self.assertEqual(sorted(os.listdir(self.peer.root)), before)


class RealEngine(EngineCase):
    def test_disk_target_both_ways_through_skygate(self):
        mount = pathlib.Path(temp_dir(self))
        self.graph.add_file("/Belgeler/rapor.txt", b"rapor", modified="2024-05-01T11:00:00Z")
        self.graph.add_file("/Belgeler/not.md", b"not", modified="2024-05-01T11:00:00Z")
        engine = self.signed_in_engine()
        bridge = crosslink.MultiCloudBridgeEngine(engine)
        target = crosslink.MultiCloudTarget("d1", "USB", "usb_disk", str(mount))

        def counts(onedrive_folder, direction):
            ok, summary = self.run_in_thread(
                lambda: bridge.run_cross_backup(target, onedrive_folder, "/Yedek", direction))
            self.assertTrue(ok, summary)
            return summary.split(": ", 1)[1], len(self.graph.uploads), len(self.graph.download_requests())

        # Times travel both ways with the real engine, so an untouched second run copies nothing.
        self.assertEqual([counts("/Belgeler", "onedrive_to_target") for _ in range(2)],
                         [("2 dosya aktarıldı (0 hata).", 0, 2), ("0 dosya aktarıldı, 2 güncel (0 hata).", 0, 2)])
        self.assertEqual(sorted(os.listdir(mount / "Yedek")), ["not.md", "rapor.txt"])
        self.assertEqual(os.stat(mount / "Yedek" / "rapor.txt").st_mtime, 1714561200)
        self.assertEqual([counts("/Kopya", "target_to_onedrive") for _ in range(2)],
                         [("2 dosya aktarıldı (0 hata).", 2, 2), ("0 dosya aktarıldı, 2 güncel (0 hata).", 2, 2)])
        self.assertEqual(self.graph.find("/Kopya/rapor.txt").content.read_all(), b"rapor")
        # a same-size edit on the disk goes up again
        (mount / "Yedek" / "not.md").write_bytes(b"NOT")
        os.utime(mount / "Yedek" / "not.md", (1714561300, 1714561300))
        self.assertEqual(counts("/Kopya", "target_to_onedrive"), ("1 dosya aktarıldı, 1 güncel (0 hata).", 3, 2))
        self.assertEqual(self.graph.find("/Kopya/not.md").content.read_all(), b"NOT")
        history = engine.load_transfer_history()
        self.assertEqual(history[0].direction, "⇄ Çapraz Yedek")
        self.assertEqual(history[0].filename, "USB ➔ OneDrive")


if __name__ == "__main__":
    unittest.main()
