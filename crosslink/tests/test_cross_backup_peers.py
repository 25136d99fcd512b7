"""run_cross_backup against real peers: Apache mod_dav and an FTP server on 127.0.0.1 with the
fake engine, and a disk folder with the real skygate over the fake Graph."""
import os
import pathlib
import shutil
import tempfile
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


class RealEngine(EngineCase):
    def test_disk_target_both_ways_through_skygate(self):
        mount = pathlib.Path(temp_dir(self))
        self.graph.add_file("/Belgeler/rapor.txt", b"rapor")
        self.graph.add_file("/Belgeler/not.md", b"not")
        engine = self.signed_in_engine()
        bridge = crosslink.MultiCloudBridgeEngine(engine)
        target = crosslink.MultiCloudTarget("d1", "USB", "usb_disk", str(mount))
        ok, summary = self.run_in_thread(
            lambda: bridge.run_cross_backup(target, "/Belgeler", "/Yedek", "onedrive_to_target"))
        self.assertTrue(ok, summary)
        self.assertEqual(sorted(os.listdir(mount / "Yedek")), ["not.md", "rapor.txt"])
        ok, summary = self.run_in_thread(
            lambda: bridge.run_cross_backup(target, "/Kopya", "/Yedek", "target_to_onedrive"))
        self.assertTrue(ok, summary)
        self.assertEqual(self.graph.find("/Kopya/rapor.txt").content.read_all(), b"rapor")
        history = engine.load_transfer_history()
        self.assertEqual(history[0].direction, "⇄ Çapraz Yedek")
        self.assertEqual(history[0].filename, "USB ➔ OneDrive")


if __name__ == "__main__":
    unittest.main()
