"""Transfers stopped by their caller: the progress callable raises once the caller asks to
stop (as the command line does on Ctrl-C), the engine ends the transfer at that call, removes
its temporary file and keeps the user's earlier file."""
import os
import pathlib
import threading
import time
import unittest

from tests.support.engine_case import EngineCase
from tests.support.fakes.graph import StreamContent
from tests.support.harness import temp_dir

PIECE = 262144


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


def slow_content(pieces, pause=0.02):
    def produce():
        for _ in range(pieces):
            time.sleep(pause)
            yield b"s" * PIECE
    return StreamContent(pieces * PIECE, produce)


class CancelledTransfers(EngineCase):
    def setUp(self):
        super().setUp()
        self.e = self.signed_in_engine()
        self.dest = temp_dir(self)

    def item(self, path):
        parent, name = path.rsplit("/", 1)
        ok, items = self.e.list_folder(parent or "/")
        self.assertTrue(ok, items)
        return next(i for i in items if i.name == name)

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
        self.graph.add_file("/uzun.bin", slow_content(2000))
        target = pathlib.Path(self.dest, "uzun.bin")
        target.write_bytes(b"eski kopya")
        progress = StoppableProgress()
        ok, message = self.stop_when_running(lambda: self.e.download_item(self.item("/uzun.bin"), self.dest,
                                                                          progress), progress)
        self.assertEqual((ok, message), (False, "İndirme hatası (uzun.bin): İptal edildi."))
        self.assertEqual(progress.calls_after_stop, 1)
        self.assertEqual(os.listdir(self.dest), ["uzun.bin"])
        self.assertEqual(target.read_bytes(), b"eski kopya")
        self.assertEqual(len(self.graph.download_requests()), 1)

    def test_upload_session_stopped_between_chunks(self):
        big = os.path.join(temp_dir(self), "büyük.bin")
        with open(big, "wb") as f:
            f.write(b"b" * (30 * 1024 * 1024))
        progress = StoppableProgress()
        ok, message = self.stop_when_running(lambda: self.e.upload_path(big, "/", progress), progress)
        self.assertFalse(ok)
        self.assertEqual(message, "Parçalı yükleme hatası (büyük.bin): İptal edildi.")
        self.assertEqual(progress.calls_after_stop, 1)
        self.assertIsNone(self.graph.find("/büyük.bin"))
        self.assertEqual(len(self.graph.session().chunks), 1)


if __name__ == "__main__":
    unittest.main()
