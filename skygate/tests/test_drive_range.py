"""Byte ranges of a drive file read in place (stream_item_range), against the fake Graph: the
bytes asked for handed over as they arrive, by path or by an entry, and the ways it fails."""
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.fakes.graph import slow_content


class StreamItemRange(EngineCase):
    def setUp(self):
        super().setUp()
        self.graph.add_file("/Video/a.mp4", b"0123456789")
        self.graph.add_folder("/Empty")
        self.engine = self.signed_in_engine()

    def read(self, item, first, count):
        pieces = []
        result = self.run_in_thread(lambda: self.engine.stream_item_range(item, first, count, pieces.append))
        return result, b"".join(pieces)

    def test_the_bytes_asked_for(self):
        cases = [  # (first, count, bytes, Range field sent)
            (0, -1, b"0123456789", None),
            (2, 3, b"234", "bytes=2-4"),
            (8, -1, b"89", "bytes=8-9"),
            (8, 100, b"89", "bytes=8-9"),
            (0, 10, b"0123456789", None),
        ]
        for first, count, expected, field in cases:
            (ok, _), data = self.read("/Video/a.mp4", first, count)
            self.assertEqual((ok, data), (True, expected), (first, count))
            self.assertEqual(self.graph.download_requests()[-1].headers.get("Range"), field, (first, count))
        self.assertFalse(self.graph.preauth_requests_with_authorization())

    def test_an_entry_needs_no_second_request(self):
        ok, entry = self.engine.item_entry("/Video/a.mp4")
        self.assertTrue(ok)
        before = len(self.graph.graph_requests())
        (ok, _), data = self.read(entry, 3, 4)
        self.assertEqual((ok, data), (True, b"3456"))
        self.assertEqual(len(self.graph.graph_requests()), before)
        with self.assertRaises(ValueError):
            self.engine.stream_item_range(entry[:8], 0, 1, print)

    def test_refusals_before_any_byte(self):
        cases = [
            ("/Video/a.mp4", 10, 1, "'a.mp4' için istenen aralık dosyanın dışında."),
            ("/Video/a.mp4", -1, 1, "'a.mp4' için istenen aralık dosyanın dışında."),
            ("/Video/yok.mp4", 0, -1, "'/Video/yok.mp4' OneDrive'da bulunamadı."),
            ("/Empty", 0, -1, "'Empty' bir klasör, dosya değil."),
        ]
        for path, first, count, message in cases:
            self.assertEqual(self.read(path, first, count), ((False, message), b""), path)

    def test_a_broken_download_is_a_failure(self):
        self.graph.set_download("/Video/a.mp4", "error", status=500, body=b"no")
        (ok, message), data = self.read("/Video/a.mp4", 0, -1)
        self.assertEqual((ok, data), (False, b""))
        self.assertTrue(message.startswith("'a.mp4' okunamadı: "), message)
        self.graph.set_download("/Video/a.mp4", "drop", after_bytes=4)
        (ok, message), data = self.read("/Video/a.mp4", 0, -1)
        self.assertFalse(ok)
        self.assertEqual(data, b"0123")
        self.assertTrue(message.startswith("'a.mp4' okunamadı: "), message)

    def test_the_writer_and_the_cancellation_stop_it(self):
        self.graph.add_file("/Video/slow.mp4", slow_content(40, 0.05))  # two seconds in all

        def refuse(piece):
            raise BrokenPipeError(32, "gone")

        with self.assertRaises(BrokenPipeError):
            self.engine.stream_item_range("/Video/slow.mp4", 0, -1, refuse)

        c = skygate.Cancellation()
        got = []

        def first_piece_cancels(piece):
            got.append(piece)
            c.cancel()

        def run():
            with c.scope():
                return self.engine.stream_item_range("/Video/slow.mp4", 0, -1, first_piece_cancels)

        self.assertEqual(self.run_in_thread(run, timeout=10), (False, "İptal edildi."))
        self.assertLess(sum(map(len, got)), 40 * len(got[0]))


if __name__ == "__main__":
    unittest.main()
