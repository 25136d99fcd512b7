"""Media listing, the thumbnail cache and opening items on the desktop, against the fake Graph
with stub players and a stub desktop opener on PATH."""
import collections
import dataclasses
import hashlib
import json
import os
import resource
import shlex
import shutil
import sys
import textwrap
import time
import urllib.parse

import skygate
from tests.support.engine_case import EngineCase, wait_until
from tests.support.harness import stub_program, temp_dir

NOT_SIGNED_IN = "Oturum açılmamış. Lütfen 'Hesap & Bağlantı' sekmesinden Microsoft OneDrive hesabınızı bağlayın."


def day(n: int) -> str:
    """An ISO time, later for a larger n."""
    return f"2024-03-{n:02d}T10:00:00Z"


def listed_folders(graph) -> list[str]:
    """The drive paths whose children were asked for, in order."""
    out = []
    for r in graph.requests:
        p = r.route_path
        if not p.endswith("/children"):
            continue
        if p.startswith("/v1.0/me/drive/root:"):
            out.append(urllib.parse.unquote(p[len("/v1.0/me/drive/root:"):-len(":/children")]))
        else:
            out.append("/")
    return out


def clear_folder(path: str) -> None:
    if os.path.isdir(path):
        for name in os.listdir(path):
            p = os.path.join(path, name)
            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)


class MediaListing(EngineCase):
    def media(self, *args, **kwargs):
        e = self.signed_in_engine()
        return self.run_in_thread(lambda: e.list_media_items(*args, **kwargs))

    def names(self, pair):
        ok, items = pair
        self.assertTrue(ok, items)
        self.assertTrue(all(isinstance(i, skygate.CloudItem) for i in items))
        return [i.name for i in items]

    def test_root_media_folders_after_many_media(self):
        g = self.graph
        for n in range(25):
            g.add_file(f"/p{n:02d}.jpg", b"x", modified=day(1))
        g.add_file("/notes.txt", b"x", modified=day(28))
        g.add_file("/PICTURES/pic.png", b"x", modified=day(20))
        g.add_file("/PICTURES/Deep/deeper.jpg", b"x", modified=day(27))
        g.add_file("/RESIMLER/plain-i.jpg", b"x", modified=day(21))
        g.add_file("/RESİMLER/dotted-i.jpg", b"x", modified=day(22))  # lower-cases to "resi̇mler"
        g.add_file("/kamera RULOSU/clip.mov", b"x", modified=day(23))
        g.add_file("/Work/work.jpg", b"x", modified=day(24))
        names = self.names(self.media())
        self.assertEqual(names[:3], ["clip.mov", "plain-i.jpg", "pic.png"])
        self.assertEqual(names[3:], [f"p{n:02d}.jpg" for n in range(25)])  # equal times: listing order
        self.assertEqual(sorted(listed_folders(g)), sorted(["/", "/PICTURES", "/RESIMLER", "/kamera RULOSU"]))

    def test_few_media_search_every_sub_folder(self):
        g = self.graph
        for n in range(3):
            g.add_file(f"/photo{n}.heic", b"x", modified=day(n + 1))
        g.add_file("/Documents/report.pdf", b"x")
        g.add_file("/Music/song.mp3", b"x")
        g.add_file("/Music/live.mkv", b"x", modified=day(9))
        self.assertEqual(self.names(self.media()), ["live.mkv", "photo2.heic", "photo1.heic", "photo0.heic"])
        self.assertEqual(listed_folders(g), ["/", "/Documents", "/Music"])

    def test_filters_and_folder_below_root(self):
        g = self.graph
        g.add_file("/a.jpg", b"x", modified=day(3))
        g.add_file("/b.mp4", b"x", modified=day(4))
        g.add_file("/Pictures/c.png", b"x", modified=day(5))
        g.add_file("/Pictures/d.webm", b"x", modified=day(6))
        g.add_file("/Pictures/Inner/e.jpg", b"x", modified=day(7))
        cases = [(("photo",), ["c.png", "a.jpg"]),
                 (("video",), ["d.webm", "b.mp4"]),
                 (("Photo",), ["d.webm", "c.png", "b.mp4", "a.jpg"]),
                 ((None,), ["d.webm", "c.png", "b.mp4", "a.jpg"]),  # not text: both kinds
                 ((), ["d.webm", "c.png", "b.mp4", "a.jpg"]),
                 (("all", "/Pictures"), ["d.webm", "c.png"]),
                 (("all", ""), ["b.mp4", "a.jpg"])]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.names(self.media(*args)), expected)
        g.clear()
        self.assertEqual(self.names(self.media(folder_path="/Pictures", media_filter="video")), ["d.webm"])
        self.assertEqual(listed_folders(g), ["/Pictures"])

    def test_failures(self):
        ok, message = self.run_in_thread(lambda: self.engine().list_media_items())
        self.assertEqual((ok, message), (False, NOT_SIGNED_IN))
        g = self.graph
        g.add_file("/a.jpg", b"x", modified=day(2))
        g.add_file("/Gone/b.jpg", b"x")
        g.add_file("/Photos/c.jpg", b"x", modified=day(1))
        g.fail_next("/v1.0/me/drive/root:/Gone:", 404)
        self.assertEqual(self.names(self.media()), ["a.jpg", "c.jpg"])
        g.fail_next("/v1.0/me/drive/root/children", 503)
        ok, message = self.media()
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Graph API Hatası (503)"), message)

    def test_unknown_times_last_and_equal_times_in_gathering_order(self):
        g = self.graph
        g.add_file("/z-undated.jpg", b"x", omit=["lastModifiedDateTime", "fileSystemInfo"])
        g.add_file("/b.jpg", b"x", modified=day(5))
        g.add_file("/a.jpg", b"x", modified=day(5))
        g.add_file("/Camera Roll/0.jpg", b"x", modified=day(5))
        g.add_file("/Camera Roll/new.jpg", b"x", modified=day(6))
        self.assertEqual(self.names(self.media()), ["new.jpg", "a.jpg", "b.jpg", "0.jpg", "z-undated.jpg"])


class Thumbnails(EngineCase):
    def setUp(self):
        super().setUp()
        clear_folder(skygate.THUMB_CACHE_DIR)
        self.addCleanup(clear_folder, skygate.THUMB_CACHE_DIR)
        self.e = self.signed_in_engine()

    def item(self, path):
        ok, items = self.run_in_thread(lambda: self.e.list_folder(os.path.dirname(path)))
        self.assertTrue(ok, items)
        return next(i for i in items if i.path == path)

    def fetch(self, item, *args, **kwargs):
        return self.run_in_thread(lambda: self.e.fetch_thumbnail_cached(item, *args, **kwargs))

    def thumb_requests(self):
        return [r for r in self.graph.requests if r.route_path.startswith(("/thumbnails/", "/download/"))]

    @staticmethod
    def cache_path(item_id, large):
        name = hashlib.sha1(f"{item_id}_{'L' if large else 'S'}".encode()).hexdigest()[:20] + ".jpg"
        return os.path.join(skygate.THUMB_CACHE_DIR, name)

    def test_fetched_once_then_served_from_cache(self):
        self.graph.add_file("/a.jpg", b"x", thumbnails={"large": b"L" * 101, "small": b"s" * 100})
        item = self.item("/a.jpg")
        large = self.fetch(item)
        self.assertEqual(large, self.cache_path(item.id, True))
        with open(large, "rb") as f:
            self.assertEqual(f.read(), b"L" * 101)
        self.assertEqual(self.fetch(item, large=True), large)
        self.assertEqual(len(self.thumb_requests()), 1)
        # 100 bytes are written and returned, but are not usable: every call fetches again.
        small = self.fetch(item, False)
        self.assertEqual(small, self.cache_path(item.id, False))
        self.assertEqual(os.path.getsize(small), 100)
        self.assertEqual(self.fetch(item, large=0), small)
        self.assertEqual(len(self.thumb_requests()), 3)
        for r in self.thumb_requests():
            self.assertIsNone(r.authorization)
            self.assertEqual(r.headers["User-Agent"], "Skorvin-Cloud/1.0")
        self.assertEqual([n for n in os.listdir(skygate.THUMB_CACHE_DIR) if n.endswith(".part")], [])

    def test_existing_cache_file_decides(self):
        self.graph.add_file("/a.jpg", b"x", thumbnails={"large": b"N" * 300})
        item = self.item("/a.jpg")
        path = self.cache_path(item.id, True)
        with open(path, "wb") as f:
            f.write(b"C" * 101)
        self.assertEqual(self.fetch(item), path)
        self.assertEqual(self.thumb_requests(), [])
        with open(path, "wb") as f:
            f.write(b"C" * 100)
        self.assertEqual(self.fetch(item), path)
        self.assertEqual(len(self.thumb_requests()), 1)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"N" * 300)

    def test_address_choice(self):
        g = self.graph
        g.add_file("/only-small.mov", b"x", thumbnails={"small": b"s" * 200})
        g.add_file("/only-large.png", b"x", thumbnails={"large": b"L" * 200})
        g.add_file("/clip.mp4", b"x")
        g.add_file("/bare.jpg", b"F" * 150)
        # The listing copies a lone small address into the large field; without that copy a
        # large request never falls back to the small address.
        only_small = self.item("/only-small.mov")
        self.assertEqual(only_small.thumb_large_url, only_small.thumb_small_url)
        self.assertIsNone(self.fetch(dataclasses.replace(only_small, thumb_large_url=""), True))
        self.assertIsNone(self.fetch(self.item("/clip.mp4")))
        self.assertEqual(self.thumb_requests(), [])
        item = self.item("/only-large.png")
        path = self.fetch(item, large=False)
        self.assertEqual(path, self.cache_path(item.id, False))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"L" * 200)
        # A photo without thumbnails: the full photo below 8 MiB, nothing at 8 MiB.
        bare = self.item("/bare.jpg")
        self.assertIsNone(self.fetch(dataclasses.replace(bare, size=8388608)))
        self.assertEqual(len(self.thumb_requests()), 1)
        path = self.fetch(dataclasses.replace(bare, size=8388607))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"F" * 150)
        self.assertTrue(self.thumb_requests()[-1].route_path.startswith("/download/"))

    def test_failed_fetch_keeps_the_old_file(self):
        self.graph.add_file("/a.jpg", b"x", thumbnails={"large": b"L" * 200})
        item = self.item("/a.jpg")
        path = self.cache_path(item.id, True)
        with open(path, "wb") as f:
            f.write(b"old")
        self.graph.fail_next("/thumbnails/", 500)
        self.assertIsNone(self.fetch(item))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.graph.drop_mid_body("/thumbnails/", 50)
        self.assertIsNone(self.fetch(item))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(self.fetch(item), path)
        # Nothing listening, and an address that is not http or https.
        for address in ("http://127.0.0.1:9/x", "file:///etc/hostname"):
            with self.subTest(address=address):
                self.assertIsNone(self.fetch(dataclasses.replace(item, id="other", thumb_large_url=address)))

    def test_replies_are_streamed_and_bounded(self):
        # A thumbnail (or the full photo in place of a small one) larger than 16 MiB is refused,
        # announced or not, without holding it in memory or leaving anything in the cache.
        from tests.support.fakes.base import Response
        from tests.support.fakes.graph import PatternContent
        huge = PatternContent(600 * 1024 * 1024)
        limit = 16 * 1024 * 1024
        self.graph.add_file("/t.jpg", b"x", thumbnails={"large": b"L" * 200})
        self.graph.add_file("/p.jpg", content=huge)
        self.graph.set_download("/p.jpg", "close")
        thumb = self.item("/t.jpg")
        photo = dataclasses.replace(self.item("/p.jpg"), size=4096)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        cases = [(thumb, Response(200, huge, chunked=True)), (thumb, Response(200, PatternContent(limit + 1))),
                 (photo, None)]
        for item, reply in cases:
            with self.subTest(item=item.name, reply=reply and reply.chunked):
                if reply is not None:
                    self.graph.script("/thumbnails/", reply, times=1)
                self.assertIsNone(self.fetch(item, large=False))
                self.assertFalse(os.path.exists(self.cache_path(item.id, False)))
                self.assertEqual([n for n in os.listdir(skygate.THUMB_CACHE_DIR) if n.endswith(".part")], [])
        self.assertLess(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before, 48 * 1024,
                        "a reply was held in memory")
        self.graph.script("/thumbnails/", Response(200, PatternContent(limit)), times=1)
        self.assertEqual(os.path.getsize(self.fetch(thumb)), limit)


    def test_records_with_odd_unused_fields(self):
        self.graph.add_file("/a.jpg", b"x", thumbnails={"large": b"L" * 200})
        item = self.item("/a.jpg")
        path = self.cache_path(item.id, True)
        for odd in ({"width": None}, {"size": 300.0}, {"name": None, "is_folder": "?", "modified_ts": "dün"}):
            with self.subTest(odd=odd):
                self.assertEqual(self.fetch(dataclasses.replace(item, **odd)), path)
        for field, value in (("thumb_large_url", None), ("size", "300"), ("size", 300.5), ("size", 2 ** 70)):
            with self.subTest(field=field, value=value):
                with self.assertRaises((TypeError, OverflowError)) as caught:
                    self.fetch(dataclasses.replace(item, **{field: value}))
                self.assertIn(f"CloudItem field '{field}'", str(caught.exception))


class OpenItem(EngineCase):
    """Players and the desktop opener are stubs on a PATH of their own; each records its
    name, arguments, session, process group and where its output goes."""

    def setUp(self):
        super().setUp()
        clear_folder(skygate.PREVIEW_CACHE_DIR)
        self.addCleanup(clear_folder, skygate.PREVIEW_CACHE_DIR)
        self.bin = temp_dir(self)
        self.log = os.path.join(self.bin, "runs.jsonl")
        saved = os.environ.get("PATH")
        self.addCleanup(lambda: os.environ.__setitem__("PATH", saved) if saved is not None
                        else os.environ.pop("PATH", None))
        os.environ["PATH"] = self.bin
        self.e = self.signed_in_engine()

    def stub(self, *names):
        recorder = textwrap.dedent("""
            import json, os, sys
            rec = {"name": sys.argv[1], "args": sys.argv[2:], "sid": os.getsid(0), "pgid": os.getpgrp(),
                   "stdout": os.readlink("/proc/self/fd/1"), "stderr": os.readlink("/proc/self/fd/2")}
            with open(os.environ["STUB_LOG"], "a") as f:
                f.write(json.dumps(rec) + "\\n")
        """)
        for name in names:
            stub_program(self.bin, name,
                         f'STUB_LOG={shlex.quote(self.log)} exec {shlex.quote(sys.executable)} -c {shlex.quote(recorder)} {name} "$@"\n')

    def runs(self, count=1):
        """The records of the first `count` runs, once they are all there."""
        def read():
            if not os.path.exists(self.log):
                return []
            with open(self.log) as f:
                return [json.loads(line) for line in f.read().splitlines(keepends=True) if line.endswith("\n")]
        wait_until(lambda: len(read()) >= count, timeout=20)
        return read()

    def item(self, path):
        ok, items = self.run_in_thread(lambda: self.e.list_folder(os.path.dirname(path)))
        self.assertTrue(ok, items)
        return next(i for i in items if i.path == path)

    def open(self, item):
        return self.run_in_thread(lambda: self.e.open_cloud_item_locally(item))

    def downloads(self):
        return [r for r in self.graph.requests if r.route_path.startswith("/download/")]

    def test_video_streams_to_first_player_found(self):
        self.stub("vlc", "totem")
        self.graph.add_file("/Tatil 1.mp4", b"v" * 10)
        item = self.item("/Tatil 1.mp4")
        self.assertEqual(self.open(item),
                         (True, "'Tatil 1.mp4' videosu vlc üzerinden doğrudan duzar akışı (stream) ile açıldı."))
        run = self.runs()[0]
        self.assertEqual((run["name"], run["args"]), ("vlc", [item.download_url]))
        self.assertNotEqual(run["sid"], os.getsid(0))
        self.assertNotEqual(run["pgid"], os.getpgrp())
        self.assertEqual((run["stdout"], run["stderr"]), ("/dev/null", "/dev/null"))
        self.assertEqual(os.listdir(skygate.PREVIEW_CACHE_DIR), [])
        self.assertEqual(self.downloads(), [])
        self.assertEqual(skygate.OneDriveEngine.load_transfer_history(), [])

    def test_video_address_from_metadata(self):
        self.stub("celluloid")
        self.graph.add_file("/a.mkv", b"v")
        item = dataclasses.replace(self.item("/a.mkv"), download_url="")
        ok, message = self.open(item)
        self.assertTrue(ok, message)
        self.assertEqual(self.runs()[0]["args"], [self.graph.download_url("/a.mkv")])

    def test_address_a_player_would_misread_is_refused(self):
        self.stub("mpv")
        self.graph.add_file("/a.mp4", b"v")
        item = self.item("/a.mp4")
        for address in ("--input-ipc-server=/tmp/x", "file:///etc/passwd", "/home/u/a.mp4"):
            with self.subTest(address=address):
                ok, message = self.open(dataclasses.replace(item, download_url=address))
                self.assertFalse(ok)
                self.assertEqual(message, "'a.mp4' için erişim bağlantısı güvenli değil: "
                                          "oynatıcıya yalnızca http veya https adresi verilir.")
        self.assertTrue(self.open(item)[0])
        time.sleep(0.2)  # a refused start, had there been one, came first
        self.assertEqual([r["args"] for r in self.runs()], [[item.download_url]])

    def test_no_player_copies_and_opens_in_viewer(self):
        self.stub("xdg-open")
        self.graph.add_file("/clip.mp4", b"V" * 64)
        item = self.item("/clip.mp4")
        self.assertEqual(self.open(item), (True, "'clip.mp4' sistem görüntüleyicisinde açıldı."))
        run = self.runs()[0]
        self.assertEqual(run["name"], "xdg-open")
        copy = run["args"][0]
        self.assertEqual(os.path.basename(copy), "clip.mp4")
        self.assertEqual(os.path.dirname(os.path.dirname(copy)), str(skygate.PREVIEW_CACHE_DIR))
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), b"V" * 64)
        h = skygate.OneDriveEngine.load_transfer_history()
        self.assertEqual([(x.direction, x.filename, x.status) for x in h], [("↓ İndirme", "clip.mp4", "Başarılı")])

    def test_current_copy_opens_without_transfer_other_size_downloads_again(self):
        self.stub("xdg-open")
        self.graph.add_file("/Belgeler/rapor.pdf", b"1" * 40)
        item = self.item("/Belgeler/rapor.pdf")
        self.assertTrue(self.open(item)[0])
        self.assertTrue(self.open(item)[0])
        self.assertEqual(len(self.downloads()), 1)
        self.assertEqual(len(skygate.OneDriveEngine.load_transfer_history()), 1)
        runs = self.runs(2)
        self.assertEqual(runs[0]["args"], runs[1]["args"])
        self.graph.add_file("/Belgeler/rapor.pdf", b"2" * 41, id=item.id)
        newer = self.item("/Belgeler/rapor.pdf")
        self.assertTrue(self.open(newer)[0])
        self.assertEqual(len(self.downloads()), 2)
        with open(runs[0]["args"][0], "rb") as f:
            self.assertEqual(f.read(), b"2" * 41)
        self.assertEqual(len(skygate.OneDriveEngine.load_transfer_history()), 2)

    def test_record_with_odd_unused_fields(self):
        self.stub("xdg-open")
        self.graph.add_file("/rapor.pdf", b"r" * 300)
        item = dataclasses.replace(self.item("/rapor.pdf"), width=None, size=300.0, modified_str=None)
        for _ in range(2):  # the second one finds the copy of the same size
            self.assertEqual(self.open(item), (True, "'rapor.pdf' sistem görüntüleyicisinde açıldı."))
        self.assertEqual(len(self.downloads()), 1)
        with self.assertRaises(TypeError) as caught:
            self.open(dataclasses.replace(item, name=None))
        self.assertIn("CloudItem field 'name'", str(caught.exception))

    def test_same_name_items_keep_their_own_copies(self):
        self.stub("xdg-open")
        self.graph.add_file("/A/photo.jpg", b"a" * 30)
        self.graph.add_file("/B/photo.jpg", b"b" * 30)  # same name, same size
        a, b = self.item("/A/photo.jpg"), self.item("/B/photo.jpg")
        self.assertTrue(self.open(a)[0])
        self.assertTrue(self.open(b)[0])
        self.assertEqual(len(self.downloads()), 2)
        self.assertTrue(self.open(a)[0])
        self.assertEqual(len(self.downloads()), 2)
        # The openers run side by side: their records may arrive in any order.
        paths = collections.Counter(r["args"][0] for r in self.runs(3))
        self.assertEqual(sorted(paths.values()), [1, 2])
        self.assertEqual({os.path.basename(p) for p in paths}, {"photo.jpg"})
        for path, count in paths.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), (b"a" if count == 2 else b"b") * 30)

    def test_no_address_even_with_a_current_copy(self):
        self.stub("xdg-open", "mpv")
        self.graph.add_file("/x.txt", b"abc")
        item = self.item("/x.txt")
        self.assertTrue(self.open(item)[0])
        for gone in (dataclasses.replace(item, download_url=""),
                     dataclasses.replace(item, download_url="", name="y.mp4", category="Video", id="nope")):
            with self.subTest(item=gone.name):
                self.graph.fail_next("/v1.0/me/drive/items/", 503)
                self.assertEqual(self.open(gone), (False, f"'{gone.name}' için erişim bağlantısı alınamadı."))
        self.assertEqual(len(self.runs()), 1)

    def test_failures_of_download_opener_and_name(self):
        self.graph.add_file("/a.txt", b"abc")
        item = self.item("/a.txt")
        # No opener installed: its failure comes back and the copy stays.
        ok, message = self.open(item)
        self.assertFalse(ok)
        copies = [os.path.join(d, n) for d, _, ns in os.walk(skygate.PREVIEW_CACHE_DIR) for n in ns]
        self.assertEqual([os.path.basename(c) for c in copies], ["a.txt"])
        self.assertEqual(message, f"'{copies[0]}' açılamadı: böyle bir dosya veya klasör yok: 'xdg-open'")
        # The download fails: its own message.
        self.stub("xdg-open")
        self.graph.set_download("/a.txt", "error", status=500)
        ok, message = self.open(dataclasses.replace(item, size=99))
        self.assertFalse(ok)
        self.assertTrue(message.startswith("İndirme hatası (a.txt): "), message)
        # A name that is not one path component: the download's refusal, nothing looked at.
        clear_folder(skygate.PREVIEW_CACHE_DIR)
        ok, message = self.open(dataclasses.replace(item, name=".."))
        self.assertFalse(ok)
        self.assertTrue(message.startswith("İndirme hatası (..): "), message)
        self.assertEqual(os.listdir(skygate.PREVIEW_CACHE_DIR), [])
