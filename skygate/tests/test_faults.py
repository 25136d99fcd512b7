"""Servers that go silent or hang up at each stage of a download, an upload session and a
listing: the call fails with a clear message, the earlier file stays whole, no temporary
file is left, the stores keep what they held and the engine serves the next call.

A stall here is a silence followed by a hang-up (the engine's own waits are far longer than
a test may take; the client's time-out is covered by the HTTP client's unit tests). Every
fault lasts until it is cleared: the HTTP client sends a request once more on a fresh
connection when a reused one closes before any byte of the reply (an idle connection the
server closed), so a fault met only once may pass unseen."""
import os
import pathlib
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.fakes.base import PIECE
from tests.support.harness import temp_dir

MIB = 1024 * 1024
PAUSE = 0.2


def lasting(fault, *args, **kwargs):
    """A fault of the fakes that stays until cleared: `arrange(fake)`."""
    return lambda fake: getattr(fake, fault)(*args, times=None, **kwargs)


def config_files(skip=()):
    """The files in the configuration folder but the lock files of the stores, name -> bytes."""
    out = {}
    for name in sorted(os.listdir(skygate.CONFIG_DIR)):
        path = os.path.join(skygate.CONFIG_DIR, name)
        if os.path.isfile(path) and name not in skip and not name.endswith(".lock"):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class FaultCase(EngineCase):
    def setUp(self):
        super().setUp()
        self.e = self.signed_in_engine()
        self.e.save_settings({"theme": "koyu"})

    def stores(self):
        return config_files(skip={"transfer_history.json"})

    def history_top(self):
        return skygate.OneDriveEngine.load_transfer_history()[0]


class DownloadFaults(FaultCase):
    STAGES = [
        ("silence, then hang-up before the head", lasting("stall", "/download/", PAUSE)),
        ("hang-up before the head", lasting("stall", "/download/", 0)),
        ("silence, then hang-up inside the head", lasting("drop_mid_headers", "/download/", pause=PAUSE)),
        ("hang-up inside the head", lasting("drop_mid_headers", "/download/")),
        ("silence, then hang-up inside the body", lasting("drop_mid_body", "/download/", PIECE + 100, pause=PAUSE)),
        ("hang-up at a piece boundary", lasting("drop_mid_body", "/download/", PIECE)),
        ("hang-up after the first byte", lasting("drop_mid_body", "/download/", 1)),
    ]

    def test_every_stage_keeps_the_earlier_file(self):
        content = bytes(i % 253 for i in range(2 * PIECE + 7))
        self.graph.add_file("/d.bin", content=content)
        ok, items = self.e.list_folder("/")
        item = [i for i in items if i.name == "d.bin"][0]
        dest = temp_dir(self)
        old = pathlib.Path(dest, "d.bin")
        for stage, arrange in self.STAGES:
            with self.subTest(stage=stage):
                old.write_bytes(b"previous")
                before = self.stores()
                arrange(self.graph)
                ok, message = self.run_in_thread(lambda: self.e.download_item(item, dest, lambda p, m: None))
                self.graph.clear_faults()
                self.assertFalse(ok)
                prefix = "İndirme hatası (d.bin): "
                self.assertTrue(message.startswith(prefix) and len(message) > len(prefix), message)
                self.assertNotIn("token=", message)
                self.assertEqual(old.read_bytes(), b"previous")
                self.assertEqual(os.listdir(dest), ["d.bin"])
                self.assertEqual(self.stores(), before)
                top = self.history_top()
                self.assertEqual((top.status, top.detail), ("Hata", message[len(prefix):]))
                # The next download over the same engine succeeds.
                self.assertTrue(self.e.download_item(item, dest)[0])
                self.assertEqual(old.read_bytes(), content)
        self.assertEqual(self.graph.errors, [])

    def test_address_lookup_fails_cleanly(self):
        self.graph.add_file("/m.bin", content=b"meta")
        ok, items = self.e.list_folder("/")
        item = [i for i in items if i.name == "m.bin"][0]
        item.download_url = ""
        dest = temp_dir(self)
        pathlib.Path(dest, "m.bin").write_bytes(b"previous")
        for arrange in (lasting("stall", "/v1.0/me/drive/items/", PAUSE),
                        lasting("drop_mid_body", "/v1.0/me/drive/items/", 5)):
            before = config_files()
            arrange(self.graph)
            ok, message = self.run_in_thread(lambda: self.e.download_item(item, dest))
            self.assertFalse(ok)
            self.assertTrue(message.startswith("Ağ Bağlantı Hatası: "), message)
            self.assertEqual(pathlib.Path(dest, "m.bin").read_bytes(), b"previous")
            self.assertEqual(os.listdir(dest), ["m.bin"])
            self.assertEqual(config_files(), before)


def _put(r):
    return r.method == "PUT" and r.path.startswith("/upload/")


SIZE = 6 * MIB   # two chunks: 5 MiB and 1 MiB


def _first_chunk(r):
    return _put(r) and r.headers.get("Content-Range", "").startswith("bytes 0-")


def _last_chunk(r):
    return _put(r) and r.headers.get("Content-Range", "").endswith(f"-{SIZE - 1}/{SIZE}")


def _create(r):
    return r.method == "POST" and r.path.endswith(":/createUploadSession")


class UploadSessionFaults(FaultCase):
    # (stage, arrange, the item may exist on the server afterwards)
    STAGES = [
        ("create: silence, then hang-up", lasting("stall", _create, PAUSE), False),
        ("create: hang-up inside the head", lasting("drop_mid_headers", _create), False),
        ("create: hang-up inside the reply", lasting("drop_mid_body", _create, 20), False),
        ("first chunk: hang-up while it is sent", lasting("drop_mid_request", _first_chunk, MIB), False),
        ("first chunk: silence, then hang-up", lasting("stall", _first_chunk, PAUSE), False),
        ("first chunk: hang-up inside the reply head", lasting("drop_mid_headers", _first_chunk), False),
        ("last chunk: hang-up while it is sent", lasting("drop_mid_request", _last_chunk, 64 * 1024), False),
        ("last chunk: silence, then hang-up", lasting("stall", _last_chunk, PAUSE), False),
        ("last chunk: hang-up inside the reply head", lasting("drop_mid_headers", _last_chunk, pause=PAUSE), True),
        ("last chunk: hang-up inside the reply", lasting("drop_mid_body", _last_chunk, 10), True),
    ]

    def test_every_stage_fails_clearly_and_keeps_the_local_file(self):
        local = pathlib.Path(temp_dir(self), "big.bin")
        data = bytes(i % 251 for i in range(SIZE))
        local.write_bytes(data)
        for stage, arrange, may_exist in self.STAGES:
            with self.subTest(stage=stage):
                before = self.stores()
                history_before = len(skygate.OneDriveEngine.load_transfer_history())
                arrange(self.graph)
                ok, message = self.run_in_thread(lambda: self.e.upload_path(str(local), "/Up", lambda p, m: None),
                                                 timeout=60)
                self.graph.clear_faults()
                self.assertFalse(ok)
                if stage.startswith("create"):
                    self.assertTrue(message.startswith("Yükleme oturumu başlatılamadı: Ağ Bağlantı Hatası: "), message)
                    self.assertEqual(len(skygate.OneDriveEngine.load_transfer_history()), history_before)
                else:
                    prefix = "Parçalı yükleme hatası (big.bin): "
                    self.assertTrue(message.startswith(prefix) and len(message) > len(prefix), message)
                    self.assertNotIn("token=", message)
                    top = self.history_top()
                    self.assertEqual((top.filename, top.status, top.detail), ("big.bin", "Hata", message[len(prefix):]))
                if not may_exist:
                    self.assertIsNone(self.graph.find("/Up/big.bin"))
                self.assertEqual(local.read_bytes(), data)
                self.assertEqual(self.stores(), before)
                # The next upload over the same engine succeeds.
                self.assertTrue(self.run_in_thread(lambda: self.e.upload_path(str(local), "/Up"), timeout=60)[0])
                self.assertEqual(self.graph.item("/Up/big.bin").content.read_all(), data)
                self.graph.root.child("Up").children.clear()
        self.assertEqual(self.graph.errors, [])


def _first_page(r):
    return "/children" in r.path and "skiptoken" not in r.path


def _later_page(r):
    return "/children" in r.path and "skiptoken=4" in r.path


class ListingFaults(FaultCase):
    STAGES = [
        ("first page: silence, then hang-up", lasting("stall", _first_page, PAUSE)),
        ("first page: hang-up inside the head", lasting("drop_mid_headers", _first_page)),
        ("first page: hang-up inside the body", lasting("drop_mid_body", _first_page, 30, pause=PAUSE)),
        ("later page: silence, then hang-up", lasting("stall", _later_page, PAUSE)),
        ("later page: hang-up inside the head", lasting("drop_mid_headers", _later_page, pause=PAUSE)),
        ("later page: hang-up inside the body", lasting("drop_mid_body", _later_page, 30)),
    ]

    def test_every_stage_fails_clearly(self):
        for n in range(5):
            self.graph.add_file(f"/L/f{n}.txt", content=b"x")
        self.graph.page_size = 2
        for stage, arrange in self.STAGES:
            with self.subTest(stage=stage):
                before = config_files()
                arrange(self.graph)
                ok, message = self.run_in_thread(lambda: self.e.list_folder("/L"))
                self.graph.clear_faults()
                self.assertFalse(ok)
                self.assertTrue(message.startswith("Ağ Bağlantı Hatası: "), message)
                self.assertEqual(config_files(), before)
                ok, items = self.e.list_folder("/L")
                self.assertTrue(ok, items)
                self.assertEqual(len(items), 5)
        self.assertEqual(self.graph.errors, [])


if __name__ == "__main__":
    unittest.main()
