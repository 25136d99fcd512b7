"""scan_external_disks over lsblk (a stand-in on PATH printing recorded JSON, and once the real
one) and the removable drive scan, which lists nothing on this system."""
import json
import os
import shutil
import unittest

import crosslink
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import stub_program, temp_dir

DASH = "\u2014"

USB_AND_ROOT = {"blockdevices": [
    {"name": "nvme0n1", "label": None, "size": "476.9G", "fsavail": None, "fsuse%": None, "mountpoint": None,
     "rm": False, "hotplug": False, "type": "disk", "model": "Samsung SSD 980", "tran": "nvme",
     "children": [
         {"name": "nvme0n1p1", "label": None, "size": "512M", "fsavail": "500M", "fsuse%": "2%",
          "mountpoint": "/boot/efi", "rm": False, "hotplug": False, "type": "part", "model": None, "tran": None},
         {"name": "nvme0n1p2", "label": None, "size": "476.4G", "fsavail": "300G", "fsuse%": "37%",
          "mountpoint": "/", "rm": False, "hotplug": False, "type": "part", "model": None, "tran": None}]},
    {"name": "sdb", "label": None, "size": "28.7G", "fsavail": None, "fsuse%": None, "mountpoint": None,
     "rm": True, "hotplug": True, "type": "disk", "model": "Ultra   ", "tran": "usb",
     "children": [
         {"name": "sdb1", "label": None, "size": "28.7G", "fsavail": None, "fsuse%": None,
          "mountpoint": "/media/user/STICK", "rm": True, "hotplug": True, "type": "part", "model": None,
          "tran": None}]},
]}


class ScanExternalDisks(unittest.TestCase):
    def setUp(self):
        self.bin = temp_dir(self)
        self.engine = crosslink.MultiCloudBridgeEngine(FakeEngine())
        path = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", path)
        os.environ["PATH"] = self.bin + os.pathsep + "/usr/bin:/bin"

    def lsblk(self, script: str):
        stub_program(self.bin, "lsblk", script)

    def test_usb_stick_and_root(self):
        fixture = os.path.join(self.bin, "out.json")
        with open(fixture, "w") as f:
            json.dump(USB_AND_ROOT, f)
        args = os.path.join(self.bin, "args")
        self.lsblk(f'printf "%s\\n" "$@" > {args}\ncat {fixture}\nexit 3\n')
        disks = self.engine.scan_external_disks()
        self.assertEqual(disks, [
            crosslink.ExternalDiskInfo("sdb1", "STICK", "Ultra", "28.7G", DASH, DASH, "/media/user/STICK", "USB", True),
            crosslink.ExternalDiskInfo("nvme0n1p2", "Sistem Diski", "Samsung SSD 980", "476.4G", "300G", "37%", "/",
                                       "NVME", False),
        ])
        with open(args) as f:
            self.assertEqual(f.read().split("\n")[:3],
                             ["-J", "-o", "NAME,LABEL,SIZE,FSAVAIL,FSUSE%,MOUNTPOINT,RM,HOTPLUG,TYPE,MODEL,TRAN"])

    def test_never_fails(self):
        cases = {
            "bad json": "echo '{not json'\n",
            "nothing printed": "exit 1\n",
            "killed": "kill -9 $$\n",
        }
        for name, script in cases.items():
            with self.subTest(name):
                self.lsblk(script)
                self.assertEqual(self.engine.scan_external_disks(), [])
        with self.subTest("lsblk missing"):
            os.remove(os.path.join(self.bin, "lsblk"))
            os.environ["PATH"] = self.bin
            self.assertEqual(self.engine.scan_external_disks(), [])

    def test_time_out_ends_lsblk(self):
        marker = os.path.join(self.bin, "late")
        self.lsblk(f"sleep 30; touch {marker}\n")
        self.assertEqual(self.engine.scan_external_disks(), [])
        self.assertFalse(os.path.exists(marker))

    def test_windows_scan_lists_nothing_here(self):
        self.assertEqual(self.engine._scan_windows_removable_drives(), [])


class RealLsblk(unittest.TestCase):
    @unittest.skipUnless(shutil.which("lsblk"), "lsblk is not installed")
    def test_records_of_the_real_program(self):
        disks = crosslink.MultiCloudBridgeEngine(FakeEngine()).scan_external_disks()
        for d in disks:
            self.assertIsInstance(d, crosslink.ExternalDiskInfo)
            self.assertTrue(d.is_removable or d.mountpoint == "/")
        keys = [(not d.is_removable, d.mountpoint) for d in disks]
        self.assertEqual(keys, sorted(keys))


if __name__ == "__main__":
    unittest.main()
