"""Target servers that go silent or hang up: a WebDAV server at each stage of a PROPFIND, a
download and an upload, and an FTP server that cuts its data connections. Every call fails
with a clear error, an earlier local file stays whole and no temporary file is left."""
import ftplib
import os
import unittest

import crosslink
from tests.support.fakes.dav import CannedDav
from tests.support.harness import temp_dir
from tests.support.peers.ftp import FtpPeer

PAUSE = 0.2
MULTISTATUS = ('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">'
               + "".join(f'<d:response><d:href>/dav/f{n}.txt</d:href><d:propstat><d:prop>'
                         f'<d:getcontentlength>{n}</d:getcontentlength></d:prop></d:propstat></d:response>'
                         for n in range(40))
               + "</d:multistatus>")


def lasting(fault, *args, **kwargs):
    """A fault that stays until cleared (the HTTP client sends a request once more when a
    reused connection closes before any byte of the reply)."""
    return lambda fake: getattr(fake, fault)(*args, times=None, **kwargs)


def is_method(method):
    return lambda r: r.method == method


class WebDavFaults(unittest.TestCase):
    def setUp(self):
        self.dav = CannedDav(MULTISTATUS).start()
        self.addCleanup(self.dav.stop)
        self.engine = crosslink.MultiCloudBridgeEngine(object())
        self.target = crosslink.MultiCloudTarget("t1", "Sunucu", "webdav", self.dav.url + "/dav",
                                                 username="u", secret_or_token="gizli-parola")

    def run_case(self, arrange, call):
        arrange(self.dav)
        try:
            return call()
        finally:
            self.dav.clear_faults()

    def assert_clear(self, message, prefix):
        self.assertTrue(message.startswith(prefix) and len(message) > len(prefix), message)
        self.assertNotIn("gizli-parola", message)

    def test_propfind_at_every_stage(self):
        propfind = is_method("PROPFIND")
        stages = [
            ("silence, then hang-up before the head", lasting("stall", propfind, PAUSE)),
            ("hang-up inside the head", lasting("drop_mid_headers", propfind, pause=PAUSE)),
            ("silence, then hang-up inside the body", lasting("drop_mid_body", propfind, 200, pause=PAUSE)),
            ("hang-up inside an element", lasting("drop_mid_body", propfind, len(MULTISTATUS) - 30)),
        ]
        ok, whole = self.engine._webdav_list(self.target, "/")
        self.assertTrue(ok, whole)
        for stage, arrange in stages:
            with self.subTest(stage=stage):
                ok, message = self.run_case(arrange, lambda: self.engine._webdav_list(self.target, "/"))
                self.assertFalse(ok)
                self.assert_clear(message, "WebDAV Bağlantı Hatası: ")
                self.assertEqual(self.engine._webdav_list(self.target, "/"), (True, whole))
        self.assertEqual(self.dav.errors, [])

    def test_download_at_every_stage_keeps_the_earlier_file(self):
        content = os.urandom(300 * 1024)
        self.dav.files["/dav/a.bin"] = content
        get = is_method("GET")
        stages = [
            ("silence, then hang-up before the head", lasting("stall", get, PAUSE)),
            ("hang-up inside the head", lasting("drop_mid_headers", get)),
            ("silence, then hang-up inside the body", lasting("drop_mid_body", get, 100 * 1024, pause=PAUSE)),
            ("hang-up after the first byte", lasting("drop_mid_body", get, 1)),
        ]
        folder = temp_dir(self)
        dest = os.path.join(folder, "a.bin")
        for stage, arrange in stages:
            with self.subTest(stage=stage):
                with open(dest, "wb") as f:
                    f.write(b"previous")
                ok, message = self.run_case(arrange,
                                            lambda: self.engine._webdav_download_file(self.target, "/a.bin", dest))
                self.assertFalse(ok)
                self.assert_clear(message, "WebDAV indirme hatası: ")
                with open(dest, "rb") as f:
                    self.assertEqual(f.read(), b"previous")
                self.assertEqual(os.listdir(folder), ["a.bin"])
        self.assertTrue(self.engine._webdav_download_file(self.target, "/a.bin", dest)[0])
        with open(dest, "rb") as f:
            self.assertEqual(f.read(), content)

    def test_upload_cut_while_sending_or_before_the_answer(self):
        local = os.path.join(temp_dir(self), "b.bin")
        data = os.urandom(2 * 1024 * 1024)
        with open(local, "wb") as f:
            f.write(data)
        put = is_method("PUT")
        stages = [
            ("hang-up while the body is sent", lasting("drop_mid_request", put, 256 * 1024)),
            ("silence, then hang-up before the answer", lasting("stall", put, PAUSE)),
            ("hang-up inside the answer's head", lasting("drop_mid_headers", put)),
        ]
        for stage, arrange in stages:
            with self.subTest(stage=stage):
                ok, message = self.run_case(arrange, lambda: self.engine._webdav_upload_file(self.target, local, "/"))
                self.assertFalse(ok)
                self.assert_clear(message, "WebDAV yükleme hatası: ")
                with open(local, "rb") as f:
                    self.assertEqual(f.read(), data)


class FtpDataConnectionCut(unittest.TestCase):
    CUT = 64 * 1024

    @classmethod
    def setUpClass(cls):
        cls.peer = FtpPeer.for_class(cls, cut_data_after=cls.CUT)
        os.makedirs(os.path.join(cls.peer.root, "many"))
        for n in range(3000):
            open(os.path.join(cls.peer.root, "many", f"dosya-{n:05}.txt"), "w").close()
        with open(os.path.join(cls.peer.root, "big.bin"), "wb") as f:
            f.write(os.urandom(4 * cls.CUT))

    def setUp(self):
        self.engine = crosslink.MultiCloudBridgeEngine(object())
        self.target = crosslink.MultiCloudTarget(id="f1", name="Sunucu", provider="ftp", host_or_path="127.0.0.1",
                                                 port=self.peer.port, username="user", secret_or_token="pw")

    def assert_transfer_aborted(self, cm):
        self.assertIn("426", str(cm.exception))

    def test_listing_cut_short_is_an_error_not_a_short_list(self):
        with self.assertRaises(ftplib.error_temp) as cm:
            self.engine._ftp_list(self.target, "/many")
        self.assert_transfer_aborted(cm)

    def test_download_cut_short_keeps_the_earlier_file(self):
        folder = temp_dir(self)
        dest = os.path.join(folder, "big.bin")
        with open(dest, "wb") as f:
            f.write(b"previous")
        with self.assertRaises(ftplib.error_temp) as cm:
            self.engine._ftp_download_file(self.target, "/big.bin", dest)
        self.assert_transfer_aborted(cm)
        with open(dest, "rb") as f:
            self.assertEqual(f.read(), b"previous")
        self.assertEqual(os.listdir(folder), ["big.bin"])

    def test_upload_cut_short_is_an_error(self):
        local = os.path.join(temp_dir(self), "up.bin")
        with open(local, "wb") as f:
            f.write(os.urandom(16 * self.CUT))
        with self.assertRaises((ftplib.error_temp, OSError)) as cm:
            self.engine._ftp_upload_file(self.target, local, "/")
        self.assertTrue(str(cm.exception), cm.exception)
        self.assertEqual(os.path.getsize(local), 16 * self.CUT)


if __name__ == "__main__":
    unittest.main()
