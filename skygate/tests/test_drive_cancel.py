"""Transfers stopped by their caller: the progress callable raises once the caller asks to
stop (as the command line does on Ctrl-C), the engine ends the transfer at that call, removes
its temporary file and keeps the user's earlier file."""
import os
import pathlib
import threading
import unittest

from tests.support.engine_case import EngineCase
from tests.support.fakes.graph import slow_content
from tests.support.harness import temp_dir

class Stop(Exception):
    pass


class StoppableProgress:
    """The first call sets `running` and waits for `stop` (set by another thread), then
    raises `Stop`, as every later call would."""

    def __init__(self):
        self.running = threading.Event()
        self.stop = threading.Event()
        self.calls_after_stop = 0

    def __call__(self, percent, message):
        self.running.set()
        self.stop.wait(30)
        self.calls_after_stop += 1
        raise Stop("İptal edildi.")


class CancelledTransfers(EngineCase):
    def stop_when_running(self, call, progress):
        """Runs `call` on a thread, stops it once it reports progress; returns its outcome."""
        outcome = {}
        worker = threading.Thread(target=lambda: outcome.update(value=call()), daemon=True)
        worker.start()
        self.assertTrue(progress.running.wait(30))
        progress.stop.set()
        worker.join(30)
        self.assertFalse(worker.is_alive(), "the transfer went on after its progress callable raised")
        return outcome.get("value")

    def test_download_stopped_mid_stream(self):
        engine, dest = self.signed_in_engine(), temp_dir(self)
        self.graph.add_file("/uzun.bin", slow_content(2000, 0.02))
        item = next(i for i in engine.list_folder("/")[1] if i.name == "uzun.bin")
        target = pathlib.Path(dest, "uzun.bin")
        target.write_bytes(b"eski kopya")
        progress = StoppableProgress()
        ok, message = self.stop_when_running(lambda: engine.download_item(item, dest, progress), progress)
        self.assertEqual((ok, message), (False, "İndirme hatası (uzun.bin): İptal edildi."))
        self.assertEqual(progress.calls_after_stop, 1)
        self.assertEqual(os.listdir(dest), ["uzun.bin"])
        self.assertEqual(target.read_bytes(), b"eski kopya")
        self.assertEqual(len(self.graph.download_requests()), 1)

    def test_upload_session_stopped_between_chunks(self):
        big = os.path.join(temp_dir(self), "büyük.bin")
        with open(big, "wb") as f:
            f.write(b"b" * (30 * 1024 * 1024))
        progress = StoppableProgress()
        engine = self.signed_in_engine()
        ok, message = self.stop_when_running(lambda: engine.upload_path(big, "/", progress), progress)
        self.assertFalse(ok)
        self.assertEqual(message, "Parçalı yükleme hatası (büyük.bin): İptal edildi.")
        self.assertEqual(progress.calls_after_stop, 1)
        self.assertIsNone(self.graph.find("/büyük.bin"))
        self.assertEqual(len(self.graph.session().chunks), 1)


if __name__ == "__main__":
    unittest.main()
