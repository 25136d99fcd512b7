"""Downloads of drive files and folders from the fake Graph: streaming, progress, temporary files,
failures, history entries."""
import dataclasses
import os
import stat
import pathlib
import resource
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.fakes.base import Response
from tests.support.fakes.graph import PatternContent
from tests.support.harness import temp_dir

PIECE = 262144
E = skygate.OneDriveEngine


def fmt(n):
    return skygate.format_size(n)


class Progress:
    def __init__(self, fail_at=None, error=None):
        self.calls = []
        self.fail_at = fail_at
        self.error = error or RuntimeError("iptal edildi")

    def __call__(self, percent, message):
        self.calls.append((percent, message))
        if self.fail_at is not None and len(self.calls) == self.fail_at:
            raise self.error


class Download(EngineCase):
    def setUp(self):
        super().setUp()
        self.e = self.signed_in_engine()
        self.dest = temp_dir(self)

    def item(self, path):
        parent, name = path.rsplit("/", 1)
        ok, items = self.e.list_folder(parent or "/")
        self.assertTrue(ok, items)
        return next(i for i in items if i.name == name)

    def download(self, item, dest=None, cb=None):
        return self.run_in_thread(lambda: self.e.download_item(item, dest or self.dest, cb))

    def leftovers(self, folder=None):
        return sorted(n for n in os.listdir(folder or self.dest) if n.endswith(".part"))

    def history(self):
        return [(r.direction, r.filename, r.size_str, r.status, r.detail) for r in E.load_transfer_history()]

    def expected_calls(self, name, size, total=None):
        total = size if total is None else total
        calls, got = [], 0
        while got < size:
            got = min(got + PIECE, size)
            if total > 0:
                calls.append((min(int(got / total * 100), 99), f"İndiriliyor: {name} ({fmt(got)} / {fmt(total)})"))
        return calls + [(100, f"İndirme tamamlandı: {name}")]

    def test_file_with_length_progress_and_history(self):
        size = 3 * PIECE + 12345
        self.graph.add_file("/Video/film.mp4", content=PatternContent(size))
        item = self.item("/Video/film.mp4")
        cb = Progress()
        target = os.path.join(self.dest, "yeni", "film.mp4")
        ok, message = self.download(item, os.path.join(self.dest, "yeni"), cb)
        self.assertTrue(ok, message)
        self.assertEqual(message, f"'film.mp4' ({item.size_human}) bilgisayara indirildi:\n{target}")
        self.assertEqual(cb.calls, self.expected_calls("film.mp4", size))
        self.assertEqual(pathlib.Path(target).read_bytes(), PatternContent(size).read_all())
        self.assertEqual(self.history(), [("↓ İndirme", "film.mp4", item.size_human, "Başarılı", target)])
        req = self.graph.download_requests()[-1]
        self.assertEqual(req.headers["User-Agent"], "Skorvin-Cloud/1.0")
        self.assertNotIn("Authorization", req.headers)
        self.assertEqual(self.leftovers(os.path.dirname(target)), [])

    def test_memory_stays_flat_for_a_large_file(self):
        size = 96 * 1024 * 1024
        self.graph.add_file("/large.bin", content=PatternContent(size))
        item = self.item("/large.bin")
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        self.assertTrue(self.download(item)[0])
        grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
        self.assertLess(grown_kib, 32 * 1024, "the body was held in memory")
        self.assertEqual(os.path.getsize(os.path.join(self.dest, "large.bin")), size)

    def test_framings(self):
        # Without a length the item's size is the total; a zero length gives no progress in the loop.
        data = b"x" * (PIECE + 7)
        for mode in ("chunked", "close", "empty", "length"):
            with self.subTest(mode=mode):
                self.graph.add_file(f"/{mode}.bin", content=data)
                self.graph.set_download(f"/{mode}.bin", mode)
                item = self.item(f"/{mode}.bin")
                cb = Progress()
                ok, message = self.download(item, cb=cb)
                self.assertTrue(ok, message)
                got = pathlib.Path(self.dest, f"{mode}.bin").read_bytes()
                if mode == "empty":
                    self.assertEqual(got, b"")
                    self.assertEqual(cb.calls, [(100, f"İndirme tamamlandı: {mode}.bin")])
                else:
                    self.assertEqual(got, data)
                    self.assertEqual(cb.calls, self.expected_calls(f"{mode}.bin", len(data)))

    def test_empty_content_length_takes_the_items_size(self):
        data = b"z" * (PIECE + 7)
        self.graph.add_file("/e.bin", content=data)
        self.graph.set_download("/e.bin", "close", headers={"Content-Length": ""})
        item = dataclasses.replace(self.item("/e.bin"), width=None, mime_type=None)
        cb = Progress()
        ok, message = self.download(item, cb=cb)
        self.assertTrue(ok, message)
        self.assertEqual(pathlib.Path(self.dest, "e.bin").read_bytes(), data)
        self.assertEqual(cb.calls, self.expected_calls("e.bin", len(data)))

    def test_chunked_without_size_reports_only_the_end(self):
        self.graph.add_file("/c.bin", content=b"abc")
        self.graph.set_download("/c.bin", "chunked")
        item = self.item("/c.bin")
        item.size = 0
        cb = Progress()
        self.assertTrue(self.download(item, cb=cb)[0])
        self.assertEqual(cb.calls, [(100, "İndirme tamamlandı: c.bin")])

    def test_percent_is_cut_after_the_quotient_and_capped_at_99(self):
        # Without a length the item's size is the total: 29 of 100 is 28 (the short body then fails);
        # a body that reaches its total in the last piece reports 99, never 100, while bytes flow.
        self.graph.add_file("/p.bin", content=b"q" * 29)
        self.graph.add_file("/big.bin", content=b"r" * (2 * PIECE))
        for name in ("p.bin", "big.bin"):
            self.graph.set_download(f"/{name}", "chunked")
        small = self.item("/p.bin")
        small.size = 100
        cb = Progress()
        self.assertFalse(self.download(small, cb=cb)[0])
        self.assertEqual(cb.calls, [(28, "İndiriliyor: p.bin (29 B / 100 B)")])
        cb = Progress()
        self.assertTrue(self.download(self.item("/big.bin"), cb=cb)[0])
        self.assertEqual([p for p, _ in cb.calls], [50, 99, 100])

    def test_body_without_length_must_match_the_item_size(self):
        # Chunked or ended by closing the connection, a body shorter or longer than the item's
        # size is a failure: the earlier file stays, no temporary file, a "Hata" entry.
        self.graph.add_file("/s.bin", content=b"s" * (PIECE + 10))
        item = self.item("/s.bin")
        old = pathlib.Path(self.dest, "s.bin")
        cases = [("chunked", PIECE + 11, "IncompleteRead(262154 bytes read, 1 more expected)"),
                 ("close", 2 * PIECE, f"IncompleteRead(262154 bytes read, {PIECE - 10} more expected)"),
                 ("chunked", PIECE, "more bytes than the item's size of 262144"),
                 ("close", 9, "more bytes than the item's size of 9")]
        for mode, size, reason in cases:
            with self.subTest(mode=mode, size=size):
                self.graph.set_download("/s.bin", mode)
                item.size = size
                old.write_bytes(b"previous")
                ok, message = self.download(item, cb=Progress())
                self.assertEqual((ok, message), (False, f"İndirme hatası (s.bin): {reason}"))
                self.assertEqual(old.read_bytes(), b"previous")
                self.assertEqual(self.leftovers(), [])
                self.assertEqual(self.history()[0], ("↓ İndirme", "s.bin", item.size_human, "Hata", reason))

    def test_failures_keep_the_old_file_and_leave_no_part(self):
        self.graph.add_file("/d.bin", content=b"n" * (2 * PIECE))
        item = self.item("/d.bin")
        old = pathlib.Path(self.dest, "d.bin")
        cases = [
            (lambda: self.graph.set_download("/d.bin", "error", status=404, body="yok"), "HTTP Error 404: Not Found"),
            (lambda: self.graph.set_download("/d.bin", "drop", after_bytes=PIECE + 100), None),
            (lambda: self.graph.drop_mid_body("/download/", 10), None),
            (lambda: self.graph.set_download("/d.bin", "error", status=500), "HTTP Error 500: Internal Server Error"),
        ]
        for arrange, reason in cases:
            with self.subTest(reason=reason):
                self.graph.set_download("/d.bin", "length")
                arrange()
                old.write_bytes(b"previous")
                ok, message = self.download(item, cb=Progress())
                self.assertFalse(ok)
                self.assertTrue(message.startswith("İndirme hatası (d.bin): "), message)
                if reason:
                    self.assertEqual(message, f"İndirme hatası (d.bin): {reason}")
                self.assertEqual(old.read_bytes(), b"previous")
                self.assertEqual(self.leftovers(), [])
                entry = E.load_transfer_history()[0]
                self.assertEqual((entry.status, entry.detail), ("Hata", message[len("İndirme hatası (d.bin): "):]))

    def test_redirect_is_followed_without_a_token(self):
        self.graph.add_file("/real.bin", content=b"real content")
        self.graph.add_file("/moved.bin", content=b"")
        self.graph.set_download("/moved.bin", "redirect", location=self.graph.download_url("/real.bin"))
        self.assertTrue(self.download(self.item("/moved.bin"))[0])
        self.assertEqual(pathlib.Path(self.dest, "moved.bin").read_bytes(), b"real content")
        self.assertEqual(len(self.graph.download_requests()), 2)
        self.assertEqual(self.graph.preauth_requests_with_authorization(), [])

    def test_pre_authenticated_addresses_are_named_without_their_query(self):
        # The query of a download address is its credential: no error text or history entry
        # may carry it.
        self.graph.add_file("/loop.bin", content=b"x")
        self.graph.add_file("/away.bin", content=b"x")
        loop_url = self.graph.download_url("/loop.bin")
        self.graph.set_download("/loop.bin", "redirect", location=loop_url)
        self.graph.set_download("/away.bin", "redirect", location="ftp://127.0.0.1/f?token=ftp-secret")
        cases = [("loop.bin", f"more than 10 redirects from '{loop_url.split('?')[0]}'"),
                 ("away.bin", "redirect to 'ftp://127.0.0.1/f' refused: not http or https")]
        for name, reason in cases:
            with self.subTest(name=name):
                item = self.item("/" + name)
                self.assertIn("?token=", item.download_url)
                self.assertEqual(self.download(item), (False, f"İndirme hatası ({name}): {reason}"))
                self.assertEqual(self.history()[0][3:], ("Hata", reason))
        with open(skygate.TRANSFER_HISTORY_FILE, encoding="utf-8") as f:
            self.assertNotIn("token", f.read())

    def test_missing_address_is_asked_for(self):
        doc = self.graph.add_file("/m.txt", content=b"meta")
        item = self.item("/m.txt")
        item.download_url = ""
        self.assertTrue(self.download(item)[0])
        self.assertEqual(self.graph.graph_requests()[-1].path, f"/v1.0/me/drive/items/{doc.id}")
        self.assertEqual(pathlib.Path(self.dest, "m.txt").read_bytes(), b"meta")

        before = len(E.load_transfer_history())
        self.graph.script(f"/v1.0/me/drive/items/{doc.id}", Response(200, {"id": doc.id}), times=1)
        self.assertEqual(self.download(item), (False, "'m.txt' için indirme bağlantısı alınamadı."))
        self.graph.fail_next(f"/v1.0/me/drive/items/{doc.id}", 404)
        self.assertEqual(self.download(item), (False, "Graph API Hatası (404): The resource could not be found."))
        self.assertEqual(len(E.load_transfer_history()), before)

    def test_refused_names(self):
        for name, reason in (("", "ad boş"), (".", "ad '.' ya da '..' olamaz"), ("..", "ad '.' ya da '..' olamaz"),
                             ("a/b", "ad '/' içeremez"), ("a\0b", "ad NUL karakteri içeremez")):
            with self.subTest(name=name):
                item = skygate.CloudItem(id="x", name=name, path="/" + name, is_folder=False,
                                         download_url=self.graph.url + "/download/x")
                dest = os.path.join(self.dest, "never-made")
                self.assertEqual(self.download(item, dest), (False, f"İndirme hatası ({name}): {reason}"))
                self.assertFalse(os.path.exists(dest))
        self.assertEqual(len(self.graph.requests), 0)
        self.assertEqual(E.load_transfer_history(), [])

    def test_overwrite_and_a_folder_in_the_way(self):
        self.graph.add_file("/o.txt", content=b"one")
        item = self.item("/o.txt")
        self.assertTrue(self.download(item)[0])
        self.graph.add_file("/o.txt", content=b"two")
        self.assertTrue(self.download(self.item("/o.txt"))[0])
        self.assertEqual(pathlib.Path(self.dest, "o.txt").read_bytes(), b"two")

        os.remove(os.path.join(self.dest, "o.txt"))
        os.makedirs(os.path.join(self.dest, "o.txt", "inside"))
        ok, message = self.download(self.item("/o.txt"))
        self.assertFalse(ok)
        self.assertIn("bu bir klasör", message)
        self.assertEqual(self.leftovers(), [])
        self.assertTrue(os.path.isdir(os.path.join(self.dest, "o.txt", "inside")))

    def test_replacing_keeps_the_mode_and_writes_through_a_link(self):
        self.graph.add_file("/gizli.txt", content=b"new secret")
        target = os.path.join(self.dest, "gizli.txt")
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o600)
        self.assertTrue(self.download(self.item("/gizli.txt"))[0])
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(pathlib.Path(target).read_bytes(), b"new secret")

        elsewhere = temp_dir(self)
        real = os.path.join(elsewhere, "gercek.txt")
        with open(real, "wb") as f:
            f.write(b"old")
        self.graph.add_file("/bag.txt", content=b"through the link")
        os.symlink(real, os.path.join(self.dest, "bag.txt"))
        self.assertTrue(self.download(self.item("/bag.txt"))[0])
        self.assertTrue(os.path.islink(os.path.join(self.dest, "bag.txt")))
        self.assertEqual(pathlib.Path(real).read_bytes(), b"through the link")
        self.assertEqual(self.leftovers(elsewhere), [])

    def test_callback_error_inside_the_transfer_is_the_failure_text(self):
        self.graph.add_file("/cb.bin", content=b"z" * (3 * PIECE))
        item = self.item("/cb.bin")
        pathlib.Path(self.dest, "cb.bin").write_bytes(b"keep")
        ok, message = self.download(item, cb=Progress(fail_at=2, error=ValueError("kullanıcı durdurdu")))
        self.assertEqual((ok, message), (False, "İndirme hatası (cb.bin): kullanıcı durdurdu"))
        self.assertEqual(pathlib.Path(self.dest, "cb.bin").read_bytes(), b"keep")
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(self.history()[0][3:], ("Hata", "kullanıcı durdurdu"))

    def test_local_errors_outside_the_transfer_raise(self):
        self.graph.add_file("/f.txt", content=b"f")
        item = self.item("/f.txt")
        blocker = os.path.join(self.dest, "file")
        pathlib.Path(blocker).write_bytes(b"")
        with self.assertRaises(FileExistsError) as cm:
            self.download(item, blocker)
        self.assertEqual(cm.exception.filename, blocker)
        with self.assertRaises(OSError):
            self.download(item, os.path.join(blocker, "sub"))
        with self.assertRaises(ValueError):
            self.download(item, self.dest + "\0x")
        self.assertTrue(self.download(item, pathlib.Path(self.dest, "as-path"))[0])


class FolderDownload(EngineCase):
    def setUp(self):
        super().setUp()
        self.e = self.signed_in_engine()
        self.dest = temp_dir(self)

    def folder(self, path):
        parent, name = path.rsplit("/", 1)
        ok, items = self.e.list_folder(parent or "/")
        self.assertTrue(ok, items)
        return next(i for i in items if i.name == name)

    def download(self, item, cb=None):
        return self.run_in_thread(lambda: self.e.download_item(item, self.dest, progress_cb=cb))

    def test_empty_folder(self):
        self.graph.add_folder("/Boş")
        cb = Progress()
        target = os.path.join(self.dest, "Boş")
        self.assertEqual(self.download(self.folder("/Boş"), cb),
                         (True, f"'Boş' klasörü tüm içeriğiyle {target} konumuna indirildi."))
        self.assertEqual(os.listdir(target), [])
        self.assertEqual(cb.calls, [(100, "Klasör indirildi: Boş")])
        entries = E.load_transfer_history()
        self.assertEqual([(r.filename, r.size_str, r.status, r.detail) for r in entries],
                         [("Boş", "Klasör", "Başarılı", target)])

    def test_tree_with_progress_steps(self):
        self.graph.add_file("/T/b.txt", content=b"b")
        self.graph.add_file("/T/a.txt", content=b"a")
        self.graph.add_file("/T/Alt/c.txt", content=b"c")
        self.graph.add_folder("/T/Boş")
        cb = Progress()
        ok, message = self.download(self.folder("/T"), cb)
        self.assertTrue(ok, message)
        self.assertEqual(cb.calls, [(0, "Klasör indiriliyor: Alt"), (25, "Klasör indiriliyor: Boş"),
                                    (50, "Klasör indiriliyor: a.txt"), (75, "Klasör indiriliyor: b.txt"),
                                    (100, "Klasör indirildi: T")])
        root = pathlib.Path(self.dest, "T")
        self.assertEqual(root.joinpath("Alt", "c.txt").read_bytes(), b"c")
        self.assertEqual(root.joinpath("a.txt").read_bytes(), b"a")
        self.assertTrue(root.joinpath("Boş").is_dir())
        self.assertEqual([r.filename for r in E.load_transfer_history()],
                         ["T", "b.txt", "a.txt", "Boş", "Alt", "c.txt"])

    def test_a_failing_child_stops_the_folder(self):
        for name in ("1.txt", "2.txt", "3.txt"):
            self.graph.add_file(f"/K/{name}", content=name.encode())
        self.graph.set_download("/K/2.txt", "error", status=403)
        ok, message = self.download(self.folder("/K"))
        self.assertEqual((ok, message), (False, "İndirme hatası (2.txt): HTTP Error 403: Forbidden"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.dest, "K"))), ["1.txt"])
        self.assertEqual([(r.filename, r.status) for r in E.load_transfer_history()],
                         [("2.txt", "Hata"), ("1.txt", "Başarılı")])

    def test_child_with_a_bad_name_and_a_failed_listing(self):
        self.graph.add_child("/B", "..", content=b"evil")
        self.graph.add_file("/B/z.txt")
        self.assertEqual(self.download(self.folder("/B")), (False, "İndirme hatası (..): ad '.' ya da '..' olamaz"))
        self.assertFalse(os.path.exists(os.path.join(self.dest, "evil")))

        self.graph.add_folder("/L")
        item = self.folder("/L")
        self.graph.fail_next("/v1.0/me/drive/root:/L:/children", 503)
        self.assertEqual(self.download(item), (False, "Graph API Hatası (503): Service unavailable"))
        self.assertFalse(os.path.exists(os.path.join(self.dest, "L")))

    def test_a_short_body_without_length_fails_its_folder(self):
        # The listing announces 100 bytes; the chunked body brings 40.
        self.graph.add_file("/F/a.txt", content=b"a")
        self.graph.add_file("/F/b.txt", content=b"b" * 40, extra={"size": 100})
        self.graph.set_download("/F/b.txt", "chunked")
        pathlib.Path(self.dest, "F").mkdir()
        pathlib.Path(self.dest, "F", "b.txt").write_bytes(b"good copy")
        ok, message = self.download(self.folder("/F"))
        self.assertEqual((ok, message), (False, "İndirme hatası (b.txt): IncompleteRead(40 bytes read, 60 more expected)"))
        self.assertEqual(pathlib.Path(self.dest, "F", "b.txt").read_bytes(), b"good copy")
        self.assertEqual(sorted(os.listdir(os.path.join(self.dest, "F"))), ["a.txt", "b.txt"])
        self.assertEqual([(r.filename, r.status) for r in E.load_transfer_history()],
                         [("b.txt", "Hata"), ("a.txt", "Başarılı")])

    def test_folder_callback_error_reaches_the_caller(self):
        self.graph.add_file("/C/x.txt")
        error = KeyError("durdur")
        with self.assertRaises(KeyError) as cm:
            self.download(self.folder("/C"), Progress(fail_at=1, error=error))
        self.assertIs(cm.exception, error)
        self.assertEqual(E.load_transfer_history(), [])


if __name__ == "__main__":
    unittest.main()
