"""The mount-folder commands through the launcher: preparing the folder with its bookmark, and
the live folder uploading a dropped file until Ctrl-C."""
import os
import pathlib
import queue
import signal
import subprocess
import threading
import unittest

from installed import install_folder, signed_in_home
from tests.support.fakes.graph import FakeGraph
from tests.support.harness import temp_dir

LINE_WAIT = 30  # a guard against a hang: a watcher cycle is 4 s


class MountCommands(unittest.TestCase):
    def command(self, *args, home, graph=None):
        folder = install_folder(self, None, graph)
        return [os.path.join(folder, "launcher"), *args], dict(os.environ, HOME=home)

    def test_mount_prepare(self):
        home = temp_dir(self)
        argv, env = self.command("mount-prepare", home=home)
        r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
        mount = pathlib.Path(home, "OneDrive_Skorvin")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, f"'{mount}' klasörü hazırlandı ve Linux Dosya Yöneticisi sol paneline eklendi.\n")
        self.assertEqual(pathlib.Path(home, ".config", "gtk-3.0", "bookmarks").read_text(),
                         f"{mount.as_uri()} Skorvin_OneDrive_Duzar\n")

    def test_live_refused_without_sign_in(self):
        argv, env = self.command("live", home=temp_dir(self))
        r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr, f"Hata: Önce Microsoft OneDrive hesabınızı bağlamanız gerekiyor. "
                                   f"Bağlanmak için: {argv[0]} login-device (bu makinede tarayıcı varsa "
                                   f"{argv[0]} login-browser)\n")

    def test_live_uploads_a_dropped_file_until_ctrl_c(self):
        graph = FakeGraph(valid_tokens=("at-1",)).start()
        self.addCleanup(graph.stop)
        home = signed_in_home(self)
        mount = pathlib.Path(home, "OneDrive_Skorvin")
        argv, env = self.command("live", "/Canlı", "--no-pull", home=home, graph=graph)
        p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(p.kill)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line.rstrip("\n")) for line in p.stdout], daemon=True).start()

        def next_line():
            try:
                return lines.get(timeout=LINE_WAIT)
            except queue.Empty:
                self.fail("no further line from live")

        self.assertEqual(next_line(), f"OneDrive '/Canlı' dizini '{mount}' konumuna bağlandı ve canlı izleme başlatıldı!")
        self.assertEqual(next_line(), f"Canlı klasör köprüsü aktif ({mount} ⇄ OneDrive:/Canlı)")
        (mount / "alt").mkdir()
        (mount / "alt" / "a.txt").write_text("merhaba")
        self.assertEqual(next_line(), "Otomatik yüklendi: a.txt ➔ /Canlı/alt")
        self.assertIsNotNone(graph.find("/Canlı/alt/a.txt"))
        p.send_signal(signal.SIGINT)
        self.assertEqual(p.wait(LINE_WAIT), 130)
        err = p.stderr.read()
        self.assertEqual(err, "İptal edildi.\n")


if __name__ == "__main__":
    unittest.main()
