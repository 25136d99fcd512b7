"""The transfer history: file form, cap, malformed files, many threads at once."""
import fcntl
import json
import os
import subprocess
import sys
import textwrap
import threading
import unittest

import skygate
from tests.support.harness import interpreter_env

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

    def test_two_processes_appending_lose_nothing(self):
        # Each process appends 200 entries; the file then holds the newest 250 of the 400, so each
        # process's entries must be an unbroken run of its newest ones, newest first.
        go = os.path.join(os.environ["SKY_TEST_WORK"], "go")
        script = textwrap.dedent("""
            import os, sys, time
            import skygate
            tag, go = sys.argv[1], sys.argv[2]
            while not os.path.exists(go):
                time.sleep(0.001)
            for i in range(200):
                skygate.OneDriveEngine._append_transfer_history("↑ Yükleme", f"{tag}{i}", "1 B", "Başarılı", "")
        """)
        procs = [subprocess.Popen([sys.executable, "-c", script, tag, go], env=interpreter_env()) for tag in ("a", "b")]
        open(go, "w").close()
        self.addCleanup(os.remove, go)
        for p in procs:
            self.assertEqual(p.wait(timeout=120), 0)
        names = [r.filename for r in E.load_transfer_history()]
        self.assertEqual(len(names), 250)
        kept = {}
        for tag in ("a", "b"):
            seq = [int(n[1:]) for n in names if n[0] == tag]
            self.assertEqual(seq, list(range(199, 199 - len(seq), -1)), f"entries of {tag} lost")
            kept[tag] = len(seq)
        self.assertEqual(sum(kept.values()), 250)

    def test_an_append_waits_for_another_process_holding_the_lock(self):
        lock_path = os.path.join(os.path.dirname(self.file), "." + os.path.basename(self.file) + ".lock")
        E._append_transfer_history("↑ Yükleme", "first", "1 B", "Başarılı", "")
        with open(lock_path, "r+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            t = threading.Thread(target=E._append_transfer_history,
                                 args=("↑ Yükleme", "second", "1 B", "Başarılı", ""), daemon=True)
            t.start()
            t.join(0.3)
            self.assertTrue(t.is_alive(), "the append did not wait for the lock")
            with open(self.file, encoding="utf-8") as f:
                self.assertEqual([e["filename"] for e in json.load(f)], ["first"])
        t.join(30)
        self.assertFalse(t.is_alive())
        self.assertEqual([r.filename for r in E.load_transfer_history()], ["second", "first"])

    def test_damaged_history_is_set_aside_before_the_next_append(self):
        bad = str(self.file) + ".bad"
        self.addCleanup(lambda: os.path.exists(bad) and os.remove(bad))
        good = {k: "v" for k in KEYS}
        for damaged in ('{"not": "a list"}', "bozuk", json.dumps([dict(good, detail=3)])):
            with self.subTest(damaged=damaged):
                self.write(damaged)
                self.assertEqual(E.load_transfer_history(), [])
                with open(self.file, encoding="utf-8") as f:
                    self.assertEqual(f.read(), damaged, "loading changed the file")
                E._append_transfer_history("↓ İndirme", "new", "1 B", "Başarılı", "")
                with open(bad, encoding="utf-8") as f:
                    self.assertEqual(f.read(), damaged)
                self.assertEqual([r.filename for r in E.load_transfer_history()], ["new"])
        # A sound history is appended to, and the last damaged one stays aside.
        E._append_transfer_history("↓ İndirme", "newer", "1 B", "Başarılı", "")
        self.assertEqual([r.filename for r in E.load_transfer_history()], ["newer", "new"])
        with open(bad, encoding="utf-8") as f:
            self.assertEqual(json.loads(f.read()), [dict(good, detail=3)])

    def test_arguments(self):
        with self.assertRaises(TypeError):
            E._append_transfer_history("a", "b", "c", "d")
        with self.assertRaises(TypeError):
            E._append_transfer_history("a", "b", "c", "d", 5)


if __name__ == "__main__":
    unittest.main()
