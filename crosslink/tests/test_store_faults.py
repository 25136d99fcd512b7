"""A full disk and a read-only configuration folder while each store is written (settings,
tokens, history, backup profiles, storage targets) and while a download lands: the write
fails with the system's error naming the file, the earlier file stays whole and no temporary
file is left. Each case runs in a mount namespace of its own over small tmpfs mounts, which
end with it; where the machine allows no such mount the cases are skipped."""
import json
import os
import unittest

from tests.support.harness import private_mounts, run_private, temp_dir

CHILD = r"""
import errno, json, os, subprocess, sys
import skygate, crosslink
from tests.support.fakes.graph import FakeGraph

mode, dl = sys.argv[1], sys.argv[2]
cfg = skygate.CONFIG_DIR
g = FakeGraph(valid_tokens=("at-1",)).start()
skygate.GRAPH_BASE_URL = g.base_url
e = skygate.OneDriveEngine()
bridge = crosslink.MultiCloudBridgeEngine(None)


def target(name):
    return crosslink.MultiCloudTarget(id="t1", name=name, provider="webdav", host_or_path="https://dav.example/x",
                                      username="u", secret_or_token="gizli-" + name)


# The earlier state of every store and of the download's destination.
e.save_settings({"theme": "koyu"})
e._save_tokens({"access_token": "at-1", "refresh_token": "rt-1", "expires_in": 3600})
e._append_transfer_history("↓ İndirme", "eski.txt", "1 B", "Başarılı", "/x")
skygate.OneDriveEngine.save_backup_profiles([skygate.BackupProfile("p1", "Profil", "/l", "/r", "pc_to_cloud")])
bridge.save_targets([target("eski")])
with open(os.path.join(dl, "d.bin"), "wb") as f:
    f.write(b"previous")

g.add_file("/d.bin", content=b"n" * (600 * 1024))
ok, items = e.list_folder("/")
item = [i for i in items if i.name == "d.bin"][0]


def snapshot(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".lock"):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read().decode("utf-8", "replace")
    return out


def fill(folder):
    fd = os.open(os.path.join(folder, ".filler"), os.O_WRONLY | os.O_CREAT)
    try:
        while True:
            os.write(fd, b"\0" * 65536)
    except OSError as x:
        assert x.errno == errno.ENOSPC, x
    try:
        while True:
            os.write(fd, b"\0")
    except OSError:
        pass
    os.close(fd)


before = {"cfg": snapshot(cfg), "dl": snapshot(dl)}
if mode == "full":
    fill(cfg)
    fill(dl)
elif mode == "full-destination":
    fill(dl)
else:
    for folder in (cfg, dl):
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True)

writes = {
    "settings": lambda: e.save_settings({"theme": "açık"}),
    "tokens": lambda: e._save_tokens({"access_token": "at-2", "refresh_token": "rt-2"}),
    "history": lambda: e._append_transfer_history("↑ Yükleme", "yeni.txt", "1 B", "Başarılı", "/y"),
    "profiles": lambda: skygate.OneDriveEngine.save_backup_profiles([]),
    "targets": lambda: bridge.save_targets([target("yeni")]),
    "download": lambda: e.download_item(item, dl),
}
if mode == "full-destination":
    writes = {"download": writes["download"]}
results = {}
for name, write in writes.items():
    try:
        results[name] = {"returned": write()}
    except OSError as x:
        results[name] = {"errno": x.errno, "text": str(x)}
    except BaseException as x:
        results[name] = {"other": type(x).__name__ + ": " + str(x)}
after = {"cfg": snapshot(cfg), "dl": snapshot(dl)}
history = [r.status + " " + r.detail for r in skygate.OneDriveEngine.load_transfer_history()]
for side in after.values():
    side.pop(".filler", None)
g.stop()
print(json.dumps({"before": before, "after": after, "results": results, "history": history}, ensure_ascii=False))
"""

SETUP = """
mkdir -p "$HOME/.config/skorvin-cloud" "$HOME/dl"
mount -t tmpfs -o size=256k,mode=0700 tmpfs "$HOME/.config/skorvin-cloud"
mount -t tmpfs -o size=256k,mode=0700 tmpfs "$HOME/dl"
"""

# The files a failed write may name (a target's secret is stored before the target file).
STORE_FILES = {"settings": ("settings.json",), "tokens": ("onedrive_token.json",),
               "history": ("transfer_history.json",), "profiles": ("backup_profiles.json",),
               "targets": ("multicloud_targets.json", "multicloud_secrets.json")}


@unittest.skipIf(private_mounts()[0] is None, private_mounts()[1])
class StoreFaults(unittest.TestCase):
    def run_mode(self, mode):
        home = os.path.join(temp_dir(self), "home")
        os.makedirs(home)
        r = run_private(CHILD, SETUP, home=home, args=[mode, os.path.join(home, "dl")], timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        return json.loads(r.stdout.strip().splitlines()[-1])

    def check(self, mode, code, reason):
        out = self.run_mode(mode)
        # Nothing changed, nothing added: every earlier file is whole.
        self.assertEqual(out["after"], out["before"])
        results = out["results"]
        for store, file_names in STORE_FILES.items():
            with self.subTest(store=store):
                self.assertEqual(results[store].get("errno"), code, results[store])
                self.assertIn(reason, results[store]["text"])
                self.assertTrue(any(n in results[store]["text"] for n in file_names), results[store])
        with self.subTest(store="download"):
            got = results["download"]
            # The failure comes back as the pair, or, when its "Hata" entry cannot be written
            # to the history either, as that write's error.
            if "returned" in got:
                ok, message = got["returned"]
                self.assertFalse(ok)
                self.assertTrue(message.startswith("İndirme hatası (d.bin): "), message)
                self.assertIn(reason, message)
            else:
                self.assertEqual(got.get("errno"), code, got)
                self.assertIn("transfer_history.json", got["text"])

    def test_full_disk(self):
        self.check("full", 28, "diskte yer kalmadı")

    def test_full_destination_of_a_download(self):
        out = self.run_mode("full-destination")
        self.assertEqual(out["after"]["dl"], out["before"]["dl"])
        ok, message = out["results"]["download"]["returned"]
        self.assertFalse(ok)
        self.assertTrue(message.startswith("İndirme hatası (d.bin): diskte yer kalmadı"), message)
        self.assertEqual(out["history"][0], "Hata " + message[len("İndirme hatası (d.bin): "):])

    def test_read_only_folders(self):
        # A read-only mount holds for root as well, where a folder's mode would not.
        self.check("ro", 30, "dosya sistemi salt okunur")


if __name__ == "__main__":
    unittest.main()
