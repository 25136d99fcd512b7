"""list_target_directory: disk targets listed from the file system, the other providers handed
to their clients, failures in one fixed form."""
import os
import pathlib
import unittest

import crosslink
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import temp_dir


def disk(path, provider="usb_disk"):
    return crosslink.MultiCloudTarget("d1", "Disk", provider, str(path))


class TargetListing(unittest.TestCase):
    def setUp(self):
        self.mount = pathlib.Path(temp_dir(self))
        self.bridge = crosslink.MultiCloudBridgeEngine(FakeEngine())

    def test_disk_root_sorted_hidden_left_out(self):
        for name in ("b.txt", "a.txt", ".gizli"):
            (self.mount / name).write_bytes(b"xy")
        os.utime(self.mount / "a.txt", ns=(0, 1714566896_250000000))
        (self.mount / "A").mkdir()
        ok, items = self.bridge.list_target_directory(disk(self.mount))
        self.assertTrue(ok, items)
        self.assertEqual([(i.name, i.path, i.is_folder, i.size) for i in items],
                         [("A", "/A", True, 0), ("a.txt", "/a.txt", False, 2), ("b.txt", "/b.txt", False, 2)])
        self.assertIsInstance(items[0], crosslink.TargetFileItem)
        self.assertRegex(items[1].modified_str, r"^\d{4}-\d\d-\d\d \d\d:\d\d$")
        self.assertEqual(items[1].modified_ts, 1714566896.25)  # the file's time, to the second and below

    def test_disk_names_that_are_not_utf8_come_as_os_fsdecode_gives_them(self):
        raw = os.fsencode(self.mount) + b"/\xffk\xfc\xe7\xfck.txt"
        with open(raw, "wb") as f:
            f.write(b"abc")
        ok, items = self.bridge.list_target_directory(disk(self.mount))
        self.assertTrue(ok, items)
        name = os.fsdecode(b"\xffk\xfc\xe7\xfck.txt")
        self.assertEqual([(i.name, i.path, i.size) for i in items], [(name, "/" + name, 3)])
        self.assertEqual(os.fsencode(os.path.join(self.mount, items[0].name)), raw)

    def test_disk_missing_folders_made_and_relative_paths(self):
        ok, items = self.bridge.list_target_directory(disk(self.mount), remote_path="/Yedek/2024")
        self.assertEqual((ok, items), (True, []))
        (self.mount / "Fotolar").mkdir()
        (self.mount / "Fotolar" / "x.jpg").write_bytes(b"")
        self.assertEqual(self.bridge.list_target_directory(disk(self.mount), "Fotolar"),
                         self.bridge.list_target_directory(disk(self.mount), "/Fotolar"))
        self.assertEqual(self.bridge.list_target_directory(disk(self.mount), "Fotolar")[1][0].path, "/Fotolar/x.jpg")

    def test_failures(self):
        gone = self.mount / "unplugged"
        self.assertEqual(self.bridge.list_target_directory(disk(str(gone) + "/")),
                         (False, f"Disk bağlama noktası bulunamadı: {gone}"))
        self.assertFalse(gone.exists())
        os.symlink(self.mount / "nowhere", self.mount / "broken")
        ok, message = self.bridge.list_target_directory(disk(self.mount))
        self.assertFalse(ok)
        self.assertEqual(message, f"Hedef listeleme hatası: böyle bir dosya veya klasör yok: "
                                  f"'{self.mount / 'broken'}'")
        ok, message = self.bridge.list_target_directory(disk(self.mount), "/../..")
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Hedef listeleme hatası: "), message)

    def test_dispatch(self):
        calls = []

        class Bridge(crosslink.MultiCloudBridgeEngine):
            def _webdav_list(self, target, remote_path):
                calls.append(("webdav", target.provider, remote_path))
                return False, "sunucu yanıt vermedi"

            def _sftp_list(self, target, remote_path):
                raise RuntimeError("ssh çalıştırılamadı")

        bridge = Bridge(FakeEngine())
        for provider in ("webdav", "yandex_disk"):
            self.assertEqual(bridge.list_target_directory(disk("h", provider), "/x"), (False, "sunucu yanıt vermedi"))
        self.assertEqual(calls, [("webdav", "webdav", "/x"), ("webdav", "yandex_disk", "/x")])
        self.assertEqual(bridge.list_target_directory(disk("h", "sftp")),
                         (False, "Hedef listeleme hatası: ssh çalıştırılamadı"))
        self.assertEqual(bridge.list_target_directory(disk(self.mount, "USB_DISK")),
                         (False, "Bilinmeyen sağlayıcı: USB_DISK"))
        self.assertEqual(bridge.list_target_directory(disk(self.mount, "")), (False, "Bilinmeyen sağlayıcı: "))
        ok, message = bridge.list_target_directory(object())
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Hedef listeleme hatası: "), message)

    def test_interruption_passes(self):
        class Bridge(crosslink.MultiCloudBridgeEngine):
            def _webdav_list(self, target, remote_path):
                raise KeyboardInterrupt

        with self.assertRaises(KeyboardInterrupt):
            Bridge(FakeEngine()).list_target_directory(disk("h", "webdav"))


if __name__ == "__main__":
    unittest.main()
