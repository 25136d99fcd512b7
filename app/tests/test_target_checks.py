"""`target-add` checks a target before it saves it, against real peers on 127.0.0.1 (pyftpdlib,
Apache mod_dav, OpenSSH's sshd), a silent server, refused ports and disks: each failing check
ends with one Turkish line that says which check failed, and nothing is saved; `--no-check`
saves without asking anything; a target that can only be read is saved with a warning."""
import json
import os
import pathlib
import shutil
import socket
import subprocess
import threading
import time
import unittest

from installed import install_folder
from tests.support.fakes.gdrive import FakeDrive
from tests.support.harness import private_mounts, temp_dir
from tests.support.peers import _process
from tests.support.peers.ftp import FtpPeer
from tests.support.peers.sshd import SshPeer
from tests.support.peers.webdav import ApacheDav

# A name the resolver refuses on its own (no query leaves the machine).
UNKNOWN_HOST = "yok~sunucu"
SHORT_CHECKS = "import crosslink\ncrosslink.TARGET_CHECK_TIMEOUT = 1\n"


class SilentServer:
    """Accepts connections on 127.0.0.1 and never says a word."""

    def __enter__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def _accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def __exit__(self, *exc):
        self.sock.close()
        for c in self.held:
            c.close()


class CheckCase(unittest.TestCase):
    def setUp(self):
        self.folder = install_folder(self, setup=SHORT_CHECKS)
        self.home = temp_dir(self)

    def add(self, *args, secret="", path=None, prefix=()):
        env = dict(os.environ, HOME=self.home)
        if path:
            env["PATH"] = path + os.pathsep + env["PATH"]
        return subprocess.run([*prefix, os.path.join(self.folder, "launcher"), "target-add", *args], env=env,
                              input=secret + "\n", capture_output=True, text=True, timeout=120)

    def stored(self):
        p = pathlib.Path(self.home, ".config", "skorvin-cloud", "multicloud_targets.json")
        return json.loads(p.read_text(encoding="utf-8")) if p.exists() else []

    def assertSaved(self, r, *, warning=None):
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("depolama hedefi eklendi: tgt_", r.stdout)
        if warning is None:
            self.assertEqual(r.stderr, "")
        else:
            self.assertTrue(r.stderr.startswith("Uyarı: ") and warning in r.stderr, r.stderr)

    def assertRefused(self, r, words):
        before = len(self.stored())
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
        self.assertTrue(r.stderr.startswith("Hata: "), r.stderr)
        self.assertIn(words, r.stderr)
        self.assertIn("Hedef kaydedilmedi (denetlemeden kaydetmek için: --no-check)", r.stderr)
        self.assertEqual(len(self.stored()), before)

    def check_table(self, cases):
        for args, secret, outcome in cases:
            with self.subTest(args=args):
                r = self.add(*args, secret=secret)
                if outcome is None:
                    self.assertSaved(r)
                else:
                    self.assertRefused(r, outcome)


class ServerChecks(CheckCase):
    def test_ftp(self):
        with FtpPeer(temp_dir(self)) as ftp:
            os.makedirs(os.path.join(ftp.root, "Yedek"))
            login = ("--port", str(ftp.port), "--username", ftp.user)
            self.check_table([
                (("F", "ftp", "127.0.0.1", *login), ftp.password, None),
                (("F", "ftp", "127.0.0.1", *login, "--remote-root", "/Yedek/"), ftp.password, None),
                (("F", "ftp", "127.0.0.1", *login), "yanlış", "Kullanıcı adı veya parola yanlış"),
                (("F", "ftp", "127.0.0.1", *login, "--remote-root", "/Yok"), ftp.password,
                 "Kök klasör bulunamadı: '/Yok'"),
                (("F", "ftp", "127.0.0.1", "--port", str(_process.free_port())), "", "Bağlantı reddedildi"),
                (("F", "ftp", UNKNOWN_HOST), "", f"Sunucu bulunamadı: {UNKNOWN_HOST}:21 adı çözülemedi"),
            ])
            self.assertEqual([t["remote_root"] for t in self.stored()], ["/", "/Yedek"])
            # Without the check a wrong password is saved as it is given, and nothing is asked.
            logins = ftp.log().count("USER")
            r = self.add("F", "ftp", "127.0.0.1", *login, "--no-check", secret="yanlış")
            self.assertSaved(r)
            self.assertEqual(ftp.log().count("USER"), logins)

    def test_webdav(self):
        with ApacheDav(user="ali", password="parola") as dav:
            dav.mkdir("Yedek/2024")
            self.check_table([
                (("D", "webdav", dav.url, "--username", "ali"), "parola", None),
                (("D", "webdav", dav.url + "/", "--username", "ali", "--remote-root", "Yedek/2024"), "parola", None),
                (("D", "webdav", dav.url, "--username", "ali"), "yanlış", "Kullanıcı adı veya parola yanlış"),
                (("D", "webdav", dav.url, "--username", "ali", "--remote-root", "/Yok"), "parola",
                 "Kök klasör bulunamadı"),
                (("D", "webdav", f"http://127.0.0.1:{_process.free_port()}/dav"), "", "Bağlantı reddedildi"),
                (("D", "webdav", f"http://{UNKNOWN_HOST}/dav"), "", "Sunucu bulunamadı"),
                (("D", "webdav", "127.0.0.1/dav"), "", "Geçersiz WebDAV adresi"),
            ])

    def test_google_drive(self):
        with FakeDrive(token="ya29.gecerli") as drive:
            self.folder = install_folder(self, setup=SHORT_CHECKS + f"crosslink._GOOGLE_API_BASE = {drive.url!r}\n")
            self.check_table([
                (("G", "google_drive", "-"), "ya29.gecerli", None),
                (("G", "google_drive", "-"), "ya29.eski", "Google Drive erişim anahtarı kabul edilmedi"),
                (("G", "google_drive", "-"), "", "Google Drive erişim anahtarı (Bearer Token) boş"),
            ])

    def test_a_silent_server_times_out(self):
        with SilentServer() as silent:
            for provider, where in (("ftp", "127.0.0.1"), ("webdav", f"http://127.0.0.1:{silent.port}/")):
                with self.subTest(provider=provider):
                    started = time.monotonic()
                    r = self.add("S", provider, where, "--port", str(silent.port))
                    self.assertRefused(r, "1 saniye içinde yanıt vermedi (zaman aşımı)")
                    self.assertLess(time.monotonic() - started, 20)


class SshChecks(CheckCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("sshd", path="/usr/sbin"):
            raise unittest.SkipTest("sshd is not installed (scripts/install-deps --tests)")
        cls.peer = SshPeer().__enter__()
        cls.addClassCleanup(cls.peer.__exit__, None, None, None)

    def shim(self, known_hosts_checked):
        """A PATH folder whose ssh uses the peer's client key; with `known_hosts_checked` it
        accepts only host keys already known (none are)."""
        folder = temp_dir(self)
        config = os.path.join(folder, "ssh_config")
        with open(config, "w") as f:
            f.write(f"Host *\n  IdentityFile {self.peer.dir}/client_key\n  IdentitiesOnly yes\n  LogLevel ERROR\n")
            if known_hosts_checked:
                f.write(f"  UserKnownHostsFile {folder}/known_hosts\n  StrictHostKeyChecking yes\n")
            else:
                f.write("  UserKnownHostsFile /dev/null\n  StrictHostKeyChecking no\n")
        with open(os.path.join(folder, "ssh"), "w") as f:
            f.write(f"#!/bin/sh\nexec /usr/bin/ssh -F {config} \"$@\"\n")
        os.chmod(os.path.join(folder, "ssh"), 0o755)
        return folder

    def test_ssh(self):
        peer = self.peer
        os.makedirs(os.path.join(peer.home, "Yedek"), exist_ok=True)
        login = ("--port", str(peer.port), "--username", peer.user)
        accepted = self.shim(known_hosts_checked=False)
        r = self.add("S", "sftp", "127.0.0.1", *login, "--remote-root", peer.home + "/Yedek", path=accepted)
        self.assertSaved(r, warning="SSH hedefleri yalnızca listelenebilir")
        cases = [
            ((*login, "--remote-root", peer.home + "/Yok"), accepted, "Kök klasör bulunamadı"),
            (("--port", str(peer.port), "--username", "kimse"), accepted, "SSH girişi kabul edilmedi"),
            (login, self.shim(known_hosts_checked=True), "SSH sunucusunun anahtarı henüz kabul edilmedi"),
            (("--port", str(_process.free_port()), "--username", peer.user), accepted, "Bağlantı reddedildi"),
            (("--port", str(peer.port)), accepted, "SSH hedefi için bir kullanıcı adı gerekli"),
            (("--username", peer.user), accepted, f"Sunucu bulunamadı: {UNKNOWN_HOST}:22"),
        ]
        for args, path, words in cases:
            with self.subTest(words=words):
                host = UNKNOWN_HOST if "Sunucu bulunamadı" in words else "127.0.0.1"
                self.assertRefused(self.add("S", "sftp", host, *args, path=path), words)
        with SilentServer() as silent:
            r = self.add("S", "sftp", "127.0.0.1", "--port", str(silent.port), "--username", peer.user, path=accepted)
            self.assertRefused(r, "1 saniye içinde yanıt vermedi (zaman aşımı)")


class DiskChecks(CheckCase):
    def test_disk_folders(self):
        disk = temp_dir(self)
        os.makedirs(os.path.join(disk, "Yedek"))
        self.check_table([
            (("U", "usb_disk", disk), "", None),
            (("U", "usb_disk", disk, "--remote-root", "/Yedek"), "", None),
            (("U", "usb_disk", disk, "--remote-root", "/Yok"), "", "Kök klasör bulunamadı: '/Yok'"),
            (("U", "usb_disk", os.path.join(disk, "takılı-değil")), "", "Disk klasörü bulunamadı"),
        ])
        self.assertFalse(os.path.exists(os.path.join(disk, "Yok")))  # a check makes nothing
        r = self.add("U", "usb_disk", disk, "--remote-root", "/a/../..")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("'..' bir hedef yolunda kullanılamaz", r.stderr)

    def test_a_read_only_disk_is_saved_with_a_warning(self):
        prefix, why = private_mounts()
        if prefix is None:
            self.skipTest(why)
        disk = temp_dir(self)
        mount = ["sh", "-c", 'mount -t tmpfs -o ro,size=64k tmpfs "$0" && exec "$@"', disk]
        r = self.add("U", "usb_disk", disk, prefix=[*prefix, *mount])
        self.assertSaved(r, warning="salt okunur")


if __name__ == "__main__":
    unittest.main()
