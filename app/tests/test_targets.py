"""Storage targets from the command line, through the launcher: adding one with its secret read
from standard input (never echoed, never in the target file), listing, removing, and a cross backup
with failed files; the root folder of a target applied to every path of it (listing and cross
backup) on a disk, a WebDAV and an FTP target; names from servers shown with their control
characters made visible; disks with figures that match the file system."""
import json
import os
import pathlib
import re
import subprocess
import unittest

from installed import install_folder, signed_in_home
from tests.support.fakes.graph import FakeGraph
from tests.support.harness import private_mounts, stub_program, temp_dir
from tests.support.peers.ftp import FtpPeer
from tests.support.peers.webdav import ApacheDav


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
                        "--no-check", home=home, stdin="çok-gizli\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        m = re.fullmatch(r"'Ev NAS'ı ğüş' depolama hedefi eklendi: (tgt_[0-9a-f]{8})\n", r.stdout)
        self.assertIsNotNone(m, r.stdout)
        new_id = m.group(1)
        stored = json.loads(self.config(home, "multicloud_targets.json").read_text(encoding="utf-8"))
        self.assertEqual(stored, [{"id": new_id, "name": "Ev NAS'ı ğüş", "provider": "ftp", "host_or_path": "nas.local",
                                   "port": 2121, "username": "ayşe", "secret_or_token": "", "remote_root": "/",
                                   "extra_json": ""}])
        self.assertIn("çok-gizli", self.config(home, "multicloud_secrets.json").read_text(encoding="utf-8"))

        r = self.launch("target-add", "Drive", "google_drive", "-", "--no-check", home=home)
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
        self.assertEqual(lines[start + 1:], [f"  {n}: bu bir klasör: '{mount / 'Yedek' / n}'"
                                             for n in names[1:]])
        self.assertEqual((mount / "Yedek" / "a.txt").read_bytes(), b"a.txt")



class RootFolder(unittest.TestCase):
    """A target added with --remote-root /Kök: "/" of every command is that folder."""

    def setUp(self):
        self.graph = FakeGraph(valid_tokens=("at-1",)).start()
        self.addCleanup(self.graph.stop)
        self.graph.add_file("/Belgeler/rapor.txt", b"rapor")
        self.home = signed_in_home(self)
        self.folder = install_folder(self, None, self.graph)

    def cli(self, *args, stdin=""):
        return subprocess.run([os.path.join(self.folder, "launcher"), *args], env=dict(os.environ, HOME=self.home),
                              input=stdin, capture_output=True, text=True, timeout=120)

    def add(self, *args, secret=""):
        r = self.cli("target-add", "Hedef", *args, "--remote-root", "Kök/", stdin=secret + "\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.split()[-1]

    def check_target(self, target, place, read):
        """`place(rel, data)` puts a file on the target's side; `read(rel)` reads one back."""
        place("Kök/Alt/iç.txt", b"i")
        place("Kök/kökte.txt", b"k")
        place("dışarıda.txt", b"d")
        r = self.cli("targets")
        self.assertIn(", kök klasör /Kök\n", r.stdout)
        r = self.cli("target-list", target)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = [line.split()[1] if line.startswith("📁") else line.split()[0] for line in r.stdout.splitlines()]
        self.assertEqual(sorted(names), ["Alt", "kökte.txt"])
        r = self.cli("target-list", target, "/Alt/")
        self.assertEqual(r.stdout.split()[0], "iç.txt", r.stdout + r.stderr)
        r = self.cli("cross-backup", target, "/Belgeler", "Alt", "onedrive_to_target")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 dosya aktarıldı (0 hata)", r.stdout)
        self.assertEqual(read("Kök/Alt/rapor.txt"), b"rapor")
        r = self.cli("target-list", target, "../dışarı")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("'..' bir hedef yolunda kullanılamaz", r.stderr)

    def test_disk(self):
        disk = temp_dir(self)
        os.makedirs(os.path.join(disk, "Kök"))

        def place(rel, data):
            p = os.path.join(disk, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            pathlib.Path(p).write_bytes(data)
        self.check_target(self.add("usb_disk", disk), place, lambda rel: pathlib.Path(disk, rel).read_bytes())

    def test_webdav(self):
        with ApacheDav(user="ali", password="parola") as dav:
            dav.mkdir("Kök")
            self.check_target(self.add("webdav", dav.url, "--username", "ali", secret="parola"), dav.put, dav.read)

    def test_ftp(self):
        with FtpPeer(temp_dir(self)) as ftp:
            os.makedirs(os.path.join(ftp.root, "Kök"))

            def place(rel, data):
                p = os.path.join(ftp.root, rel)
                os.makedirs(os.path.dirname(p), exist_ok=True)
                pathlib.Path(p).write_bytes(data)
            target = self.add("ftp", "127.0.0.1", "--port", str(ftp.port), "--username", ftp.user,
                              secret=ftp.password)
            self.check_target(target, place, lambda rel: pathlib.Path(ftp.root, rel).read_bytes())


class OutsideTexts(unittest.TestCase):
    def launch(self, *args, home, stdin="", path=None):
        env = dict(os.environ, HOME=home)
        if path:
            env["PATH"] = path + os.pathsep + env["PATH"]
        return subprocess.run([os.path.join(install_folder(self), "launcher"), *args], env=env, input=stdin,
                              capture_output=True, text=True, timeout=120)

    def test_names_from_a_server_never_reach_the_terminal_raw(self):
        home = temp_dir(self)
        hostile = "renk\x1b[31m\x1b]0;başlık\x07\x9b2J\u202egpj.exe"
        with FtpPeer(temp_dir(self)) as ftp:
            pathlib.Path(ftp.root, hostile).write_bytes(b"x")
            r = self.launch("target-add", "F", "ftp", "127.0.0.1", "--port", str(ftp.port), "--username", ftp.user,
                            home=home, stdin=ftp.password + "\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            r = self.launch("target-list", r.stdout.split()[-1], home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("renk\\x1b[31m\\x1b]0;başlık\\x07\\x9b2J\\u202egpj.exe", r.stdout)
        for raw in ("\x1b", "\x07", "\x9b", "\u202e"):
            self.assertNotIn(raw, r.stdout)

    def test_disks_show_the_file_systems_own_figures(self):
        # lsblk's figures (the device's size, its own share) disagree with the file system's;
        # the command shows what statvfs reports of a 1 MiB tmpfs holding 256 KiB, as df would.
        prefix, why = private_mounts()
        if prefix is None:
            self.skipTest(why)
        home, stubs, mounted = temp_dir(self), temp_dir(self), temp_dir(self)
        devices = {"blockdevices": [{"name": "sdz1", "label": "STICK", "size": "256G", "fsavail": "74.9G",
                                     "fsuse%": "8%", "mountpoint": mounted, "rm": True, "hotplug": True,
                                     "type": "part", "model": "Ultra", "tran": "usb"}]}
        stub_program(stubs, "lsblk", f"cat <<'EOF'\n{json.dumps(devices)}\nEOF\n")
        setup = 'mount -t tmpfs -o size=1m tmpfs "$0" && head -c 262144 /dev/zero > "$0/dolu" && exec "$@"'
        r = subprocess.run([*prefix, "sh", "-c", setup, mounted, os.path.join(install_folder(self), "launcher"),
                            "disks"], env=dict(os.environ, HOME=home, PATH=stubs + os.pathsep + os.environ["PATH"]),
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, f"sdz1: STICK — Ultra (USB, çıkarılabilir)\n"
                                   f"    {mounted}  boyut 1.0 MB, dolu 256.0 KB (%25), boş 768.0 KB\n")


if __name__ == "__main__":
    unittest.main()
