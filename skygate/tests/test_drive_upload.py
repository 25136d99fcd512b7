"""Uploads: single requests up to 4 MiB, upload sessions in 5 MiB chunks, folders, and the
operations crosslink calls (upload_file, _ensure_remote_folder_recursive, _append_transfer_record)."""
import json
import os
import pathlib
import threading
import time
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.harness import temp_dir

MIB = 1024 * 1024


def history():
    return skygate.OneDriveEngine.load_transfer_history()


class Upload(EngineCase):
    def setUp(self):
        super().setUp()
        self.dir = pathlib.Path(temp_dir(self))

    def make(self, name, size=0, data=None):
        p = self.dir / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data if data is not None else bytes(i % 251 for i in range(size)))
        return p

    def upload(self, engine, *args, **kwargs):
        return self.run_in_thread(lambda: engine.upload_path(*args, **kwargs), timeout=60)

    def test_size_boundaries(self):
        e = self.signed_in_engine()
        cases = [("empty.bin", 0, "simple", 0), ("four.bin", 4 * MIB, "simple", 0),
                 ("four-plus.bin", 4 * MIB + 1, "session", 1), ("ten.bin", 10 * MIB, "session", 2)]
        for name, size, kind, chunks in cases:
            with self.subTest(name=name):
                p = self.make(name, size)
                ok, msg = self.upload(e, p, "/Up")
                self.assertTrue(ok, msg)
                self.assertEqual(self.graph.uploads[-1]["kind"], kind)
                self.assertEqual(self.graph.item("/Up/" + name).size, size)
                if kind == "session":
                    s = self.graph.session()
                    self.assertEqual(len(s.chunks), chunks)
                    self.assertEqual(s.connection_count, 1)
                    self.assertTrue(all(c["authorization"] is None for c in s.chunks))
                    self.assertEqual(s.chunks[0]["content_range"],
                                     f"bytes 0-{min(size, 5 * MIB) - 1}/{size}")
                    self.assertEqual(msg, f"'{name}' ({skygate.format_size(size)}) parçalı aktarımla OneDrive'a yüklendi.")
                else:
                    self.assertEqual(msg, f"'{name}' ({skygate.format_size(size)}) OneDrive'a yüklendi.")
        self.assertEqual(self.graph.preauth_requests_with_authorization(), [])

    def test_session_progress_and_history(self):
        e = self.signed_in_engine()
        p = self.make("big.mp4", 12 * MIB)
        calls = []
        ok, msg = self.upload(e, p, "/", progress_cb=lambda pct, m: calls.append((pct, m)))
        self.assertTrue(ok, msg)
        self.assertEqual([c[0] for c in calls], [41, 83, 99, 100])
        self.assertEqual(calls[0][1], "Büyük dosya yükleniyor: big.mp4 (5.0 MB / 12.0 MB)")
        self.assertEqual(calls[-1][1], "Yükleme tamamlandı: big.mp4")
        h = history()[0]
        self.assertEqual((h.direction, h.filename, h.size_str, h.status, h.detail),
                         ("↑ Yükleme", "big.mp4", "12.0 MB", "Başarılı", "/big.mp4"))

    def test_single_request_form(self):
        e = self.signed_in_engine()
        p = self.make("Çizim ğ #1.png", 10)
        calls = []
        ok, msg = self.upload(e, p, "/Resimler/", progress_cb=lambda pct, m: calls.append((pct, m)))
        self.assertTrue(ok, msg)
        put = [r for r in self.graph.requests if r.method == "PUT"][-1]
        self.assertEqual(put.path, "/v1.0/me/drive/root:/Resimler/%C3%87izim%20%C4%9F%20%231.png:/content")
        self.assertEqual(put.headers["Content-Type"], "image/png")
        self.assertEqual(calls, [(25, "Yükleniyor: Çizim ğ #1.png (10 B)"), (100, "Yükleme tamamlandı: Çizim ğ #1.png")])
        self.make("data.unknownext", 3)
        self.upload(e, self.dir / "data.unknownext", "/")
        put = [r for r in self.graph.requests if r.method == "PUT"][-1]
        self.assertEqual(put.headers["Content-Type"], "application/octet-stream")

    def test_session_body_escapes_non_ascii_and_carries_the_time(self):
        e = self.signed_in_engine()
        p = self.make("şarkı.bin", 4 * MIB + 10)
        os.utime(p, (1714566896.75, 1714566896.75))
        ok, _ = self.upload(e, p, "/")
        self.assertTrue(ok)
        post = [r for r in self.graph.requests if r.path.endswith(":/createUploadSession")][-1]
        self.assertEqual(post.body, b'{"item": {"@microsoft.graph.conflictBehavior": "replace", "name": "\\u015fark\\u0131.bin", '
                                    b'"fileSystemInfo": {"lastModifiedDateTime": "2024-05-01T12:34:56Z"}}}')
        self.assertEqual(post.headers["Content-Type"], "application/json")
        # The session gives the time to the item; no further request sets it.
        self.assertEqual(self.graph.item("/şarkı.bin").file_modified, "2024-05-01T12:34:56Z")
        self.assertEqual([r for r in self.graph.requests if r.method == "PATCH"], [])

    def test_single_request_time_follows_in_a_patch(self):
        # A simple upload carries no item properties: the file's time is set on the item the
        # PUT made, by its id; a PATCH that fails fails the upload.
        e = self.signed_in_engine()
        p = self.make("not.txt", data=b"abc")
        os.utime(p, (1577934245, 1577934245))
        ok, msg = self.upload(e, p, "/Belgeler")
        self.assertTrue(ok, msg)
        item = self.graph.item("/Belgeler/not.txt")
        [patch] = [r for r in self.graph.requests if r.method == "PATCH"]
        self.assertEqual((patch.path, patch.body, patch.headers["Content-Type"]),
                         (f"/v1.0/me/drive/items/{item.id}",
                          b'{"fileSystemInfo": {"lastModifiedDateTime": "2020-01-02T03:04:05Z"}}', "application/json"))
        self.assertEqual(item.file_modified, "2020-01-02T03:04:05Z")
        self.assertEqual(e.list_folder("/Belgeler")[1][0].modified_ts, 1577934245.0)

        self.graph.fail_next(lambda r: r.method == "PATCH", 503)
        ok, msg = self.upload(e, p, "/Belgeler")
        why = "'not.txt' yüklendi, ancak değiştirilme zamanı aktarılamadı: Graph API Hatası (503): Service unavailable"
        self.assertEqual((ok, msg), (False, why))
        h = history()[0]
        self.assertEqual((h.filename, h.status, h.detail), ("not.txt", "Hata", why))

    def test_failures(self):
        e = self.signed_in_engine()
        missing = self.dir / "yok.txt"
        self.assertEqual(e.upload_path(missing, "/"), (False, f"Yerel dosya/klasör bulunamadı: {missing}"))
        self.graph.fail_next(lambda r: r.method == "PUT", 507, body=json.dumps(
            {"error": {"code": "quotaLimitReached", "message": "Kota doldu"}}).encode())
        p = self.make("small.txt", 5)
        self.assertEqual(self.upload(e, p, "/"), (False, "Graph API Hatası (507): Kota doldu"))
        self.assertEqual(history()[0].status, "Hata")
        self.graph.upload_session_reply = {"expirationDateTime": "x"}
        big = self.make("big.bin", 4 * MIB + 1)
        self.assertEqual(self.upload(e, big, "/"),
                         (False, "Yükleme oturumu başlatılamadı: {'expirationDateTime': 'x'}"))
        self.graph.upload_session_reply = None
        self.graph.fail_next(lambda r: r.path.startswith("/upload/"), 500)
        ok, msg = self.upload(e, big, "/")
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Parçalı yükleme hatası (big.bin): "), msg)

    def test_session_succeeds_only_with_the_created_item(self):
        # The last chunk's reply must be 200 or 201 with the item; a server that keeps answering
        # 202 (or gives no item) never made the file.
        from tests.support.fakes.base import Response
        e = self.signed_in_engine()
        big = self.make("big.bin", 6 * MIB)
        accepted = {"expirationDateTime": "2030-01-01T00:00:00Z", "nextExpectedRanges": ["0-"]}
        cases = [(Response(202, accepted), "HTTP Error 202: Accepted"),
                 (Response(200, {"expirationDateTime": "x"}), "HTTP Error 200: OK"),
                 (Response(201, b"not json"), "HTTP Error 201: Created")]
        for reply, reason in cases:
            with self.subTest(reason=reason):
                self.graph.script(lambda r: r.path.startswith("/upload/"), lambda req, body, reply=reply: reply)
                ok, msg = self.upload(e, big, "/", progress_cb=lambda *a: None)
                self.graph.clear_faults()
                text = "yükleme oturumu tamamlanmadı, son parçanın yanıtı: " + reason
                self.assertEqual((ok, msg), (False, "Parçalı yükleme hatası (big.bin): " + text))
                h = history()[0]
                self.assertEqual((h.filename, h.status, h.detail), ("big.bin", "Hata", text))
                self.assertIsNone(self.graph.find("/big.bin"))

    def test_file_shrinking_during_a_session_fails(self):
        e = self.signed_in_engine()
        p = self.make("shrinks.bin", 11 * MIB)
        original = self.graph._upload_chunk

        def shrink_then_accept(req, body):
            with open(p, "r+b") as f:
                f.truncate(6 * MIB)
            return original(req, body)

        self.graph._upload_chunk = shrink_then_accept
        ok, msg = self.upload(e, p, "/")
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Parçalı yükleme hatası (shrinks.bin): "), msg)
        self.assertFalse(self.graph.session().completed)
        self.assertEqual(history()[0].status, "Hata")

    def test_file_growing_during_a_session_stays_in_range(self):
        e = self.signed_in_engine()
        p = self.make("grows.bin", 6 * MIB)
        original = self.graph._upload_chunk

        def grow_then_accept(req, body):
            with open(p, "ab") as f:
                f.write(b"x" * MIB)
            return original(req, body)

        self.graph._upload_chunk = grow_then_accept
        ok, msg = self.upload(e, p, "/")
        self.assertTrue(ok, msg)
        self.assertEqual(self.graph.item("/grows.bin").size, 6 * MIB)

    def test_folder_order_hidden_files_and_progress(self):
        e = self.signed_in_engine()
        for name in ("b.txt", ".hidden", "A.txt"):
            self.make("Klasör/" + name, 3)
        calls = []
        ok, msg = self.upload(e, self.dir / "Klasör", "/", progress_cb=lambda pct, m: calls.append((pct, m)))
        self.assertEqual((ok, msg), (True, "'Klasör' klasörü OneDrive '/Klasör' konumuna yüklendi."))
        self.assertEqual(calls, [(33, "Klasör yükleniyor: A.txt"), (66, "Klasör yükleniyor: b.txt"),
                                 (100, "Klasör yüklendi: Klasör")])
        self.assertIsNone(self.graph.find("/Klasör/.hidden"))
        h = history()[0]
        self.assertEqual((h.filename, h.size_str, h.detail), ("Klasör", "Klasör", "/Klasör"))
        # Again: the existing drive folder is used, no second one made beside it.
        ok, _ = self.upload(e, self.dir / "Klasör", "/")
        self.assertTrue(ok)
        self.assertEqual(self.graph.folder_creations["/Klasör"], 1)

    def test_empty_folder_broken_link_and_link_loop(self):
        e = self.signed_in_engine()
        (self.dir / "bos").mkdir()
        calls = []
        ok, _ = self.upload(e, self.dir / "bos", "/x", progress_cb=lambda pct, m: calls.append(pct))
        self.assertTrue(ok)
        self.assertEqual(calls, [100])
        self.assertTrue(self.graph.item("/x/bos").is_folder)
        (self.dir / "kirik").mkdir()
        os.symlink(self.dir / "nowhere", self.dir / "kirik" / "link")
        self.assertEqual(self.upload(e, self.dir / "kirik", "/"),
                         (False, f"Yerel dosya/klasör bulunamadı: {self.dir / 'kirik' / 'link'}"))
        (self.dir / "loop" / "sub").mkdir(parents=True)
        os.symlink(self.dir / "loop", self.dir / "loop" / "sub" / "up")
        ok, msg = self.upload(e, self.dir / "loop", "/")
        self.assertFalse(ok)
        self.assertIn("döngü", msg)

    def test_only_regular_files_are_read(self):
        # A FIFO (a reader would wait for a writer for ever), a device or a socket fails at once;
        # inside a folder it is the failing child, and nothing is sent for it.
        import socket
        e = self.signed_in_engine()
        fifo = self.dir / "boru"
        os.mkfifo(fifo)
        sock_path = self.dir / "soket"
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(str(sock_path))
        for path in (fifo, sock_path, pathlib.Path("/dev/null")):
            with self.subTest(path=path):
                self.assertEqual(self.upload(e, path, "/", progress_cb=lambda *a: None),
                                 (False, f"Normal bir dosya değil, yüklenemez: {path}"))
                self.assertEqual(e.upload_file(str(path), "/"), (False, f"Normal bir dosya değil, yüklenemez: {path}"))
        folder = self.dir / "Klasör"
        self.make("Klasör/a.txt", 3)
        os.mkfifo(folder / "b.fifo")
        self.make("Klasör/c.txt", 3)
        self.assertEqual(self.upload(e, folder, "/"),
                         (False, f"Normal bir dosya değil, yüklenemez: {folder / 'b.fifo'}"))
        self.assertIsNotNone(self.graph.find("/Klasör/a.txt"))
        self.assertIsNone(self.graph.find("/Klasör/b.fifo"))
        self.assertEqual([u["path"] for u in self.graph.uploads], ["/Klasör/a.txt"])

    def test_trailing_slash_and_upload_file_forms(self):
        e = self.signed_in_engine()
        p = self.make("a.txt", 1)
        for remote in ("Docs/Arşiv", "/Docs/Arşiv", "/Docs/Arşiv/"):
            with self.subTest(remote=remote):
                ok, msg = self.run_in_thread(lambda: e.upload_file(p, remote))
                self.assertTrue(ok, msg)
                self.assertEqual(self.graph.uploads[-1]["path"], "/Docs/Arşiv/a.txt")
        for remote in ("", "/"):
            ok, _ = e.upload_file(p, remote)
            self.assertEqual(self.graph.uploads[-1]["path"], "/a.txt")
        before = len(history())
        self.assertEqual(e.upload_file(self.dir / "yok", "/"), (False, f"Yerel dosya/klasör bulunamadı: {self.dir / 'yok'}"))
        self.assertEqual(len(history()), before)


class StreamUpload(EngineCase):
    """upload_stream: the next chunk is read from the stream while the previous one is sent."""

    @staticmethod
    def stream(size, piece=300 * 1024, fail_at=None, read_log=None):
        """read_into over `size` patterned bytes, at most `piece` per call; raises once the
        stream reaches `fail_at`."""
        data = bytes(i % 253 for i in range(size))
        pos = 0

        def read_into(view):
            nonlocal pos
            if fail_at is not None and pos >= fail_at:
                raise OSError("istemci bağlantıyı kesti")
            n = min(len(view), piece, size - pos)
            view[:n] = data[pos:pos + n]
            pos += n
            if read_log is not None:
                read_log.append(pos)
            return n

        return data, read_into

    def test_streams_arrive_whole(self):
        e = self.signed_in_engine()
        for size, chunks in [(0, 0), (4 * MIB + 1, 1), (12 * MIB + 7, 3)]:
            with self.subTest(size=size):
                data, read_into = self.stream(size)
                ok, msg = self.run_in_thread(lambda: e.upload_stream("/", f"{size}.bin", size, read_into), 60)
                self.assertTrue(ok, msg)
                self.assertEqual(self.graph.item(f"/{size}.bin").content.read_all(), data)
                if chunks:
                    s = self.graph.session()
                    self.assertEqual([c["content_range"] for c in s.chunks][-1],
                                     f"bytes {(chunks - 1) * 5 * MIB}-{size - 1}/{size}")
                    self.assertEqual(len(s.chunks), chunks)
                    self.assertEqual(s.connection_count, 1)

    def test_a_failure_on_either_side_ends_both_cleanly(self):
        size = 17 * MIB

        def first_chunk(r):
            # Of this case's session only: the first chunk of the case before may still be
            # arriving (its sender stopped mid-way, the rest of its bytes still in the socket)
            # and must not take this case's fault.
            if r.method != "PUT" or not r.route_path.startswith("/upload/"):
                return False
            s = self.graph.sessions.get(r.route_path[len("/upload/"):])
            return s is not None and s.path == f"/{case}.bin" and \
                r.headers.get("Content-Range", "").startswith("bytes 0-")

        def cancel_soon(c):
            threading.Timer(0.5, c.cancel).start()

        # (case, arrange the drive, the stream fails from this byte on, cancel, message's end)
        cases = [
            # the drive refuses the first chunk while the second is read: the third is never read
            ("drive fails", lambda g: g.fail_next(first_chunk, 500), None, None, "500"),
            # the stream breaks while the first chunk waits on a silent drive: that send stops too
            ("stream breaks", lambda g: g.stall(first_chunk, 20), 5 * MIB + 1, None, "istemci bağlantıyı kesti"),
            # cancelled while the first chunk waits on a silent drive and the second is read
            ("cancelled", lambda g: g.stall(first_chunk, 20), None, cancel_soon, "İptal edildi."),
        ]
        for case, arrange, fail_at, cancel, ending in cases:
            with self.subTest(case=case):
                e = self.signed_in_engine()
                self.graph.clear_faults()
                arrange(self.graph)
                reads = []
                _, read_into = self.stream(size, fail_at=fail_at, read_log=reads)
                c = skygate.Cancellation()
                if cancel:
                    cancel(c)

                def call():
                    with c.scope():
                        return e.upload_stream("/", f"{case}.bin", size, read_into)

                started = time.monotonic()
                ok, msg = self.run_in_thread(call, 60)
                self.assertLess(time.monotonic() - started, 10, "the upload waited out the silent drive")
                self.assertFalse(ok)
                self.assertTrue(msg.startswith(f"Parçalı yükleme hatası ({case}.bin): "), msg)
                self.assertIn(ending, msg)
                self.assertLessEqual(max(reads), 10 * MIB)
                self.assertIsNone(self.graph.find(f"/{case}.bin"))
                self.assertTrue(self.graph.session().cancelled)
                h = history()[0]
                self.assertEqual((h.filename, h.status), (f"{case}.bin", "Hata"))


class FolderChain(EngineCase):
    def test_levels_are_looked_up_and_created_once(self):
        e = self.signed_in_engine()
        self.graph.add_folder("/P")
        self.assertEqual(e._ensure_remote_folder_recursive("P/Q/R"), (True, "/P/Q/R"))
        self.assertEqual(self.graph.folder_creations, {"/P/Q": 1, "/P/Q/R": 1})
        creates = [r for r in self.graph.requests if r.method == "POST"]
        self.assertEqual([r.path for r in creates],
                         ["/v1.0/me/drive/root:/P:/children", "/v1.0/me/drive/root:/P/Q:/children"])
        self.graph.requests.clear()
        self.assertEqual(e._ensure_remote_folder_recursive("/P/Q/R/"), (True, "/P/Q/R"))
        self.assertEqual([r.method for r in self.graph.requests], ["GET", "GET", "GET"])
        for root in ("", "/", "//"):
            self.assertEqual(e._ensure_remote_folder_recursive(root), (True, "/"))

    def test_failures_create_nothing(self):
        e = self.signed_in_engine()
        self.graph.fail_next(lambda r: r.method == "GET", 503, body=b"busy")
        self.assertEqual(e._ensure_remote_folder_recursive("/N"), (False, "HTTP Hatası (503): busy"))
        self.assertEqual(len(self.graph.folder_creations), 0)

    def test_two_threads_make_one_folder_per_level(self):
        e = self.signed_in_engine()
        barrier = threading.Barrier(2)

        def make():
            barrier.wait()
            return e._ensure_remote_folder_recursive("/Ortak/Alt")

        results = []
        threads = [threading.Thread(target=lambda: results.append(make()), daemon=True) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(results, [(True, "/Ortak/Alt")] * 2)
        self.assertEqual(self.graph.folder_creations, {"/Ortak": 1, "/Ortak/Alt": 1})
        self.assertEqual(sorted(self.graph.created_paths), ["/Ortak", "/Ortak/Alt"])


class HistoryForCrosslink(EngineCase):
    def test_append_transfer_record_is_the_history_appender(self):
        skygate.OneDriveEngine._append_transfer_record("⇄ Çapraz Yedek", "OneDrive ➔ Disk", "3 dosya", "Başarılı",
                                                       "özet")
        h = history()[0]
        self.assertEqual((h.direction, h.filename, h.size_str, h.status, h.detail),
                         ("⇄ Çapraz Yedek", "OneDrive ➔ Disk", "3 dosya", "Başarılı", "özet"))
        self.engine()._append_transfer_record("a", "b", "c", "d", "e")
        self.assertEqual(history()[0].filename, "b")


if __name__ == "__main__":
    unittest.main()
