"""The adapter through which the crosslink core calls the engine object it was handed: the
argument forms, the GIL, threads, errors and items handed back unchanged. crosslink_probe
calls it as the core does, with the GIL released, on the caller's thread or a native one."""
import os
import threading
import unittest

import crosslink
from crosslink_probe import ProfileSpec, Probe
from tests.support.engine_case import EngineCase
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import run_fresh, temp_dir


class WithFake(unittest.TestCase):
    def setUp(self):
        self.eng = FakeEngine()
        self.probe = Probe(self.eng)

    def test_operations_and_argument_forms(self):
        tmp = temp_dir(self)
        local = os.path.join(tmp, "ç.txt")
        with open(local, "wb") as f:
            f.write(b"abc")
        self.eng.add_file("/Belgeler/ğ.txt", b"xyz")
        for native in (False, True):
            with self.subTest(native=native):
                self.eng.calls.clear()
                self.assertTrue(self.probe.is_authenticated(native=native))
                self.assertEqual(self.probe.list_folder("Belgeler", native=native),
                                 (True, True, [("ğ.txt", False, 3, "3 B")], ""))
                self.assertEqual(self.probe.upload_file(local, "/Yedek", native=native), (True, "'ç.txt' yüklendi."))
                self.probe.ensure_remote_folder_recursive("/A/B", native=native)
                self.probe.append_transfer_record("⇄ Yedekleme", "x", "1 B", "Başarılı", "d", native=native)
                seen = []
                ok = self.probe.run_backup_profile(
                    ProfileSpec("live_mount_sync", "OneDrive Yerel Klasör Bağlama", tmp, "/Canlı", "two_way"),
                    progress_cb=lambda p, m: seen.append((p, m)), native=native)
                self.assertEqual(ok, (True, "Yedekleme tamamlandı."))
                self.assertEqual(seen, [(100, "Yedekleme işlemi tamamlandı.")])

                calls = [(c.op, c.args, c.kwargs) for c in self.eng.calls]
                profile = calls[-1][1][0]
                self.assertEqual(calls[:-1], [
                    ("is_authenticated", (), {}),
                    ("list_folder", ("Belgeler",), {}),
                    ("upload_file", (local, "/Yedek"), {}),  # local paths as text
                    ("_ensure_remote_folder_recursive", ("/A/B",), {}),
                    ("_append_transfer_record", ("⇄ Yedekleme", "x", "1 B", "Başarılı", "d"), {}),
                ])
                self.assertEqual(calls[-1][0], "run_backup_profile")
                self.assertEqual(list(calls[-1][2]), ["progress_cb"])
                self.assertIs(type(profile), crosslink.BackupProfile)
                self.assertEqual(profile, crosslink.BackupProfile(
                    id="live_mount_sync", name="OneDrive Yerel Klasör Bağlama", local_dir=tmp,
                    remote_dir="/Canlı", direction="two_way", only_media=False))
                self.assertEqual(self.eng.files["/Yedek/ç.txt"], b"abc")
                threads = {c.thread_id for c in self.eng.calls}
                if native:
                    self.assertNotIn(threading.get_ident(), threads)
                else:
                    self.assertEqual(threads, {threading.get_ident()})

    def test_listed_items_go_back_to_download_unchanged(self):
        self.eng.add_file("/a.bin", b"12345")
        dest = temp_dir(self)
        for native in (False, True):
            with self.subTest(native=native):
                self.assertEqual(self.probe.download_listed("/", "a.bin", dest, native=native)[0], True)
                listed = self.eng.calls_of("list_folder")
                ok, items = self.eng.list_folder("/")
                handed = self.eng.calls_of("download_item")[-1].args[0]
                self.assertEqual(handed, items[0])
                self.assertEqual(type(handed).__name__, "FakeItem")
                with open(os.path.join(dest, "a.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"12345")
                self.assertTrue(listed)

    def test_the_very_item_object_is_handed_back(self):
        marker = object()

        class Item:
            name, is_folder, size, size_human = "m", False, 1, "1 B"
            tag = marker

        got = []
        eng = FakeEngine()
        eng.list_folder = lambda path: (True, [Item()])
        eng.download_item = lambda item, dest: got.append(item) or (True, "ok")
        Probe(eng).download_listed("/", "m", temp_dir(self))
        self.assertIs(got[0].tag, marker)
        self.assertIsInstance(got[0], Item)

    def test_replies_the_core_reads(self):
        cases = (
            ((False, "Klasör bulunamadı: /x"), (False, False, [], "Klasör bulunamadı: /x")),
            ((True, None), (True, False, [], "")),
            ([True, []], (True, True, [], "")),
            ((0, ("not", "a list")), (False, False, [], "")),
        )
        for reply, seen in cases:
            with self.subTest(reply=reply):
                self.eng.fail("list_folder", reply)
                self.assertEqual(self.probe.list_folder("/"), seen)
        self.eng.fail("upload_file", (1, 2))
        self.assertEqual(self.probe.upload_file("/x", "/"), (True, ""))

    def test_engine_errors_come_back_as_the_original_exception(self):
        for native in (False, True):
            for op, call in (
                ("list_folder", lambda: self.probe.list_folder("/", native=native)),
                ("upload_file", lambda: self.probe.upload_file("/nope", "/", native=native)),
                ("_ensure_remote_folder_recursive",
                 lambda: self.probe.ensure_remote_folder_recursive("/a", native=native)),
                ("run_backup_profile",
                 lambda: self.probe.run_backup_profile(ProfileSpec("i", "n", "/", "/", "two_way"), native=native)),
            ):
                with self.subTest(op=op, native=native):
                    error = PermissionError(13, "izin yok", "/x")
                    self.eng.fail(op, error)
                    with self.assertRaises(PermissionError) as cm:
                        call()
                    self.assertIs(cm.exception, error)

    def test_a_raising_progress_callable_reaches_the_caller(self):
        class Stop(Exception):
            pass

        def cb(p, m):
            raise Stop("dur")

        with self.assertRaises(Stop):
            self.probe.run_backup_profile(ProfileSpec("i", "n", "/", "/", "two_way"), progress_cb=cb, native=True)

    def test_replies_of_the_wrong_shape_are_type_errors(self):
        for reply in (None, True, (True,), (True, "a", "b"), "ok"):
            with self.subTest(reply=reply):
                self.eng.fail("upload_file", reply if reply is not None else (None,))
                with self.assertRaises(TypeError):
                    self.probe.upload_file("/x", "/")
        bad = FakeEngine()
        bad.list_folder = lambda path: (True, [object()])
        with self.assertRaises(AttributeError):
            Probe(bad).list_folder("/")
        with self.assertRaises(AttributeError):
            Probe(object()).is_authenticated(native=True)

    def test_other_threads_run_while_an_engine_call_waits(self):
        # The engine call blocks until this thread, which needs the GIL, releases it.
        self.eng.block("list_folder")
        result = {}
        t = threading.Thread(target=lambda: result.setdefault("r", self.probe.list_folder("/", native=True)),
                             daemon=True)
        t.start()
        self.assertTrue(self.eng.entered.wait(10))
        self.eng.unblock("list_folder")
        t.join(30)
        self.assertFalse(t.is_alive())
        self.assertEqual(result["r"][0], True)


class WithSkygate(EngineCase):
    """End to end: the real OneDrive engine over the fake Graph."""

    def test_list_download_upload_through_the_real_engine(self):
        eng = self.signed_in_engine()
        self.graph.add_file("/Belgeler/rapor ğ.txt", b"rapor")
        probe = Probe(eng)
        dest = temp_dir(self)
        for native in (False, True):
            with self.subTest(native=native):
                self.assertTrue(probe.is_authenticated(native=native))
                ok, listed, items, _ = probe.list_folder("Belgeler", native=native)
                self.assertEqual((ok, listed, items), (True, True, [("rapor ğ.txt", False, 5, "5 B")]))
                self.assertTrue(probe.download_listed("/Belgeler", "rapor ğ.txt", dest, native=native)[0])
                with open(os.path.join(dest, "rapor ğ.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"rapor")
        local = os.path.join(dest, "yeni.txt")
        with open(local, "wb") as f:
            f.write(b"yeni")
        probe.ensure_remote_folder_recursive("/Yedek/Alt", native=True)
        self.assertTrue(probe.upload_file(local, "/Yedek/Alt", native=True)[0])
        ok, items = eng.list_folder("/Yedek/Alt")
        self.assertEqual([(i.name, i.size) for i in items], [("yeni.txt", 4)])
        probe.append_transfer_record("⇄ Yedekleme", "x", "1 B", "Başarılı", "ayrıntı", native=True)
        self.assertEqual(eng.load_transfer_history()[0].detail, "ayrıntı")

    def test_engine_failures_come_back_as_pairs(self):
        eng = self.engine()  # nobody signed in
        self.assertEqual(Probe(eng).is_authenticated(), False)
        ok, listed, _, message = Probe(eng).list_folder("/")
        self.assertFalse(ok)
        self.assertTrue(message)


SHUTDOWN = """
import sys, threading
import crosslink
from crosslink_probe import Probe
from tests.support.fakes.graph import FakeGraph
g = FakeGraph(valid_tokens=("at-1",)).start()
crosslink_engine_module = sys.modules["skygate"]
crosslink_engine_module.GRAPH_BASE_URL = g.base_url
e = crosslink.OneDriveEngine()
e._save_tokens({"access_token": "at-1"})
g.stall("/v1.0/me/drive/root/children", 3, then_answer=True)
started = threading.Event()
def target():
    started.set()
    Probe(e).list_folder("/", native=sys.argv[1] == "native")
threading.Thread(target=target, daemon=True).start()
started.wait(30)
print("bye", flush=True)
"""


class Shutdown(unittest.TestCase):
    def test_exit_while_daemon_threads_are_inside_engine_calls(self):
        for mode in ("native", "python"):
            with self.subTest(mode=mode):
                r = run_fresh(SHUTDOWN, home=temp_dir(self), args=[mode], timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                self.assertEqual(r.stdout.strip(), "bye")


if __name__ == "__main__":
    unittest.main()
