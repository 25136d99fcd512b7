"""Cancellation in crosslink: the class is skygate's, the current cancellation reaches the
engine object through crosslink's calls (a fake engine and the real one), the target clients
stop with it (WebDAV, FTP, SSH), a cross backup stops with the file in flight and leaves no
temporary folder, and the live folder's stop reaches the upload in flight."""
import os
import pathlib
import socket
import tempfile
import threading
import time
import unittest

import crosslink
import skygate
from tests.support.engine_case import EngineCase, cancel_when, wait_until
from tests.support.fakes.dav import CannedDav
from tests.support.fakes.engine import FakeEngine
from tests.support.fakes.graph import PatternContent
from tests.support.harness import stub_on_path, temp_dir

CANCELLED = "İptal edildi."
PROMPT = 1.0  # a stop must end the call this soon


def temp_leftovers():
    return sorted(p for p in os.listdir(tempfile.gettempdir()) if p.startswith("crosslink-"))


def webdav_target(url):
    return crosslink.MultiCloudTarget(id="w1", name="Bulut", provider="webdav", host_or_path=url + "/dav",
                                      username="u", secret_or_token="p")


class OneClass(unittest.TestCase):
    def test_crosslink_cancellation_is_skygates(self):
        self.assertIs(crosslink.Cancellation, skygate.Cancellation)


class ThroughAFakeEngine(unittest.TestCase):
    def setUp(self):
        self.engine = FakeEngine()
        self.bridge = crosslink.MultiCloudBridgeEngine(self.engine)
        self.disk = temp_dir(self)
        self.target = crosslink.MultiCloudTarget("t1", "Harici", "usb_disk", self.disk)
        self.before = temp_leftovers()
        self.addCleanup(lambda: self.assertEqual(temp_leftovers(), self.before))

    def test_the_engine_sees_a_cancellation_that_follows_the_callers(self):
        for name in ("a.txt", "b.txt"):
            self.engine.add_file(f"/Docs/{name}", b"x")
        self.engine.hold_until_cancelled("download_item")
        pair, took = cancel_when(
            lambda: self.bridge.run_cross_backup(self.target, "/Docs", "/Yedek", "onedrive_to_target"),
            lambda: self.engine.calls_of("download_item"), self)
        self.assertEqual(pair, (False, CANCELLED))
        self.assertLess(took, PROMPT)
        downloads = self.engine.calls_of("download_item")
        self.assertEqual(len(downloads), 1, "the run went on after the file in flight")
        self.assertTrue(downloads[0].cancellation.cancelled)
        self.assertEqual(self.engine.history, [], "a stopped run writes no summary")

    def test_without_a_scope_the_engine_sees_none(self):
        self.engine.add_file("/Docs/a.txt", b"x")
        self.assertTrue(self.bridge.run_cross_backup(self.target, "/Docs", "/Yedek", "onedrive_to_target")[0])
        self.assertIsNone(self.engine.calls_of("download_item")[0].cancellation)

    def test_an_already_cancelled_scope_moves_no_file(self):
        self.engine.add_file("/Docs/a.txt", b"x")
        c = skygate.Cancellation()
        c.cancel()
        with c.scope():
            pair = self.bridge.run_cross_backup(self.target, "/Docs", "/Yedek", "onedrive_to_target")
        self.assertEqual(pair, (False, CANCELLED))
        self.assertEqual(self.engine.calls_of("download_item"), [])
        self.assertEqual(os.listdir(self.disk), [])


class ThroughTheRealEngine(EngineCase):
    def setUp(self):
        super().setUp()
        self.engine = self.signed_in_engine()
        self.bridge = crosslink.MultiCloudBridgeEngine(self.engine)
        self.dav = CannedDav().start()
        self.addCleanup(self.dav.stop)
        self.before = temp_leftovers()

    def test_to_a_webdav_target_the_download_in_flight_stops(self):
        self.graph.add_file("/Docs/büyük.bin", PatternContent(8 * 1024 * 1024))
        self.graph.slow_link(160_000, "/download/")
        pair, took = cancel_when(
            lambda: self.bridge.run_cross_backup(webdav_target(self.dav.url), "/Docs", "/Yedek", "onedrive_to_target"),
            lambda: self.graph.download_requests() and temp_leftovers() != self.before, self)
        self.assertEqual(pair, (False, CANCELLED))
        self.assertLess(took, PROMPT)
        self.assertEqual(temp_leftovers(), self.before)
        self.assertEqual([r.method for r in self.dav.requests if r.method == "PUT"], [])

    def test_from_a_webdav_target_the_download_in_flight_stops(self):
        multistatus = ('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">'
                       '<d:response><d:href>/dav/Yedek/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>'
                       '</d:resourcetype></d:prop></d:propstat></d:response>'
                       '<d:response><d:href>/dav/Yedek/v.bin</d:href><d:propstat><d:prop><d:resourcetype/>'
                       '<d:getcontentlength>4000000</d:getcontentlength></d:prop></d:propstat></d:response>'
                       '</d:multistatus>')
        self.dav.body = multistatus
        self.dav.files["/dav/Yedek/v.bin"] = b"v" * 4_000_000
        self.dav.slow_link(160_000, method="GET")
        pair, took = cancel_when(
            lambda: self.bridge.run_cross_backup(webdav_target(self.dav.url), "/Geri", "/Yedek", "target_to_onedrive"),
            lambda: any(r.method == "GET" for r in self.dav.requests) and temp_leftovers() != self.before, self)
        self.assertEqual(pair, (False, CANCELLED))
        self.assertLess(took, PROMPT)
        self.assertEqual(temp_leftovers(), self.before)
        self.assertIsNone(self.graph.find("/Geri/v.bin"))


class TargetClients(unittest.TestCase):
    def setUp(self):
        self.bridge = crosslink.MultiCloudBridgeEngine(FakeEngine())

    def test_a_silent_ftp_server_is_left(self):
        silent = socket.socket()
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        target = crosslink.MultiCloudTarget(id="f1", name="Sunucu", provider="ftp", host_or_path="127.0.0.1",
                                            port=silent.getsockname()[1], username="u", secret_or_token="p")
        accepted = []
        dest = temp_dir(self)
        for name, call in (("list", lambda: self.bridge._ftp_list(target, "/")),
                           ("download", lambda: self.bridge._ftp_download_file(target, "/a.bin",
                                                                              os.path.join(dest, "a.bin")))):
            with self.subTest(name):
                accepted.clear()
                threading.Thread(target=lambda: accepted.append(silent.accept()), daemon=True).start()
                pair, took = cancel_when(call, lambda: accepted, self)
                self.assertEqual(pair, (False, CANCELLED))
                self.assertLess(took, PROMPT)
        self.assertEqual(os.listdir(dest), [])

    def test_an_ssh_listing_is_ended_with_its_program(self):
        marker = os.path.join(temp_dir(self), "started")
        stub_on_path(self, "ssh", f"echo $$ > {marker}\nexec sleep 30\n")
        target = crosslink.MultiCloudTarget(id="s1", name="Sunucu", provider="sftp", host_or_path="127.0.0.1",
                                            username="u")
        pair, took = cancel_when(lambda: self.bridge._sftp_list(target, "/"), lambda: os.path.exists(marker), self)
        self.assertEqual(pair, (False, CANCELLED))
        self.assertLess(took, PROMPT)
        pid = int(pathlib.Path(marker).read_text())
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)

    def test_a_webdav_upload_the_server_reads_slowly_stops(self):
        with CannedDav() as dav:
            dav.slow_link(160_000, method="PUT")
            local = os.path.join(temp_dir(self), "v.bin")
            pathlib.Path(local).write_bytes(b"v" * 4_000_000)
            pair, took = cancel_when(lambda: self.bridge._webdav_upload_file(webdav_target(dav.url), local, "/Yedek"),
                                     lambda: any(r.method == "MKCOL" for r in dav.requests), self)
            self.assertEqual(pair, (False, "WebDAV yükleme hatası: " + CANCELLED))
            self.assertLess(took, PROMPT)
            self.assertNotIn("/dav/Yedek/v.bin", dav.files)


class TheLiveFolder(EngineCase):
    def test_the_stop_reaches_the_upload_in_flight(self):
        mount = pathlib.Path(temp_dir(self), "Canlı")
        engine = self.signed_in_engine()
        engine.save_settings(dict(engine.settings, mount_local_dir=str(mount)))
        manager = crosslink.LocalMountManager(engine)
        self.addCleanup(manager.stop_live_folder_mount)
        self.assertTrue(manager.start_live_folder_mount("/Canlı", initial_pull=False)[0])
        self.graph.stall(lambda r: r.method == "PUT", 30)
        (mount / "yeni.txt").write_bytes(b"y" * 1000)
        self.assertTrue(wait_until(lambda: any(r.method == "PUT" for r in self.graph.requests), 20))
        time.sleep(0.2)
        asked = time.monotonic()
        manager.stop_live_folder_mount()
        manager._watcher_thread.join(10)
        self.assertFalse(manager._watcher_thread.is_alive())
        self.assertLess(time.monotonic() - asked, PROMPT)


if __name__ == "__main__":
    unittest.main()
