"""Cancellation: operations called in a Cancellation's scope stop once it is cancelled, from
any thread and whatever the server does (drips a body, reads an upload slowly, says
nothing), remove their temporary files and keep the user's earlier files."""
import contextvars
import os
import pathlib
import unittest

import skygate
from tests.support.engine_case import EngineCase, cancel_when, wait_until
from tests.support.fakes.graph import PatternContent
from tests.support.harness import temp_dir

CANCELLED = "İptal edildi."
# A stop must end the call this soon, well within every wait of the engine (25 s and more).
PROMPT = 1.0


class TheClassAndItsScope(unittest.TestCase):
    def test_cancel_and_cancelled(self):
        c = skygate.Cancellation()
        self.assertFalse(c.cancelled)
        c.cancel()
        c.cancel()  # twice is harmless
        self.assertTrue(c.cancelled)
        self.assertIs(type(c), skygate.Cancellation)
        self.assertEqual(skygate.Cancellation.__module__, "skygate")

    def test_scope_is_the_contexts_and_nests(self):
        outer, inner = skygate.Cancellation(), skygate.Cancellation()
        with outer.scope() as entered:
            self.assertIs(entered, outer)
            with inner.scope():
                pass
            # After the inner block the outer one is the current one again: an operation run
            # here stops with `outer` (shown by an engine test below); the scope object itself
            # cannot be entered twice.
            scope = inner.scope()
            with scope:
                with self.assertRaises(ValueError):
                    scope.__enter__()
        with self.assertRaises(ValueError):
            scope.__exit__(None, None, None)

    def test_a_scope_left_on_another_context_is_refused(self):
        c = skygate.Cancellation()
        scope = c.scope()
        contextvars.copy_context().run(scope.__enter__)
        with self.assertRaises(ValueError):
            scope.__exit__(None, None, None)


class StoppedOperations(EngineCase):
    def run_cancelled(self, call, when, cancellation=None):
        return cancel_when(call, when, self, cancellation)

    def test_download_stopped_while_the_body_drips_in(self):
        engine, dest = self.signed_in_engine(), temp_dir(self)
        self.graph.add_file("/uzun.bin", PatternContent(8 * 1024 * 1024))
        self.graph.slow_link(160_000, "/download/")
        item = next(i for i in engine.list_folder("/")[1] if i.name == "uzun.bin")
        target = pathlib.Path(dest, "uzun.bin")
        target.write_bytes(b"eski kopya")
        pair, took = self.run_cancelled(lambda: engine.download_item(item, dest),
                                        lambda: any(n.endswith(".part") for n in os.listdir(dest)))
        self.assertEqual(pair, (False, "İndirme hatası (uzun.bin): İptal edildi."))
        self.assertLess(took, PROMPT)
        self.assertEqual(os.listdir(dest), ["uzun.bin"])
        self.assertEqual(target.read_bytes(), b"eski kopya")
        last = skygate.OneDriveEngine.load_transfer_history()[0]
        self.assertEqual((last.filename, last.status, last.detail), ("uzun.bin", "Hata", CANCELLED))

    def test_silent_servers_are_left_at_once(self):
        engine, dest = self.signed_in_engine(), temp_dir(self)
        self.graph.add_file("/a.bin", b"a" * 1000)
        item = next(i for i in engine.list_folder("/")[1] if i.name == "a.bin")
        cases = [
            ("download", "/download/", lambda: engine.download_item(item, dest),
             "İndirme hatası (a.bin): İptal edildi."),
            ("listing", "/v1.0/me/drive/root", lambda: engine.list_folder("/"), CANCELLED),
            ("media", "/v1.0/me/drive/root", lambda: engine.list_media_items("all", "/"), CANCELLED),
        ]
        for name, prefix, call, message in cases:
            with self.subTest(name):
                self.graph.clear()
                self.graph.stall(prefix, 30)
                pair, took = self.run_cancelled(call, lambda: any(r.path.startswith(prefix) for r in self.graph.requests))
                self.assertEqual(pair, (False, message))
                self.assertLess(took, PROMPT)
                self.graph.clear_faults()
        self.assertEqual(os.listdir(dest), [])

    def test_upload_session_stopped_inside_a_chunk(self):
        big = os.path.join(temp_dir(self), "büyük.bin")
        with open(big, "wb") as f:
            f.write(b"b" * (12 * 1024 * 1024))
        engine = self.signed_in_engine()
        self.graph.slow_link(160_000, "/upload/")
        pair, took = self.run_cancelled(lambda: engine.upload_path(big, "/"),
                                        lambda: any(r.path.endswith("/createUploadSession") for r in self.graph.requests))
        self.assertEqual(pair, (False, "Parçalı yükleme hatası (büyük.bin): İptal edildi."))
        self.assertLess(took, PROMPT)
        self.assertIsNone(self.graph.find("/büyük.bin"))

    def test_backup_run_stops_with_the_file_in_flight(self):
        engine, local = self.signed_in_engine(), temp_dir(self)
        for name in ("a.bin", "b.bin", "c.bin"):
            self.graph.add_file(f"/Yedek/{name}", PatternContent(4 * 1024 * 1024))
        self.graph.slow_link(160_000, "/download/")
        pathlib.Path(local, "a.bin").write_bytes(b"eski")
        profile = skygate.BackupProfile(id="p1", name="Yedeğim", local_dir=local, remote_dir="/Yedek",
                                        direction="cloud_to_pc")
        before = skygate.OneDriveEngine.load_transfer_history()
        pair, took = self.run_cancelled(lambda: engine.run_backup_profile(profile),
                                        lambda: any(n.endswith(".part") for n in os.listdir(local)))
        self.assertEqual(pair, (False, "Yedekleme hatası (Yedeğim): İptal edildi."))
        self.assertLess(took, PROMPT)
        self.assertEqual(sorted(os.listdir(local)), ["a.bin"])
        self.assertEqual(pathlib.Path(local, "a.bin").read_bytes(), b"eski")
        self.assertEqual(len(self.graph.download_requests()), 1, "the run went on to the next file")
        history = skygate.OneDriveEngine.load_transfer_history()
        self.assertNotIn("⇄ Yedekleme", [r.direction for r in history[:len(history) - len(before)]])

    def test_cancelled_before_the_call_sends_nothing(self):
        engine, dest = self.signed_in_engine(), temp_dir(self)
        self.graph.add_file("/a.bin", b"a" * 1000)
        item = next(i for i in engine.list_folder("/")[1] if i.name == "a.bin")
        self.graph.clear()
        c = skygate.Cancellation()
        c.cancel()
        with c.scope():
            self.assertEqual(engine.download_item(item, dest), (False, "İndirme hatası (a.bin): İptal edildi."))
            self.assertEqual(engine.list_folder("/"), (False, CANCELLED))
        self.assertEqual(list(self.graph.requests), [])
        self.assertEqual(os.listdir(dest), [])

    def test_a_scope_reaches_its_own_thread_only(self):
        # A cancelled scope on this thread neither stops a call outside it nor one on another
        # thread; the same engine object serves both.
        engine, dest = self.signed_in_engine(), temp_dir(self)
        self.graph.add_file("/a.bin", b"a" * 1000)
        item = next(i for i in engine.list_folder("/")[1] if i.name == "a.bin")
        c = skygate.Cancellation()
        c.cancel()
        with c.scope():
            other = self.run_in_thread(lambda: engine.download_item(item, dest))
        self.assertTrue(other[0], other)
        self.assertTrue(engine.list_folder("/")[0])
        outer = skygate.Cancellation()
        with outer.scope():
            with skygate.Cancellation().scope():
                pass
            outer.cancel()
            self.assertEqual(engine.list_folder("/"), (False, CANCELLED))


if __name__ == "__main__":
    unittest.main()
