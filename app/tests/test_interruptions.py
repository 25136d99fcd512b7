"""Ctrl-C and SIGTERM during every long command, through the launcher, on a slow link (about
160 KB/s, so each transfer is still running when the signal comes): the program ends with
130 within about a second, and nothing is left behind in the destination, the target or the
temporary folder; the user's earlier files stay as they were."""
import json
import os
import pathlib
import signal
import subprocess
import time
import unittest

from installed import install_folder, signed_in_home
from tests.support.fakes.dav import CannedDav
from tests.support.fakes.graph import FakeGraph, PatternContent
from tests.support.harness import temp_dir

SLOW = 160_000       # bytes per second of the slow link
BIG = 4 * 1024 * 1024  # some 26 s over it: far longer than any test waits
EXIT_WAIT = 2.0      # the program ends this soon after the signal (about one second, with room)
EARLIER = b"eski kopya"


def part_files(folder) -> list[str]:
    return [str(p) for p in pathlib.Path(folder).rglob("*") if p.name.endswith(".part")]


class Interruptions(unittest.TestCase):
    def setUp(self):
        self.graph = FakeGraph(valid_tokens=("at-1",)).start()
        self.addCleanup(self.graph.stop)
        self.graph.slow_link(SLOW, "/download/")
        self.graph.slow_link(SLOW, "/upload/")
        self.home = signed_in_home(self)
        self.folder = install_folder(self, None, self.graph)
        self.config = pathlib.Path(self.home, ".config", "skorvin-cloud")

    def interrupt(self, argv, under_way, sig, tmp):
        """Starts the launcher with `argv`, sends `sig` once `under_way()` holds; returns the
        exit status, the seconds from the signal to the exit, and standard error."""
        env = dict(os.environ, HOME=self.home, TMPDIR=tmp)
        p = subprocess.Popen([os.path.join(self.folder, "launcher"), *argv], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        try:
            end = time.monotonic() + 30
            while not under_way() and time.monotonic() < end and p.poll() is None:
                time.sleep(0.01)
            self.assertTrue(under_way(), f"{argv[0]} never got under way")
            time.sleep(0.3)  # well inside the transfer
            sent = time.monotonic()
            p.send_signal(sig)
            _, err = p.communicate(timeout=30)
            took = time.monotonic() - sent
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return p.returncode, took, err

    def check(self, argv, under_way, *, places=(), earlier=(), drive_free=()):
        """Each signal in turn: exit 130 in time with "İptal edildi." last, `places` (folders)
        holding nothing but the files of `earlier` (unchanged), an empty temporary folder, and
        the drive without the paths of `drive_free`."""
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(argv[0], signal=sig.name):
                tmp = temp_dir(self)
                status, took, err = self.interrupt(argv, under_way(tmp), sig, tmp)
                self.assertEqual(status, 130, err)
                self.assertLess(took, EXIT_WAIT)
                self.assertEqual(err.splitlines()[-1], "İptal edildi.", err)
                self.assertEqual(os.listdir(tmp), [], "the temporary folder is not empty")
                for place in places:
                    left = sorted(str(p.relative_to(place)) for p in pathlib.Path(place).rglob("*") if p.is_file())
                    self.assertEqual(left, sorted(str(pathlib.Path(e).relative_to(place)) for e in earlier))
                for path in earlier:
                    self.assertEqual(pathlib.Path(path).read_bytes(), EARLIER)
                for path in drive_free:
                    self.assertIsNone(self.graph.find(path))
                self.graph.clear()

    def downloading_into(self, folder):
        return lambda tmp: lambda: bool(part_files(folder))

    def profile(self, local, direction):
        self.config.mkdir(parents=True, exist_ok=True)
        (self.config / "backup_profiles.json").write_text(json.dumps([{
            "id": "prof_1", "name": "Profil", "local_dir": local, "remote_dir": "/Yedek", "direction": direction,
            "only_media": False, "auto_interval_min": 0, "last_run": "", "last_status": ""}]), encoding="utf-8")

    def target(self, provider, host_or_path):
        self.config.mkdir(parents=True, exist_ok=True)
        (self.config / "multicloud_targets.json").write_text(json.dumps([{
            "id": "tgt_1", "name": "Hedef", "provider": provider, "host_or_path": host_or_path, "port": 0,
            "username": "", "secret_or_token": "", "remote_root": "/", "extra_json": ""}]), encoding="utf-8")

    def test_download(self):
        dest = temp_dir(self)
        self.graph.add_file("/uzun.bin", PatternContent(BIG))
        earlier = pathlib.Path(dest, "uzun.bin")
        earlier.write_bytes(EARLIER)
        self.check(["download", "/uzun.bin", dest], self.downloading_into(dest), places=[dest], earlier=[earlier])

    def test_upload(self):
        big = pathlib.Path(temp_dir(self), "büyük.bin")
        big.write_bytes(b"b" * (3 * BIG))  # an upload session
        sessions = lambda tmp: lambda: any(r.path.endswith("/createUploadSession") for r in self.graph.requests)
        self.check(["upload", str(big), "/"], sessions, drive_free=["/büyük.bin"])

    def test_backup_cloud_to_pc_and_two_way(self):
        for direction in ("cloud_to_pc", "two_way"):
            local = temp_dir(self)
            earlier = pathlib.Path(local, "b.bin")
            earlier.write_bytes(EARLIER)
            self.graph.add_file("/Yedek/a.bin", PatternContent(BIG))
            self.graph.add_file("/Yedek/b.bin", PatternContent(BIG))
            self.profile(local, direction)
            self.check(["backup", "prof_1"], self.downloading_into(local), places=[local], earlier=[earlier])

    def test_live_while_it_pulls(self):
        mount = pathlib.Path(self.home, "OneDrive_Skorvin")
        mount.mkdir()
        earlier = mount / "b.bin"
        earlier.write_bytes(EARLIER)
        self.graph.add_file("/Canlı/a.bin", PatternContent(BIG))
        self.check(["live", "/Canlı"], self.downloading_into(mount), places=[mount], earlier=[earlier])

    def test_cross_backup_to_a_disk(self):
        disk = temp_dir(self)
        earlier = pathlib.Path(disk, "Yedek", "a.bin")
        earlier.parent.mkdir()
        earlier.write_bytes(EARLIER)
        self.graph.add_file("/Belgeler/a.bin", PatternContent(BIG))
        self.target("usb_disk", disk)
        self.check(["cross-backup", "tgt_1", "/Belgeler", "/Yedek", "onedrive_to_target"], self.downloading_into(disk),
                   places=[disk], earlier=[earlier])

    def test_cross_backup_to_webdav(self):
        dav = CannedDav().start()
        self.addCleanup(dav.stop)
        self.graph.add_file("/Belgeler/a.bin", PatternContent(BIG))
        self.target("webdav", dav.url + "/dav")
        # The file comes into a temporary folder of the engine's, then goes to the server.
        self.check(["cross-backup", "tgt_1", "/Belgeler", "/Yedek", "onedrive_to_target"],
                   lambda tmp: lambda: bool(part_files(tmp)))
        self.assertEqual(dav.files, {})


if __name__ == "__main__":
    unittest.main()
