"""The transfer history: file form, cap, malformed files, many threads at once."""
import json
import os
import threading
import unittest

import skygate

E = skygate.OneDriveEngine
KEYS = ["timestamp", "direction", "filename", "size_str", "status", "detail"]


class TransferHistory(unittest.TestCase):
    def setUp(self):
        self.file = skygate.TRANSFER_HISTORY_FILE
        self.addCleanup(self._remove)
        self._remove()

    def _remove(self):
        try:
            os.remove(self.file)
        except FileNotFoundError:
            pass

    def write(self, text):
        with open(self.file, "w", encoding="utf-8") as f:
            f.write(text)

    def test_first_append_and_file_form(self):
        self.assertEqual(E.load_transfer_history(), [])
        E._append_transfer_history("⇄ Çapraz Yedek", "OneDrive ➔ Disk", "3 dosya", "Başarılı", "özet")
        E()._append_transfer_history("↓ İndirme", "ğ.txt", "1.5 KB", "Hata", "x")
        with open(self.file, encoding="utf-8") as f:
            text = f.read()
        doc = json.loads(text)
        self.assertEqual(text, json.dumps(doc, indent=2, ensure_ascii=False))
        self.assertEqual([list(e) for e in doc], [KEYS, KEYS])
        self.assertIn("⇄ Çapraz Yedek", text)
        entries = E().load_transfer_history()
        self.assertEqual([type(r) for r in entries], [skygate.TransferRecord] * 2)
        self.assertEqual(entries[0].filename, "ğ.txt")
        self.assertEqual(entries[1], skygate.TransferRecord(entries[1].timestamp, "⇄ Çapraz Yedek", "OneDrive ➔ Disk",
                                                            "3 dosya", "Başarılı", "özet"))
        self.assertRegex(entries[0].timestamp, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

    def test_cap_of_250(self):
        for n in range(251):
            E._append_transfer_history("↑ Yükleme", f"f{n}", "1 B", "Başarılı", "")
        entries = E.load_transfer_history()
        self.assertEqual(len(entries), 250)
        self.assertEqual((entries[0].filename, entries[-1].filename), ("f250", "f1"))

    def test_malformed_files_load_empty_and_are_replaced(self):
        good = {k: "v" for k in KEYS}
        for text in ("{}", "[1]", "bozuk", json.dumps([{k: "v" for k in KEYS[:-1]}]),
                     json.dumps([dict(good, extra="x")]), json.dumps([dict(good, detail=3)]), "\udcff"):
            with self.subTest(text=text):
                with open(self.file, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(text)
                self.assertEqual(E.load_transfer_history(), [])
        self.write("[]")
        self.assertEqual(E.load_transfer_history(), [])
        self.write(json.dumps([good]))
        self.assertEqual(E.load_transfer_history(), [skygate.TransferRecord(*["v"] * 6)])
        self.write('{"not": "a list"}')
        E._append_transfer_history("↓ İndirme", "new", "1 B", "Başarılı", "")
        self.assertEqual([r.filename for r in E.load_transfer_history()], ["new"])

    def test_many_threads_lose_nothing(self):
        threads_n = 40
        start = threading.Barrier(threads_n + 1)
        empties_after_first = []
        first_done = threading.Event()

        def append(n):
            start.wait()
            E._append_transfer_history("↑ Yükleme", f"t{n}", "1 B", "Başarılı", "")
            first_done.set()

        def reader():
            start.wait()
            for _ in range(200):
                seen_first = first_done.is_set()
                if seen_first and not E.load_transfer_history():
                    empties_after_first.append(True)

        threads = [threading.Thread(target=append, args=(n,), daemon=True) for n in range(threads_n)]
        threads.append(threading.Thread(target=reader, daemon=True))
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertFalse(any(t.is_alive() for t in threads))
        with open(self.file, encoding="utf-8") as f:
            doc = json.load(f)
        self.assertEqual(sorted(e["filename"] for e in doc), sorted(f"t{n}" for n in range(threads_n)))
        self.assertEqual(empties_after_first, [])
        folder = os.path.dirname(self.file)
        self.assertEqual([n for n in os.listdir(folder) if n.endswith(".part")], [])

    def test_arguments(self):
        with self.assertRaises(TypeError):
            E._append_transfer_history("a", "b", "c", "d")
        with self.assertRaises(TypeError):
            E._append_transfer_history("a", "b", "c", "d", 5)


if __name__ == "__main__":
    unittest.main()
