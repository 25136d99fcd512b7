"""The host application through the launcher, as a user runs it, against the fakes."""
import json
import os
import random
import signal
import socket
import subprocess
import time
import unittest

from tests.support.fakes.graph import FakeGraph
from tests.support.fakes.identity import FakeIdentity, install_fake_browser
from installed import install_folder
from tests.support.harness import stub_program, temp_dir


class App(unittest.TestCase):
    def run_cli(self, *args, home=None, idp=None, graph=None, timeout=120):
        folder = install_folder(self, idp, graph)
        env = dict(os.environ, HOME=home or temp_dir(self))
        return subprocess.run([os.path.join(folder, "launcher"), *args], env=env, capture_output=True,
                              text=True, timeout=timeout)

    def test_help(self):
        r = self.run_cli("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        for command in ("status", "login-device", "logout", "account"):
            self.assertIn(command, r.stdout)

    def test_status_shows_folder_and_sign_in_state(self):
        home = temp_dir(self)
        r = self.run_cli("status", home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(os.path.join(home, ".config", "skorvin-cloud"), r.stdout)
        self.assertIn("OneDrive oturumu: kapalı", r.stdout)

    def test_unknown_command_fails(self):
        r = self.run_cli("no-such-command")
        self.assertEqual(r.returncode, 2)

    def test_device_sign_in_account_and_sign_out(self):
        home = temp_dir(self)
        with FakeIdentity() as idp, FakeGraph(valid_tokens=[f"at-{n}" for n in range(1, 6)]) as graph:
            idp.device_interval = 0
            idp.device_script = ["authorization_pending"]
            graph.drive["owner"] = {"user": {"displayName": "Deniz", "email": "d@x.test"}}
            r = self.run_cli("login-device", home=home, idp=idp, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("kodu girin", r.stdout)
            self.assertIn("Microsoft OneDrive resmi cihaz kodu ile bağlantı tamamlandı!", r.stdout)
            r = self.run_cli("status", home=home, idp=idp, graph=graph)
            self.assertIn("OneDrive oturumu: açık", r.stdout)
            r = self.run_cli("account", home=home, idp=idp, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Deniz <d@x.test>", r.stdout)
            r = self.run_cli("logout", home=home)
            self.assertEqual(r.returncode, 0, r.stderr)
            r = self.run_cli("account", home=home, idp=idp, graph=graph)
            self.assertEqual(r.returncode, 1)
            self.assertIn("Oturum açılmamış", r.stderr)


    def test_two_way_backup_profile_through_the_launcher(self):
        home = temp_dir(self)
        local = os.path.join(home, "yerel")
        os.makedirs(os.path.join(local, "alt"))
        with open(os.path.join(local, "not.txt"), "w") as f:
            f.write("yerel not")
        with FakeIdentity() as idp, FakeGraph(valid_tokens=("at-1",)) as graph:
            graph.add_file("/Yedek/uzak.txt", b"uzak")
            graph.add_folder("/Yedek/uzak-alt")
            profile = [{"id": "iki", "name": "İki Yön", "local_dir": local, "remote_dir": "/Yedek",
                        "direction": "two_way"}]
            cfg = os.path.join(home, ".config", "skorvin-cloud")
            os.makedirs(cfg)
            with open(os.path.join(cfg, "backup_profiles.json"), "w") as f:
                json.dump(profile, f)
            with open(os.path.join(cfg, "onedrive_token.json"), "w") as f:
                json.dump({"access_token": "at-1", "refresh_token": "rt-1"}, f)
            r = self.run_cli("profiles", home=home, idp=idp, graph=graph)
            self.assertIn("iki: İki Yön", r.stdout)
            r = self.run_cli("backup", "iki", home=home, idp=idp, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Yeni Aktarılan Dosya: 2", r.stdout)
            # The folders beside the files, on either side, are not backed up, and the result says so.
            self.assertIn("Hata Sayısı: 0\n2 alt klasör yedeklenmedi\n", r.stdout)
            self.assertIn("%100 Yedekleme işlemi tamamlandı.", r.stderr)
            self.assertEqual(graph.item("/Yedek/not.txt").size, len("yerel not"))
            with open(os.path.join(local, "uzak.txt"), "rb") as f:
                self.assertEqual(f.read(), b"uzak")
            r = self.run_cli("backup", "iki", home=home, idp=idp, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Yeni Aktarılan Dosya: 0\nZaten Güncel (Atlanan): 2\n", r.stdout)


    def test_a_backup_with_failed_files_exits_1_and_lists_every_one(self):
        home = temp_dir(self)
        local = os.path.join(home, "yerel")
        os.makedirs(local)
        with open(os.path.join(local, "iyi.txt"), "w") as f:
            f.write("iyi")
        for i in range(7):  # more than the summary's own five, named in bytes that are not UTF-8
            open(os.fsencode(local) + b"/bozuk-\xe9-%d.txt" % i, "wb").close()
        with FakeGraph(valid_tokens=("at-1",)) as graph:
            cfg = os.path.join(home, ".config", "skorvin-cloud")
            os.makedirs(cfg)
            with open(os.path.join(cfg, "backup_profiles.json"), "w") as f:
                json.dump([{"id": "b", "name": "Bozuk", "local_dir": local, "remote_dir": "/Yedek",
                            "direction": "pc_to_cloud"}], f)
            with open(os.path.join(cfg, "onedrive_token.json"), "w") as f:
                json.dump({"access_token": "at-1"}, f)
            r = self.run_cli("backup", "b", home=home, graph=graph)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertNotIn("Hata Detayları", r.stderr)  # the whole list below stands for the summary's five
        lines = r.stderr.splitlines()
        self.assertIn("Hata Sayısı: 7", lines)
        start = lines.index("Hata: 7 dosya aktarılamadı:")
        self.assertGreater(start, lines.index("Hata Sayısı: 7"))
        self.assertEqual(lines[start + 1:], [f"  bozuk-\\xe9-{i}.txt: Dosya adı UTF-8 değil, OneDrive'a yüklenemez: "
                                             f"{local}/bozuk-\\xe9-{i}.txt" for i in range(7)])
        self.assertEqual(graph.item("/Yedek/iyi.txt").size, 3)

    def test_upload_of_a_large_file_through_a_session(self):
        home = temp_dir(self)
        big = os.path.join(temp_dir(self), "büyük.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(20 * 1024 * 1024))
        with FakeGraph(valid_tokens=("at-1",)) as graph:
            cfg = os.path.join(home, ".config", "skorvin-cloud")
            os.makedirs(cfg)
            with open(os.path.join(cfg, "onedrive_token.json"), "w") as f:
                json.dump({"access_token": "at-1"}, f)
            r = self.run_cli("upload", big, "Arşiv/", home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("parçalı aktarımla OneDrive'a yüklendi.", r.stdout)
            self.assertIn("%100 Yükleme tamamlandı: büyük.bin", r.stderr)
            session = graph.session()
            self.assertEqual(len(session.chunks), 4)
            self.assertEqual(session.connection_count, 1)
            self.assertEqual(graph.item("/Arşiv/büyük.bin").size, 20 * 1024 * 1024)


    def test_list_download_and_item_commands_through_the_launcher(self):
        home = temp_dir(self)
        dest = temp_dir(self)
        with FakeGraph(valid_tokens=("at-1",)) as graph:
            graph.add_file("/Belgeler/rapor.pdf", b"%PDF" * 100000, modified="2024-05-01T12:34:56Z")
            graph.add_file("/Belgeler/Alt/not.txt", b"not")
            graph.page_size = 1
            cfg = os.path.join(home, ".config", "skorvin-cloud")
            os.makedirs(cfg)
            with open(os.path.join(cfg, "onedrive_token.json"), "w") as f:
                json.dump({"access_token": "at-1"}, f)
            r = self.run_cli("list", "/Belgeler", home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.splitlines()[:2][1].split()[-1], "rapor.pdf")
            self.assertIn("Alt/", r.stdout.splitlines()[0])
            self.assertIn("2024-05-01 12:34", r.stdout)

            r = self.run_cli("download", "/Belgeler/rapor.pdf", dest, home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("bilgisayara indirildi", r.stdout)
            self.assertIn("%100 İndirme tamamlandı: rapor.pdf", r.stderr)
            with open(os.path.join(dest, "rapor.pdf"), "rb") as f:
                self.assertEqual(f.read(), b"%PDF" * 100000)
            r = self.run_cli("download", "/Belgeler", dest, home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(dest, "Belgeler", "Alt", "not.txt"), "rb") as f:
                self.assertEqual(f.read(), b"not")
            r = self.run_cli("download", "/Belgeler/yok.txt", dest, home=home, graph=graph)
            self.assertEqual(r.returncode, 1)
            self.assertIn("bulunamadı", r.stderr)

            r = self.run_cli("mkdir", "/Belgeler", "Yeni", home=home, graph=graph)
            self.assertEqual((r.returncode, r.stdout.strip()), (0, "'Yeni' klasörü OneDrive'da oluşturuldu."))
            r = self.run_cli("rename", "/Belgeler/Yeni", "Eski", home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIsNotNone(graph.find("/Belgeler/Eski"))
            r = self.run_cli("share", "/Belgeler/rapor.pdf", home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith(graph.url + "/s/"), r.stdout)
            r = self.run_cli("delete", "/Belgeler/Eski", home=home, graph=graph)
            self.assertEqual((r.returncode, r.stdout.strip()), (0, "'Eski' OneDrive geri dönüşüm kutusuna taşındı."))
            r = self.run_cli("history", home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.splitlines()
            self.assertEqual(len(lines), 5)  # the first download, then not.txt, Alt, rapor.pdf, Belgeler
            self.assertIn("↓ İndirme  Başarılı  Belgeler (Klasör)", lines[0])
            self.assertIn("rapor.pdf", lines[-1])


    def test_media_thumbnail_and_open_through_the_launcher(self):
        home = temp_dir(self)
        stubs = temp_dir(self)
        record = os.path.join(stubs, "mpv.args")
        stub_program(stubs, "mpv", f'printf "%s\\n" "$@" > "{record}.tmp"; exec /bin/mv "{record}.tmp" "{record}"\n')
        with FakeGraph(valid_tokens=("at-1",)) as graph:
            graph.add_file("/a.jpg", b"a", modified="2024-05-01T10:00:00Z",
                           thumbnails={"large": b"L" * 200, "small": b"S" * 150})
            graph.add_file("/b.mp4", b"b", modified="2024-05-02T10:00:00Z")
            graph.add_file("/Pictures/c.png", b"c", modified="2024-05-03T10:00:00Z")
            graph.add_file("/notes.txt", b"n")
            cfg = os.path.join(home, ".config", "skorvin-cloud")
            os.makedirs(cfg)
            with open(os.path.join(cfg, "onedrive_token.json"), "w") as f:
                json.dump({"access_token": "at-1"}, f)
            r = self.run_cli("media", home=home, graph=graph)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.splitlines()
            self.assertEqual([line.split()[-1] for line in lines[:3]], ["/Pictures/c.png", "/b.mp4", "/a.jpg"])
            self.assertEqual(lines[3], "3 medya öğesi")
            r = self.run_cli("media", "--filter", "video", home=home, graph=graph)
            self.assertEqual(r.stdout.splitlines()[0].split()[-1], "/b.mp4")
            self.assertEqual(len(r.stdout.splitlines()), 2)

            for args, content in ((("thumbnail", "/a.jpg"), b"L" * 200), (("thumbnail", "/a.jpg", "--small"), b"S" * 150)):
                r = self.run_cli(*args, home=home, graph=graph)
                self.assertEqual(r.returncode, 0, r.stderr)
                path = r.stdout.strip()
                self.assertTrue(path.startswith(os.path.join(home, ".cache", "skorvin-cloud", "thumbnails")), path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content)
            r = self.run_cli("thumbnail", "/notes.txt", home=home, graph=graph)
            self.assertEqual(r.returncode, 1)

            folder = install_folder(self, None, graph)
            env = dict(os.environ, HOME=home, PATH=stubs)
            r = subprocess.run([os.path.join(folder, "launcher"), "open", "/b.mp4"], env=env, capture_output=True,
                               text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.strip(), "'b.mp4' videosu mpv üzerinden doğrudan duzar akışı (stream) ile açıldı.")
            for _ in range(2000):
                if os.path.exists(record):
                    break
                time.sleep(0.01)
            with open(record) as f:
                self.assertEqual(f.read(), graph.download_url("/b.mp4") + "\n")



class SignInCommands(unittest.TestCase):
    """Browser, native-client redirect and token-import sign-ins through the launcher."""

    def launch(self, *args, home, idp=None, path=None, stdin=None):
        folder = install_folder(self, idp)
        env = dict(os.environ, HOME=home, PATH=path or os.environ["PATH"])
        return subprocess.run([os.path.join(folder, "launcher"), *args], env=env, input=stdin, capture_output=True,
                              text=True, timeout=120)

    def signed_in(self, home) -> bool:
        return "OneDrive oturumu: açık" in self.launch("status", home=home).stdout

    def test_ctrl_c_ends_a_waiting_command_at_once(self):
        home = temp_dir(self)
        with FakeIdentity() as idp:
            idp.device_interval = 0
            idp.device_script = ["authorization_pending"] * 100
            folder = install_folder(self, idp, None)
            p = subprocess.Popen([os.path.join(folder, "launcher"), "login-device"], env=dict(os.environ, HOME=home),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                self.assertIn("kodu girin", p.stdout.readline())
                p.send_signal(signal.SIGINT)
                started = time.monotonic()
                out, err = p.communicate(timeout=30)
            finally:
                if p.poll() is None:
                    p.kill()
            self.assertEqual(p.returncode, 130, err)
            self.assertLess(time.monotonic() - started, 5)
            self.assertIn("İptal edildi.", err)

    def test_browser_sign_in_with_a_fake_browser(self):
        home = temp_dir(self)
        # A callback port below the range handed out to outgoing connections.
        while True:
            port = random.randint(16384, 32767)
            with socket.socket() as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                try:
                    s.bind(("127.0.0.1", port))
                    break
                except OSError:
                    continue
        config = os.path.join(home, ".config", "skorvin-cloud")
        os.makedirs(config)
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"redirect_uri": f"http://localhost:{port}/"}, f)
        browser = install_fake_browser(temp_dir(self))
        with FakeIdentity() as idp:
            r = self.launch("login-browser", "--timeout", "60", home=home, idp=idp,
                            path=browser + os.pathsep + os.environ["PATH"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Microsoft OneDrive hesabına başarıyla bağlanıldı!", r.stdout)
            self.assertEqual(idp.token_requests[0][0], "authorization_code")
        self.assertTrue(self.signed_in(home))
        with open(os.path.join(browser, "page.html"), encoding="utf-8") as f:
            self.assertIn("Bağlantısı Başarıyla Kuruldu", f.read())

        # Nothing answers: the limit ends the command with the time-out text.
        quiet = install_fake_browser(temp_dir(self), "")
        r = self.launch("login-browser", "--timeout", "0", home=home, path=quiet + os.pathsep + os.environ["PATH"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("Hata: Tarayıcı üzerinden giriş süresi doldu veya iptal edildi.", r.stderr)

    def test_native_redirect_by_argument_and_by_standard_input(self):
        with FakeIdentity() as idp:
            home = temp_dir(self)
            pasted = "https://login.microsoftonline.com/common/oauth2/nativeclient?code=M.one"
            r = self.launch("login-native", pasted, home=home, idp=idp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Microsoft OneDrive hesabına doğrudan resmi URL ile bağlanıldı!", r.stdout)
            self.assertEqual(dict(idp.token_requests[-1][1])["code"], "M.one")

            home = temp_dir(self)
            r = self.launch("login-native", home=home, idp=idp, stdin="  M.two\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(idp.authorize_url + "?client_id=", r.stdout)
            self.assertEqual(dict(idp.token_requests[-1][1])["code"], "M.two")
            self.assertTrue(self.signed_in(home))

            r = self.launch("login-native", home=temp_dir(self), idp=idp, stdin="")
            self.assertEqual(r.returncode, 1)
            self.assertIn("Lütfen Microsoft girişinden sonraki adres çubuğu URL'sini veya kodu yapıştırın.", r.stderr)

    def test_token_imports(self):
        home = temp_dir(self)
        r = self.launch("import-token", home=home, stdin='{"access_token": "at-x", "refresh_token": "rt-x"}\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("OneDrive erişim anahtarı (Token) başarıyla içe aktarıldı.", r.stdout)
        self.assertTrue(self.signed_in(home))

        home = temp_dir(self)
        r = self.launch("import-token", "bare-token", home=home)
        self.assertIn("Erişim anahtarı (Bearer Token) kaydedildi.", r.stdout)

        home = temp_dir(self)
        r = self.launch("import-rclone", home=home)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Hata: Sistemde ~/.config/rclone/rclone.conf dosyası bulunamadı.", r.stderr)
        os.makedirs(os.path.join(home, ".config", "rclone"))
        with open(os.path.join(home, ".config", "rclone", "rclone.conf"), "w") as f:
            f.write('[gd]\ntype = drive\ntoken = {"access_token": "gd"}\n'
                    '[od]\ntype = onedrive\ntoken = {"access_token": "od", "expiry": "2030-01-01T00:00:00Z"}\n')
        r = self.launch("import-rclone", home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(self.signed_in(home))

if __name__ == "__main__":
    unittest.main()
