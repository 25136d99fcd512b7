"""The three records behave as plain value records."""
import copy
import dataclasses
import unittest

import skygate
from skygate import BackupProfile, CloudItem, TransferRecord


class Records(unittest.TestCase):
    def test_cloud_item_defaults_and_size_human(self):
        item = CloudItem("id1", "Belgeler", "/Belgeler", True)
        self.assertEqual(item.category, "Dosya")
        self.assertEqual((item.size, item.modified_ts, item.width, item.child_count), (0, 0.0, 0, 0))
        self.assertEqual(item.download_url, "")
        self.assertEqual(item.size_human, "Klasör")
        item.child_count = 12
        self.assertEqual(item.size_human, "12 öğe")
        f = CloudItem(id="2", name="a.bin", path="/a.bin", is_folder=False, size=1536)
        self.assertEqual(f.size_human, "1.5 KB")
        f.size = 0
        self.assertEqual(f.size_human, "0 B")
        with self.assertRaises(AttributeError):
            f.size_human = "x"

    def test_field_order_and_constructor_forms(self):
        names = [f.name for f in dataclasses.fields(CloudItem)]
        self.assertEqual(names, ["id", "name", "path", "is_folder", "size", "modified_str", "modified_ts",
                                 "category", "mime_type", "download_url", "web_url", "thumb_small_url",
                                 "thumb_large_url", "width", "height", "duration_ms", "child_count"])
        self.assertEqual([f.name for f in dataclasses.fields(BackupProfile)],
                         ["id", "name", "local_dir", "remote_dir", "direction", "only_media",
                          "auto_interval_min", "last_run", "last_status"])
        self.assertEqual([f.name for f in dataclasses.fields(TransferRecord)],
                         ["timestamp", "direction", "filename", "size_str", "status", "detail"])
        with self.assertRaises(TypeError):
            CloudItem("only", "three", "/x")
        with self.assertRaises(TypeError):
            TransferRecord("a", "b", "c", "d", "e")

    def test_backup_profile_defaults(self):
        p = BackupProfile("p", "n", "/l", "/r", "two_way")
        self.assertEqual((p.only_media, p.auto_interval_min, p.last_run, p.last_status),
                         (False, 0, "Henüz çalıştırılmadı", "Bekliyor"))

    def test_equality_hash_and_text_form(self):
        a = CloudItem("1", "n", "/n", False, 5)
        b = CloudItem("1", "n", "/n", False, 5)
        self.assertEqual(a, b)
        for field in dataclasses.fields(CloudItem):
            c = copy.copy(b)
            setattr(c, field.name, "changed" if not isinstance(getattr(c, field.name), str) else "x")
            self.assertNotEqual(a, c, field.name)
        with self.assertRaises(TypeError):
            hash(a)
        t1 = TransferRecord("a", "b", "c", "d", "e", "f")
        p1 = BackupProfile("a", "b", "c", "d", "e")
        self.assertNotEqual(t1, p1)
        text = repr(a)
        self.assertTrue(text.startswith("CloudItem(id='1', name='n'"))
        for field in dataclasses.fields(CloudItem):
            self.assertIn(field.name + "=", text)
        self.assertNotIn("size_human", text)

    def test_no_checks_or_conversions(self):
        p = BackupProfile(1, None, ["x"], "/r", "dir", only_media="yes")
        self.assertEqual(p.id, 1)
        self.assertEqual(p.only_media, "yes")
        self.assertEqual(CloudItem.__module__, "skygate")


if __name__ == "__main__":
    unittest.main()
