"""The Google Drive target against a loopback fake of the Drive REST API v3."""
from __future__ import annotations

import json
import os
import threading
import unittest

import crosslink
from tests.support.fakes.gdrive import FakeDrive
from tests.support.harness import temp_dir

TOKEN = "ya29.yerel-test"
BOUNDARY = "===============SkorvinCloudGDriveBoundary=="


def expected_body(name: str, media_type: str, content: bytes) -> bytes:
    meta = json.dumps({"name": name}).encode()
    return (f"--{BOUNDARY}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n".encode() + meta +
            f"\r\n--{BOUNDARY}\r\nContent-Type: {media_type}\r\n\r\n".encode() + content +
            f"\r\n--{BOUNDARY}--\r\n".encode())


class DriveTargetTest(unittest.TestCase):
    def setUp(self):
        self.drive = FakeDrive(token=TOKEN).start()
        self.addCleanup(self.drive.stop)
        self.addCleanup(setattr, crosslink, "_GOOGLE_API_BASE", crosslink._GOOGLE_API_BASE)
        crosslink._GOOGLE_API_BASE = self.drive.url
        self.engine = crosslink.MultiCloudBridgeEngine(object())
        self.target = crosslink.MultiCloudTarget("g", "Drive", "google_drive", "ignored",
                                                 secret_or_token=f"  {TOKEN}\n")
        self.tmp = temp_dir(self)

    def test_listing_query_fields_and_entries(self):
        self.drive.add_file("Rapor.pdf", b"x" * 1024, mime="application/pdf", modified="2024-05-01T12:34:56.789Z")
        self.drive.add_folder("Fotoğraflar", modified="2023-01-02T03:04:05Z")
        self.drive.add_file("Belge", mime="application/vnd.google-apps.document", size=None)
        self.drive.add_file("Çöp.txt", b"1", trashed=True)
        for path in ("/", "/Fotoğraflar/başka"):
            ok, items = self.engine._gdrive_list(self.target, path)
            self.assertTrue(ok, items)
            self.assertEqual([(i.name, i.path, i.is_folder, i.size, i.modified_str, i.extra_id) for i in items],
                             [("Rapor.pdf", "/Rapor.pdf", False, 1024, "2024-05-01 12:34", "id-1"),
                              ("Fotoğraflar", "/Fotoğraflar", True, 0, "2023-01-02 03:04", "id-2"),
                              ("Belge", "/Belge", False, 0, "2024-01-01 00:00", "id-3")])
            self.assertIsInstance(items[0], crosslink.TargetFileItem)
        reqs = self.drive.list_requests
        self.assertEqual(len(reqs), 2)
        self.assertEqual(reqs[0].path, "/drive/v3/files?q=trashed%20%3D%20false&pageSize=100"
                                       "&fields=files(id,name,mimeType,size,modifiedTime)")
        self.assertEqual(reqs[0].query, {"q": "trashed = false", "pageSize": "100",
                                         "fields": "files(id,name,mimeType,size,modifiedTime)"})
        self.assertEqual(reqs[0].authorization, f"Bearer {TOKEN}")
        self.assertEqual(self.drive.errors, [])

    def test_one_page_only(self):
        for n in range(150):
            self.drive.add_file(f"f{n}.txt", b"")
        ok, items = self.engine._gdrive_list(target=self.target, remote_path="/")
        self.assertTrue(ok)
        self.assertEqual(len(items), 100)
        self.assertEqual(len(self.drive.requests), 1)

    def test_listing_failures(self):
        for blank in ("", "  \t\n"):
            empty = crosslink.MultiCloudTarget("g", "Drive", "google_drive", "", secret_or_token=blank)
            self.assertEqual(self.engine._gdrive_list(empty, "/"),
                             (False, "Google Drive erişim anahtarı (Bearer Token) boş."))
        self.assertEqual(len(self.drive.requests), 0)
        expired = crosslink.MultiCloudTarget("g", "Drive", "google_drive", "", secret_or_token="eski-token")
        self.assertEqual(self.engine._gdrive_list(expired, "/"),
                         (False, "Google Drive API Hatası (401): Token süresi dolmuş veya geçersiz."))
        self.drive.fail_next("/drive/v3/files", 500)
        self.assertEqual(self.engine._gdrive_list(self.target, "/"),
                         (False, "Google Drive API Hatası (500): Token süresi dolmuş veya geçersiz."))
        self.drive.fail_next("/drive/v3/files", 200, body="<html>not json</html>")
        ok, msg = self.engine._gdrive_list(self.target, "/")
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Google Drive Bağlantı Hatası: "), msg)
        self.assertNotIn(TOKEN, msg)
        # A reply of the wrong shape is raised to the caller.
        self.drive.fail_next("/drive/v3/files", 200, body=[1, 2])
        with self.assertRaises(ValueError):
            self.engine._gdrive_list(self.target, "/")
        self.drive.fail_next("/drive/v3/files", 200, body={"files": [{"name": "a", "size": "12.5"}]})
        with self.assertRaises(ValueError):
            self.engine._gdrive_list(self.target, "/")

    def test_upload_body_is_byte_exact(self):
        cases = [("Çizim şeması.png", b"\x89PNG\r\n\x1a\n\x00" * 100, "image/png"),
                 ("boş", b"", "application/octet-stream"),
                 ("veri.unknownext", b"--" + BOUNDARY.encode() + b"--\r\n", "application/octet-stream")]
        for name, content, media in cases:
            with self.subTest(name=name):
                path = os.path.join(self.tmp, name)
                with open(path, "wb") as f:
                    f.write(content)
                self.drive.clear()
                ok, msg = self.engine._gdrive_upload_file(self.target, path)
                self.assertEqual((ok, msg), (True, f"'{name}' Google Drive'a yüklendi."))
                req = self.drive.requests[0]
                self.assertEqual((req.method, req.path), ("POST", "/upload/drive/v3/files?uploadType=multipart"))
                self.assertEqual(req.authorization, f"Bearer {TOKEN}")
                self.assertEqual(req.headers["Content-Type"], f"multipart/related; boundary={BOUNDARY}")
                body = expected_body(name, media, content)
                self.assertEqual(req.body, body)
                self.assertEqual(req.headers["Content-Length"], str(len(body)))
                self.assertTrue(req.body.isascii() or content)  # the metadata is ASCII
                self.assertEqual(self.drive.uploads[-1].metadata, {"name": name})
        # Every upload is a new file, also for the same name.
        path = os.path.join(self.tmp, "boş")
        self.assertTrue(self.engine._gdrive_upload_file(target=self.target, local_file=path)[0])
        self.assertEqual([f.name for f in self.drive.files].count("boş"), 2)

    def test_upload_failures(self):
        path = os.path.join(self.tmp, "a.txt")
        with open(path, "wb") as f:
            f.write(b"a")
        expired = crosslink.MultiCloudTarget("g", "Drive", "google_drive", "", secret_or_token="  ")
        self.assertEqual(self.engine._gdrive_upload_file(expired, path),
                         (False, "Google Drive yükleme hatası: HTTP Error 401: Unauthorized"))
        self.assertEqual(self.drive.requests[0].headers.get("Authorization"), "Bearer ")
        with self.assertRaises(FileNotFoundError):
            self.engine._gdrive_upload_file(self.target, os.path.join(self.tmp, "yok.txt"))
        self.assertEqual(len(self.drive.requests), 1)

    def test_token_only_to_the_configured_origin(self):
        crosslink._GOOGLE_API_BASE = "http://www.googleapis.com"  # not https and not loopback
        with self.assertRaises(ValueError):
            self.engine._gdrive_list(self.target, "/")
        crosslink._GOOGLE_API_BASE = self.drive.url
        self.assertEqual(crosslink._GOOGLE_API_BASE, self.drive.url)
        # A redirect is never followed with the token.
        self.drive.fail_next("/drive/v3/files", 302, body="", headers={"Location": "http://127.0.0.2:1/x"})
        ok, _ = self.engine._gdrive_list(self.target, "/")
        self.assertFalse(ok)
        self.assertEqual(len(self.drive.requests), 1)

    def test_gil_is_released_during_the_request(self):
        self.drive.add_file("a.txt", b"1")
        result = []
        t = threading.Thread(target=lambda: result.append(self.engine._gdrive_list(self.target, "/")))
        t.start()
        t.join(15)  # the fake answers from a Python thread: it needs the GIL meanwhile
        self.assertFalse(t.is_alive())
        self.assertTrue(result[0][0])


class DefaultsTest(unittest.TestCase):
    def test_module_endpoints(self):
        self.assertEqual(crosslink._GOOGLE_API_BASE, "https://www.googleapis.com")
        self.assertEqual(crosslink._YANDEX_WEBDAV_BASE, "https://webdav.yandex.ru")


if __name__ == "__main__":
    unittest.main()
