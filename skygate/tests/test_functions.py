"""format_size, classify_file_category, open_path and replace_file as the host and crosslink call
them."""
import os
import pathlib
import time
import unittest

import skygate
from tests.support.harness import stub_program, temp_dir

K = 1024


class FormatSize(unittest.TestCase):
    def test_table(self):
        cases = [
            (0, "0 B"), (1023, "1023 B"), (1024, "1.0 KB"), (int(1.5 * K), "1.5 KB"), (K * K - 1, "1024.0 KB"),
            (K * K, "1.0 MB"), (K ** 3, "1.00 GB"), (K ** 4, "1.00 TB"), (K ** 5, "1024.00 TB"),
            (-1, "-1 B"), (1023.9, "1023 B"), (-0.5, "0 B"), (1536.0, "1.5 KB"), (True, "1 B"),
            (-10 ** 30, "-" + "1" + "0" * 30 + " B"), (10 ** 30, "909494701772928256.00 TB"),
        ]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(skygate.format_size(value), text)

    def test_not_a_number(self):
        with self.assertRaises(TypeError):
            skygate.format_size("12")


class Classify(unittest.TestCase):
    def test_table(self):
        cases = [
            ("IMG.JPG", False, "Fotoğraf"), ("a.mkv", False, "Video"), ("a.m4a", False, "Ses"),
            ("r.ODS", False, "Belge"), ("x.tar.gz", False, "Arşiv"), ("x.deb", False, "Arşiv"),
            ("x.tar.bz2", False, "Dosya"), (".mp3", False, "Dosya"), ("dot.", False, "Dosya"),
            ("plain", False, "Dosya"), ("x.jpg", True, "Klasör"), ("MOVIE.MPEG", False, "Video"),
            ("DOC.TXT", False, "Belge"),
        ]
        for name, folder, label in cases:
            with self.subTest(name=name):
                self.assertEqual(skygate.classify_file_category(name, is_folder=folder), label)
        self.assertEqual(skygate.classify_file_category("a.png"), "Fotoğraf")


class OpenPath(unittest.TestCase):
    def setUp(self):
        self.bin = temp_dir(self)
        self.out = os.path.join(self.bin, "seen")
        self.old_path = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", self.old_path)

    def _wait_for(self, path):
        # The stub writes its arguments, then the line of its session id: wait for that line's end.
        for _ in range(1000):
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text
            time.sleep(0.01)
        self.fail("the opener did not run")

    def test_starts_xdg_open_detached_with_one_argument(self):
        stub_program(self.bin, "xdg-open", f'printf "%s|" "$@" > "{self.out}"; /bin/ps -o sid= -p $$ >> "{self.out}"\n')
        os.environ["PATH"] = self.bin
        target = "/tmp/a b; $(x).pdf"
        ok, msg = skygate.open_path(target)
        self.assertTrue(ok)
        self.assertEqual(msg, f"'{target}' açıldı.")
        seen = self._wait_for(self.out)
        args, sid = seen.split("|", 1)[0], seen.split("|", 1)[1]
        self.assertEqual(args, target)
        self.assertNotEqual(int(sid), os.getsid(0))

    def test_path_object_gives_the_same_messages(self):
        stub_program(self.bin, "xdg-open", "exit 0\n")
        os.environ["PATH"] = self.bin
        self.assertEqual(skygate.open_path(pathlib.Path("/tmp/x")), (True, "'/tmp/x' açıldı."))

    def test_missing_opener(self):
        os.environ["PATH"] = self.bin
        ok, msg = skygate.open_path("/tmp/x")
        self.assertFalse(ok)
        self.assertEqual(msg, "'/tmp/x' açılamadı: böyle bir dosya veya klasör yok: 'xdg-open'")


class ReplaceFile(unittest.TestCase):
    def test_written_whole_with_the_asked_mode_and_nothing_beside_it(self):
        folder = temp_dir(self)
        target = pathlib.Path(folder, "durum.json")
        cases = [("metin ğü", {}, "metin ğü".encode(), 0o644), (b"\x00\xff", {"durable": False}, b"\x00\xff", 0o644),
                 ("gizli", {"owner_only": True}, b"gizli", 0o600)]
        old_mask = os.umask(0o022)
        self.addCleanup(os.umask, old_mask)
        for data, options, stored, mode in cases:
            with self.subTest(options=options):
                skygate.replace_file(target, data, **options)
                self.assertEqual(target.read_bytes(), stored)
                self.assertEqual(target.stat().st_mode & 0o777, mode)
                self.assertEqual(os.listdir(folder), ["durum.json"])

    def test_failures(self):
        folder = temp_dir(self)
        with self.assertRaises(FileNotFoundError):
            skygate.replace_file(os.path.join(folder, "yok", "a"), "x")
        with self.assertRaises(TypeError):
            skygate.replace_file(os.path.join(folder, "a"), 12)
        with self.assertRaises(ValueError):
            skygate.replace_file(os.path.join(folder, "a\0b"), "x")
        self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
