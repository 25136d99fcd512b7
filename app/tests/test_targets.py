"""Storage targets from the command line, through the launcher: adding one with its secret read
from standard input (never echoed, never in the target file), listing, removing, and a cross backup
with failed files."""
import json
import os
import pathlib
import re
import subprocess
import unittest

from installed import install_folder, signed_in_home
from tests.support.fakes.graph import FakeGraph
from tests.support.harness import temp_dir


class TargetsFromTheCommandLine(unittest.TestCase):
    def launch(self, *args, home, stdin=""):
        folder = install_folder(self)
        env = dict(os.environ, HOME=home)
        return subprocess.run([os.path.join(folder, "launcher"), *args], env=env, input=stdin, text=True,
                              capture_output=True, timeout=120)

    def config(self, home, name):
        return pathlib.Path(home, ".config", "skorvin-cloud", name)

    def assertFailsWithOneLine(self, r, status, text):
        self.assertEqual(r.returncode, status, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertIn(text, r.stderr.rstrip("\n").split("\n")[-1])

    def test_add_list_and_remove(self):
        home = temp_dir(self)
        r = self.launch("target-add", "Ev NAS'ı ğüş", "ftp", "nas.local", "--port", "2121", "--username", "ayşe",
                        home=home, stdin="çok-gizli\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        m = re.fullmatch(r"'Ev NAS'ı ğüş' depolama hedefi eklendi: (tgt_[0-9a-f]{8})\n", r.stdout)
        self.assertIsNotNone(m, r.stdout)
        new_id = m.group(1)
        stored = json.loads(self.config(home, "multicloud_targets.json").read_text(encoding="utf-8"))
        self.assertEqual(stored, [{"id": new_id, "name": "Ev NAS'ı ğüş", "provider": "ftp", "host_or_path": "nas.local",
                                   "port": 2121, "username": "ayşe", "secret_or_token": "", "remote_root": "/",
                                   "extra_json": ""}])
        self.assertIn("çok-gizli", self.config(home, "multicloud_secrets.json").read_text(encoding="utf-8"))

        r = self.launch("target-add", "Drive", "google_drive", "-", home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.launch("targets", home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"{new_id}: Ev NAS'ı ğüş — 🖥️ FTP / FTPS Sunucu\n    nas.local:2121 (ayşe)\n", r.stdout)
        self.assertIn("☁️ Google Drive", r.stdout)
        self.assertNotIn("çok-gizli", r.stdout + r.stderr)

        r = self.launch("target-remove", new_id, home=home)
        self.assertEqual((r.returncode, r.stdout), (0, f"'{new_id}' depolama hedefi silindi.\n"))
        self.assertFalse(self.config(home, "multicloud_secrets.json").exists())
        r = self.launch("target-remove", new_id, home=home)
        self.assertFailsWithOneLine(r, 1, f"'{new_id}' kimlikli depolama hedefi bulunamadı.")

    def test_usage_faults_and_a_damaged_store(self):
        home = temp_dir(self)
        r = self.launch("target-add", "x", "dropbox", "h", home=home)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        path = self.config(home, "multicloud_targets.json")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text('[{"id": "yarım"', encoding="utf-8")
        for args in (("target-add", "Yeni", "webdav", "https://dav.example"), ("target-remove", "yarım")):
            with self.subTest(args=args):
                r = self.launch(*args, home=home)
                self.assertFailsWithOneLine(r, 1, "Depolama hedefleri dosyası okunamadı")
                self.assertEqual(path.read_text(encoding="utf-8"), '[{"id": "yarım"')
        r = self.launch("targets", home=home)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_cross_backup_with_failed_files_exits_1_and_lists_every_one(self):
        home = signed_in_home(self)
        mount = pathlib.Path(temp_dir(self))
        names = [f"{c}.txt" for c in "abcdefg"]
        for name in names[1:]:  # six destinations already taken by folders
            (mount / "Yedek" / name).mkdir(parents=True)
        with FakeGraph(valid_tokens=("at-1",)) as graph:
            for name in names:
                graph.add_file("/Belgeler/" + name, name.encode())
            folder = install_folder(self, graph=graph)
            run = lambda *args: subprocess.run([os.path.join(folder, "launcher"), *args], text=True, timeout=120,
                                               env=dict(os.environ, HOME=home), capture_output=True, input="")
            r = run("target-add", "USB", "usb_disk", str(mount))
            self.assertEqual(r.returncode, 0, r.stderr)
            target_id = r.stdout.strip().rsplit(" ", 1)[1]
            r = run("cross-backup", target_id, "/Belgeler", "/Yedek", "onedrive_to_target")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout, "OneDrive ('/Belgeler') ➔ USB çapraz yedekleme tamamlandı: 1 dosya aktarıldı "
                                   "(6 hata).\n")
        lines = r.stderr.splitlines()
        start = lines.index("Hata: 6 dosya aktarılamadı:")
        self.assertEqual(lines[start + 1:], [f"  {n}: [Errno 21] Is a directory: '{mount / 'Yedek' / n}'"
                                             for n in names[1:]])
        self.assertEqual((mount / "Yedek" / "a.txt").read_bytes(), b"a.txt")


if __name__ == "__main__":
    unittest.main()
