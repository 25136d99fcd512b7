"""Drive paths, drive-item parsing and the folder listing, against the fake Graph."""
import datetime
import gc
import os
import random
import time
import unittest
import weakref

import skygate
from tests.support.engine_case import EngineCase
from tests.support.fakes.base import Response
from tests.support.fakes.graph import FakeGraph

NOT_SIGNED_IN = "Oturum açılmamış. Lütfen 'Hesap & Bağlantı' sekmesinden Microsoft OneDrive hesabınızı bağlayın."


def interpreter_timestamp(text: str) -> float:
    """The date rule as the interpreter itself computes it."""
    if not text:
        return 0.0
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()
    except Exception:  # noqa: BLE001 - any failure leaves 0.0
        return 0.0


class EncodeRemotePath(unittest.TestCase):
    def test_static_through_class_and_instance(self):
        E = skygate.OneDriveEngine
        self.assertEqual(E._encode_remote_path("/Fotoğraflar/a b"), "/me/drive/root:/Foto%C4%9Fraflar/a%20b:")
        self.assertEqual(E()._encode_remote_path(remote_path="//"), "/me/drive/root")
        self.assertEqual(E._encode_remote_path("x:y#z?"), "/me/drive/root:/x%3Ay%23z%3F:")


class ParseDriveItem(unittest.TestCase):
    def setUp(self):
        self.e = skygate.OneDriveEngine()

    def test_record_and_defaults(self):
        item = self.e._parse_drive_item({"id": "A!1", "name": "Rapor.pdf", "size": 2048,
                                         "file": {"mimeType": "application/pdf"}}, "/Belgeler/")
        self.assertIsInstance(item, skygate.CloudItem)
        self.assertEqual(item, skygate.CloudItem(id="A!1", name="Rapor.pdf", path="/Belgeler/Rapor.pdf",
                                                 is_folder=False, size=2048, category="Belge",
                                                 mime_type="application/pdf"))
        self.assertEqual(self.e._parse_drive_item({"name": "x"}).path, "/x")
        self.assertEqual(self.e._parse_drive_item(item={"name": "x"}, parent_path="A").path, "A/x")
        self.assertEqual(self.e._parse_drive_item({"name": "x"}, "").path, "/x")

    def test_wrong_member_types_give_defaults(self):
        odd = {"id": None, "name": b"bytes", "size": "12", "lastModifiedDateTime": 5, "file": [],
               "thumbnails": [None], "image": "wide", "video": {"duration": 10 ** 30},
               "folder": {"childCount": 2.9}, 7: "non-text key", "webUrl": object(),
               "@microsoft.graph.downloadUrl": "\ud800"}
        item = self.e._parse_drive_item(odd, "/")
        self.assertEqual((item.id, item.name, item.size, item.modified_str, item.modified_ts), ("", "", 0, "", 0.0))
        self.assertEqual((item.web_url, item.download_url, item.duration_ms), ("", "", 0))
        self.assertTrue(item.is_folder)
        self.assertEqual(item.child_count, 2)
        with self.assertRaises(TypeError):
            self.e._parse_drive_item(["not", "a", "dict"])

    def test_dates_follow_the_interpreter(self):
        cases = ["2024-05-01T12:34:56Z", "2024-05-01T12:34:56.789Z", "2024-05-01T12:34:56.1234567Z",
                 "2024-05-01", "2024-05-01T12:34", "20240501T123456Z", "2024-W18-3T10:00Z", "2024-05-01ğ12:00",
                 "2024-05-01T24:00:00Z", "2024-02-30T00:00:00Z", "0001-01-01T00:00:00", "9999-12-31T23:59:59",
                 "2024-11-03T01:30:00", "2024-03-10T02:30:00", "2024-05-01T12:34:56+05:99", "bozuk tarih", ""]
        rng = random.Random(20240501)
        alphabet = "0123456789-T:.,+ZW ğ\x00"
        for _ in range(3000):
            base = rng.choice(["2024-05-01T12:34:56.789Z", "20240501T123456+0530", "2020-W53-7T23:59",
                               "2024-05-01 12:34:56,5-03:00"])
            chars = list(base)
            for _ in range(rng.randint(1, 3)):
                op = rng.randint(0, 2)
                pos = rng.randrange(len(chars) + 1)
                if op == 0 and chars:
                    del chars[min(pos, len(chars) - 1)]
                elif op == 1:
                    chars.insert(pos, rng.choice(alphabet))
                elif chars:
                    chars[min(pos, len(chars) - 1)] = rng.choice(alphabet)
            cases.append("".join(chars))
        old_tz = os.environ.get("TZ")
        try:
            for tz in ("UTC", "America/New_York", "Asia/Kolkata"):
                os.environ["TZ"] = tz
                time.tzset()
                for text in cases:
                    item = self.e._parse_drive_item({"name": "f", "lastModifiedDateTime": text})
                    self.assertEqual(item.modified_ts, interpreter_timestamp(text), f"{text!r} in {tz}")
                    self.assertEqual(item.modified_str, text[:16].replace("T", " "), repr(text))
        finally:
            if old_tz is None:
                os.environ.pop("TZ", None)
            else:
                os.environ["TZ"] = old_tz
            time.tzset()


class ListFolder(EngineCase):
    def listing(self, engine, path="/"):
        return self.run_in_thread(lambda: engine.list_folder(path))

    def test_records_from_the_fake(self):
        self.graph.add_file("/A/x.jpg", content=b"12345", modified="2024-05-01T12:34:56Z",
                            image={"width": 640, "height": 480}, thumbnails={"small": b"s", "large": b"L"})
        self.graph.add_folder("/A/B")
        self.graph.add_file("/A/B/c.txt")
        ok, items = self.listing(self.signed_in_engine(), "/A")
        self.assertTrue(ok, items)
        folder, photo = items
        self.assertEqual((folder.name, folder.path, folder.is_folder, folder.child_count, folder.category),
                         ("B", "/A/B", True, 1, "Klasör"))
        x = self.graph.item("/A/x.jpg")
        expected = skygate.CloudItem(
            id=x.id, name="x.jpg", path="/A/x.jpg", is_folder=False, size=5, modified_str="2024-05-01 12:34",
            modified_ts=1714566896.0, category="Fotoğraf", mime_type="image/jpeg",
            download_url=self.graph.download_url(x), web_url=f"{self.graph.url}/web/{x.id}",
            thumb_small_url=self.graph.thumbnail_url(x, "small"), thumb_large_url=self.graph.thumbnail_url(x, "large"),
            width=640, height=480)
        self.assertEqual(photo, expected)
        # Made without the constructor, a listed record holds its fields as a constructed one does.
        self.assertEqual(list(vars(photo).items()), list(vars(expected).items()))
        self.assertEqual(repr(photo), repr(expected))
        first = self.graph.graph_requests()[0]
        self.assertEqual(first.method, "GET")
        self.assertEqual(first.path, "/v1.0/me/drive/root:/A:/children?$top=500&$expand=thumbnails")
        self.assertEqual(first.authorization, "Bearer at-1")

    def test_listed_records_and_the_cycle_collector(self):
        # A record of texts and numbers can be in no cycle and is left out of the collector's
        # walks; given an object that may refer back to it, it is watched again, so a cycle
        # through it is still freed.
        self.graph.add_file("/A/x.txt")
        self.graph.add_file("/A/y.txt")
        ok, items = self.listing(self.signed_in_engine(), "/A")
        self.assertTrue(ok, items)
        x, y = items
        self.assertEqual([gc.is_tracked(r) for r in items], [False, False])
        x.size = 7
        x.name = "z.txt"
        self.assertFalse(gc.is_tracked(x))
        self.assertEqual((x.size, x.name), (7, "z.txt"))
        x.note = [x]
        self.assertTrue(gc.is_tracked(x))
        gone = weakref.ref(x)
        del x, items
        gc.collect()
        self.assertIsNone(gone())
        with self.assertRaises(TypeError):
            type(y).__setattr__(y, "size")
        self.assertEqual(y.name, "y.txt")

    def test_three_pages_follow_the_next_links_exactly(self):
        for n in range(7):
            self.graph.add_file(f"/P/f{n}.txt")
        self.graph.page_size = 3
        links = []

        def record(link, req):
            if link:
                links.append(link)
            return link
        self.graph.next_link_rewrite = record
        ok, items = self.listing(self.signed_in_engine(), "/P")
        self.assertTrue(ok, items)
        self.assertEqual([i.name for i in items], [f"f{n}.txt" for n in range(7)])
        reqs = self.graph.graph_requests()
        self.assertEqual(len(reqs), 3)
        self.assertEqual([self.graph.url + r.path for r in reqs[1:]], links)

    def test_root_forms_and_record_paths(self):
        self.graph.add_file("/r.txt")
        self.graph.add_file("/D/d.txt")
        e = self.signed_in_engine()
        for path, expected in (("/", "/r.txt"), ("", "/r.txt"), ("/D/", "/D/d.txt"), ("D", "D/d.txt"),
                               ("/D", "/D/d.txt")):
            with self.subTest(path=path):
                ok, items = self.listing(e, path)
                self.assertTrue(ok, items)
                self.assertEqual([i.path for i in items if not i.is_folder], [expected])
        self.assertEqual(self.graph.graph_requests()[0].path, "/v1.0/me/drive/root/children?$top=500&$expand=thumbnails")

    def test_sort_order(self):
        # Names that differ only in case cannot live in one real folder; a scripted page has them.
        names = [("zeta", False), ("Şule", False), ("zz", True), ("Alpha", False), ("alpha", False),
                 ("ALPHA", False), ("çay", False), ("Aa", True), ("İnce", False), ("beta", False)]
        page = {"value": [dict({"id": str(n), "name": name}, **({"folder": {}} if folder else {}))
                          for n, (name, folder) in enumerate(names)]}
        self.graph.script("/v1.0/me/drive/root:/S:/children", Response(200, page))
        ok, items = self.listing(self.signed_in_engine(), "/S")
        self.assertTrue(ok, items)
        self.assertEqual([i.name for i in items],
                         ["Aa", "zz", "Alpha", "alpha", "ALPHA", "beta", "İnce", "zeta", "çay", "Şule"])
        self.assertEqual([i.id for i in items if i.name.lower() == "alpha"], ["3", "4", "5"])

    def test_repeated_values_are_one_object_and_never_mixed_up(self):
        # Media types and picture sizes repeat across a listing and are made once each; many
        # distinct ones (more than are remembered at a time) must still come out as they were.
        types = [f"type/t{n}" for n in range(40)]
        widths = [300 + 17 * n for n in range(40)]
        page = {"value": [{"id": str(n), "name": f"n{n:03}.bin", "file": {"mimeType": types[(n * 7) % 40]},
                           "image": {"width": widths[(n * 3) % 40], "height": 1000 + n % 5}}
                          for n in range(400)]}
        self.graph.script("/v1.0/me/drive/root:/M:/children", Response(200, page))
        ok, items = self.listing(self.signed_in_engine(), "/M")
        self.assertTrue(ok, items)
        self.assertEqual([(i.mime_type, i.width, i.height) for i in items],
                         [(types[(n * 7) % 40], widths[(n * 3) % 40], 1000 + n % 5) for n in range(400)])
        for field in ("mime_type", "width", "height", "category"):
            with self.subTest(field=field):
                seen = {}
                for i in items:
                    value = getattr(i, field)
                    self.assertIs(seen.setdefault(value, value), value)

    def test_empty_folder_and_empty_reply(self):
        self.graph.add_folder("/E")
        e = self.signed_in_engine()
        self.assertEqual(self.listing(e, "/E"), (True, []))
        self.assertEqual(len(self.graph.graph_requests()), 1)
        self.graph.script("/v1.0/me/drive/root:/E:", Response(204, b""))
        self.assertEqual(self.listing(e, "/E"), (True, []))

    def test_failures(self):
        for n in range(4):
            self.graph.add_file(f"/F/{n}.txt")
        self.graph.page_size = 2
        e = self.signed_in_engine()
        self.graph.fail_next(lambda r: "$skiptoken" in r.path, 503)
        self.assertEqual(self.listing(e, "/F"), (False, "Graph API Hatası (503): Service unavailable"))
        self.assertEqual(self.listing(e, "/nope"),
                         (False, "Graph API Hatası (404): The resource could not be found."))
        e.logout()
        self.graph.requests.clear()
        self.assertEqual(self.listing(e, "/F"), (False, NOT_SIGNED_IN))
        self.assertEqual(len(self.graph.requests), 0)

    def test_next_link_to_another_origin_is_not_followed(self):
        for n in range(3):
            self.graph.add_file(f"/F/{n}.txt")
        self.graph.page_size = 2
        other = FakeGraph().start()
        self.addCleanup(other.stop)
        self.graph.next_links_to(other.url)
        ok, message = self.listing(self.signed_in_engine(), "/F")
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Graph API Hatası: sonraki sayfa adresi"), message)
        self.assertIn(other.url, message)
        self.assertEqual(len(other.requests), 0)
        self.assertEqual(len(self.graph.requests), 1)

    def test_a_page_named_again_ends_the_listing(self):
        for n in range(5):
            self.graph.add_file(f"/F/{n}.txt")
        self.graph.page_size = 1
        e = self.signed_in_engine()
        self.graph.loop_next_link()
        ok, message = self.listing(e, "/F")
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Graph API Hatası: sonraki sayfa adresi"), message)
        self.assertEqual(len(self.graph.requests), 1)

        self.graph.requests.clear()
        self.graph.next_link_rewrite = lambda link, req: link.replace("$skiptoken=3", "$skiptoken=1") if link else link
        ok, message = self.listing(e, "/F")
        self.assertFalse(ok)
        self.assertEqual(len(self.graph.requests), 3)

    def test_pages_are_those_the_pages_name(self):
        # The next page is fetched while a page is read, on a quick look at the page's text.
        # Where that look finds nothing, or another address than the page gives (a member
        # given twice, an address after the items, a page only the full decoder reads), the
        # listing still follows exactly the pages the pages name.
        g = self.graph.url + "/v1.0"
        pages = {
            "/v1.0/me/drive/root:/L:/children":
                f'{{"@odata.nextLink": "{g}/wrong", "value": [{{"name": "a"}}], "@odata.nextLink": "{g}/p2", "x": 1}}',
            "/v1.0/p2": f'{{"value": [{{"name": "b"}}], "@odata.nextLink": "/p3", "x": []}}',
            "/v1.0/p3": f'{{"value": [{{"name": "c"}}], "@odata.nextLink": "{g}/p4"}}',
            "/v1.0/p4": '{"value": [{"n\\u0061me": "d"}], "@odata.nextLink": null}',
            "/v1.0/wrong": '{"value": [{"name": "never"}]}',
        }
        for path, text in pages.items():
            self.graph.script(path, Response(200, text.encode(), content_type="application/json"))
        ok, items = self.listing(self.signed_in_engine(), "/L")
        self.assertTrue(ok, items)
        self.assertEqual([i.name for i in items], ["a", "b", "c", "d"])
        paths = [r.path for r in self.graph.graph_requests()]
        for path in ("/v1.0/p2", "/v1.0/p3", "/v1.0/p4"):
            self.assertEqual(paths.count(path), 1, paths)

        # A page the decoder refuses ends the listing with its error, whatever it names.
        self.graph.script("/v1.0/me/drive/root:/M:/children",
                          Response(200, f'{{"@odata.nextLink": "{g}/p2", "value": [1,]}}'.encode()))
        ok, message = self.listing(self.signed_in_engine(), "/M")
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Ağ Bağlantı Hatası: "), message)


if __name__ == "__main__":
    unittest.main()
