"""The web interface in a real browser (headless Chromium) against the agent, run by the
launcher as a user runs it, over the fake Graph.

One agent and one browser serve the whole class (starting Chromium costs a second or two);
each test opens its page anew. Screenshots of the main pages go to the build's test output
folder (`web-screenshots` beside the built modules), not into the repository.
"""
import json
import os
import pathlib
import re
import signal
import subprocess
import time
import types
import urllib.error
import urllib.request
import unittest

from installed import install_folder, signed_in_home
from tests.support import browser
from tests.support.fakes.graph import FakeGraph, slow_content
from tests.support.harness import MODULES, temp_dir

SHOTS = pathlib.Path(MODULES).parent / "web-screenshots"
# The smallest valid PNG images, as the fake's thumbnails: the browser must decode them.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f80f0000010101005f3f3a6d0000000049454e44ae426082")


@unittest.skipUnless(browser.available(), "Chromium or chromedriver is not installed")
class Interface(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.graph = FakeGraph(valid_tokens=["at-1"]).start()
        g = cls.graph
        g.drive["owner"] = {"user": {"displayName": "Deniz", "email": "d@x.test"}}
        g.add_file("/Belgeler/rapor.txt", content=b"x" * 1000)
        for i in range(3):  # a folder whose download moves a step a second, then takes its time
            g.add_file(f"/Yavaş/parça{i}.bin", content=slow_content(20, 0.05))
        g.add_file("/Yavaş/son.bin", content=slow_content(400, 0.05))
        for i in range(3):
            g.add_file(f"/Resimler/foto{i}.jpg", content=PNG if i != 1 else b"J" * 5000,
                       image={"width": 640, "height": 480}, thumbnails={"small": PNG, "large": PNG})
        g.add_file("/Resimler/klip.mp4", content=b"V" * 5000, video={"duration": 4000}, thumbnails={"small": PNG})
        scope = types.SimpleNamespace(addCleanup=cls.addClassCleanup)  # folders for the whole class
        cls.home = signed_in_home(scope)
        config = pathlib.Path(cls.home, ".config", "skorvin-cloud")
        (config / "settings.json").write_text(json.dumps({"web_port": 0}))
        cls.folder = install_folder(scope, graph=g)
        cls.env = dict(os.environ, HOME=cls.home)
        cls.agent = subprocess.Popen([os.path.join(cls.folder, "launcher"), "agent"], env=cls.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            cls.downloads = temp_dir(scope)
            cls.browser = browser.Browser(downloads=cls.downloads)
            cls.address = cls.wait_for_address()
            cls.browser.get(cls.launch_address())
            cls.browser.wait_for("#signin-state")
        except BaseException:
            cls.tearDownClass()
            raise
        SHOTS.mkdir(exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "browser", None):
            cls.browser.close()
        cls.agent.send_signal(signal.SIGTERM)
        try:
            cls.agent.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            cls.agent.kill()
            cls.agent.communicate()
        cls.graph.stop()

    @classmethod
    def ui(cls):
        r = subprocess.run([os.path.join(cls.folder, "launcher"), "ui", "--no-browser"], env=cls.env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)
        return r.stdout

    @classmethod
    def wait_for_address(cls):
        out = cls.ui()
        return out.split("Web arayüzü: ")[1].split()[0]

    @classmethod
    def launch_address(cls):
        return cls.ui().split("geçerli): ")[1].split()[0]

    def open(self, page, folder=None):
        """The page shown anew; for Dosyalar, `folder` shown in it."""
        b = self.browser
        b.get(f"{self.address}#/{page}")
        b.wait_until(lambda: b.script("return document.getElementById('page').dataset.page") == page)
        if folder is not None:
            b.type("#path-input", folder)
            b.click(".pathbar button[type=submit]")
            b.wait_until(lambda: b.script("return document.getElementById('path-input')?.value") == folder
                         and not b.find_all("#listing td[colspan]") or b.find_all("#listing tr[data-name]"))
        return b

    def shot(self, name):
        self.browser.screenshot(SHOTS / f"{name}.png")

    def test_account_shows_the_signed_in_user_and_quota(self):
        b = self.open("hesap")
        b.wait_for("#account-name")
        self.assertEqual(b.text("#signin-state"), "OneDrive oturumu açık.")
        self.assertEqual(b.text("#account-name"), "Deniz <d@x.test>")
        self.assertRegex(b.text("#account .bar"), r"/ .* \(%\d+\)")
        self.shot("hesap")

    def test_browse_and_upload_by_the_file_input(self):
        b = self.open("dosyalar", "/")
        b.click("#listing tr[data-name='Belgeler'] a.folder")
        b.wait_for("#listing tr[data-name='rapor.txt']")
        self.assertIn("Belgeler", b.text("#crumbs"))
        local = pathlib.Path(temp_dir(self), "yeni not.txt")
        local.write_bytes(b"merhaba " * 1000)
        b.type("#file-input", str(local), clear=False)
        b.wait_for("#listing tr[data-name='yeni not.txt']", timeout=30)
        self.assertEqual(self.graph.find("/Belgeler/yeni not.txt").content.read_all(), local.read_bytes())
        self.shot("dosyalar")

    def test_folder_made_and_renamed(self):
        b = self.open("dosyalar", "/")
        b.wait_for("#listing tr[data-name='Belgeler']")
        b.click("#new-folder")
        b.type("#dialog-input", "Taslaklar")
        b.click("#dialog-ok")
        b.wait_for("#listing tr[data-name='Taslaklar']")
        b.click("#listing tr[data-name='Taslaklar'] button.rename")
        b.type("#dialog-input", "Arşiv 2026")
        b.click("#dialog-ok")
        b.wait_for("#listing tr[data-name='Arşiv 2026']")
        self.assertIsNone(self.graph.find("/Taslaklar"))
        self.assertTrue(self.graph.find("/Arşiv 2026").is_folder)

    def test_photo_grid_loads_thumbnails(self):
        b = self.open("medya")
        b.wait_for("#media-grid figure[data-name='foto2.jpg'] img")
        decoded = "return [...document.querySelectorAll('#media-grid img')].filter(i => i.complete && i.naturalWidth > 0).length"
        b.wait_until(lambda: b.script(decoded) == 4, what="thumbnails not decoded")
        b.click("#media-grid figure[data-name='foto0.jpg']")
        large = "const i = document.querySelector('#viewer img'); return !!i && i.complete && i.naturalWidth > 0"
        b.wait_until(lambda: b.script(large), what="the photo was not shown")
        self.assertIn("/api/content?", b.script("return document.querySelector('#viewer img').src"))
        b.click("#viewer button.close")
        # a picture the browser cannot decode: the drive's large thumbnail instead, said so
        b.click("#media-grid figure[data-name='foto1.jpg']")
        b.wait_until(lambda: b.script(large) and "küçük resmi" in b.text("#viewer .note"), what="no fallback")
        b.click("#viewer button.close")
        # a video plays from the drive, the player asking for byte ranges
        b.click("#media-grid figure[data-name='klip.mp4']")
        self.assertIn("/api/content?", b.script("return document.querySelector('#viewer video').src"))
        ranged = ("return performance.getEntriesByType('resource').some(e => e.initiatorType === 'video'"
                  " && e.name.includes('/api/content?') && e.responseStatus === 206)")
        b.wait_until(lambda: b.script(ranged), what="the player was not answered a byte range")
        b.click("#viewer button.close")
        b.click("button[data-filter=photo]")
        b.wait_until(lambda: len(b.find_all("#media-grid figure")) == 3 and not b.find_all("figure[data-name='klip.mp4']"))
        self.shot("medya")

    def test_a_file_downloads_in_the_browser(self):
        b = self.open("dosyalar", "/Belgeler")
        link = "#listing tr[data-name='rapor.txt'] a.download"
        b.wait_for(link)
        b.click(link)
        saved = pathlib.Path(self.downloads, "rapor.txt")
        b.wait_until(lambda: saved.exists() and saved.read_bytes() == b"x" * 1000, what="the browser saved nothing")

    def test_a_folder_download_moves_and_is_cancelled(self):
        b = self.open("dosyalar", "/")
        b.click("#listing tr[data-name='Yavaş'] button.download")
        b.wait_until(lambda: "indiriliyor" in b.script("return document.getElementById('toast').textContent"))
        b.click("#nav a[data-page=aktarimlar]")
        percent = "return +(document.querySelector('#running li.job .bar')?.getAttribute('aria-valuenow') ?? -1)"
        first = b.wait_until(lambda: b.script(percent) > 0 and b.script(percent))
        b.wait_until(lambda: b.script(percent) > first, what="the progress did not move")
        self.assertIn("kalan", b.text("#running li.job .facts"))
        self.shot("aktarimlar")
        b.click("#running li.job button.cancel")
        b.wait_for("#running li.empty")
        b.wait_until(lambda: re.search(r"\.bin .*İptal edildi", b.text("#history")), what="no cancelled entry")
        leftovers = [p.name for p in pathlib.Path(self.home, "Yavaş").iterdir() if p.name.startswith(".") or p.name == "son.bin"]
        self.assertEqual(leftovers, [])

    def test_profile_added_and_run(self):
        local = pathlib.Path(temp_dir(self))
        (local / "a.txt").write_text("yedek")
        b = self.open("yedekleme")
        b.type("#profile-form input[name=name]", "Tarayıcı yedeği")
        b.type("#profile-form input[name=local_dir]", str(local))
        b.type("#profile-form input[name=remote_dir]", "/TarayiciYedek")
        b.click("#profile-form button[type=submit]")
        card = "article.profile:last-child"
        b.wait_until(lambda: "Tarayıcı yedeği" in b.text(card))
        b.click(f"{card} button.run")
        b.wait_until(lambda: "1 aktarıldı" in b.text(f"{card} .last"), timeout=30)
        self.assertEqual(self.graph.find("/TarayiciYedek/a.txt").content.read_all(), b"yedek")
        self.shot("yedekleme")

    def test_a_run_that_fails_at_once_shows_on_its_card(self):
        local = pathlib.Path(temp_dir(self), "gidecek")
        local.mkdir()
        b = self.open("yedekleme")
        b.type("#profile-form input[name=name]", "Kayıp klasör")
        b.type("#profile-form input[name=local_dir]", str(local))
        b.type("#profile-form input[name=remote_dir]", "/Kayip")
        b.click("#profile-form button[type=submit]")
        card = "article.profile:last-child"
        b.wait_until(lambda: "Kayıp klasör" in b.text(card))
        self.assertFalse(b.find_all(f"{card} .last.error"))
        local.rmdir()
        b.click(f"{card} button.run")
        b.wait_until(lambda: "bulunamadı" in b.text(f"{card} .last.error"), timeout=30,
                     what=f"no failure on the card: {b.text(card)!r}")

    def test_target_added_after_its_check(self):
        disk = temp_dir(self)
        b = self.open("hedefler")
        b.type("#target-form input[name=name]", "Yok olan disk")
        b.type("#target-form input[name=host_or_path]", os.path.join(disk, "yok"))
        b.click("#target-form button[type=submit]")
        b.wait_until(lambda: "Hedef kaydedilmedi" in b.text("#toast"))
        b.type("#target-form input[name=name]", "Yedek disk")
        b.type("#target-form input[name=host_or_path]", disk)
        b.type("#target-form input[name=remote_root]", "/Kök")
        b.click("#target-form button[type=submit]")
        b.wait_until(lambda: "Kök klasör bulunamadı" in b.text("#toast"))
        os.makedirs(os.path.join(disk, "Kök", "Eski"))
        b.click("#target-form button[type=submit]")
        b.wait_until(lambda: "Yedek disk" in b.text("#targets"))
        self.assertNotIn("Yok olan disk", b.text("#targets"))
        # browsed and backed up to from its root folder
        card = "article.target:last-child"
        b.click(f"{card} button.browse")
        b.wait_until(lambda: "Eski/" in b.text(f"{card} .listing"))
        b.type(f"{card} input[name=onedrive_folder]", "/Belgeler")
        b.type(f"{card} input[name=target_folder]", "/Yeni")
        b.click(f"{card} form button[type=submit]")
        copied = pathlib.Path(disk, "Kök", "Yeni", "rapor.txt")
        b.wait_until(lambda: copied.exists() and copied.read_bytes() == b"x" * 1000, timeout=30,
                     what="the cross backup copied nothing")
        self.shot("hedefler")


class Launch(unittest.TestCase):
    """`ui` as the desktop user runs it: no browser needed here."""

    def test_ui_starts_the_agent_once_and_prints_a_one_time_address(self):
        home = temp_dir(self)
        config = pathlib.Path(home, ".config", "skorvin-cloud")
        config.mkdir(parents=True)
        (config / "settings.json").write_text(json.dumps({"web_port": 0}))
        launcher = os.path.join(install_folder(self), "launcher")
        env = dict(os.environ, HOME=home)

        def ui():
            r = subprocess.run([launcher, "ui", "--no-browser"], env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            return r.stdout.split("Web arayüzü: ")[1].split()[0], r.stdout.split("geçerli): ")[1].split()[0]

        address, once = ui()
        state = json.loads((config / "agent_state.json").read_text())
        self.addCleanup(self.stop_agent, state["pid"])
        self.assertEqual(state["web"], address)
        self.assertRegex(address, r"^http://127\.0\.0\.1:\d+/$")
        # a second `ui` finds the same agent and makes another address
        again, twice = ui()
        self.assertEqual(again, address)
        self.assertEqual(json.loads((config / "agent_state.json").read_text())["pid"], state["pid"])
        self.assertNotEqual(twice, once)
        opener = urllib.request.build_opener(NoRedirect)
        self.assertEqual(opener.open(once, timeout=10).status, 303)
        with self.assertRaises(urllib.error.HTTPError) as refused:
            opener.open(once, timeout=10)
        self.assertEqual(refused.exception.code, 403)

    def stop_agent(self, pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)
        os.kill(pid, signal.SIGKILL)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None

    def http_error_303(self, req, fp, code, msg, headers):
        return fp


if __name__ == "__main__":
    unittest.main()
