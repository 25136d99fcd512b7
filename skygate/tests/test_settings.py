"""The engine object's settings map and settings.json."""
import json
import os
import unittest

import skygate
from tests.support.engine_case import EngineCase


class Settings(EngineCase):
    def test_defaults_without_a_file(self):
        e = self.engine()
        home = os.environ["HOME"]
        self.assertEqual(list(e.settings.items()), [
            ("client_id", skygate.DEFAULT_CLIENT_ID), ("redirect_uri", skygate.DEFAULT_REDIRECT_URI),
            ("default_local_dir", home), ("default_backup_local_dir", os.path.join(home, "OneDrive_Skorvin_Yedek")),
            ("chunk_size_mb", 5)])
        self.assertFalse(os.path.exists(skygate.SETTINGS_FILE))

    def test_file_is_laid_over_the_defaults(self):
        with open(skygate.SETTINGS_FILE, "w") as f:
            json.dump({"mount_local_dir": "/m", "chunk_size_mb": 8, "client_id": ""}, f)
        s = self.engine().settings
        self.assertEqual(list(s)[:5], ["client_id", "redirect_uri", "default_local_dir",
                                       "default_backup_local_dir", "chunk_size_mb"])
        self.assertEqual((s["client_id"], s["chunk_size_mb"], list(s)[5]), ("", 8, "mount_local_dir"))

    def test_save_writes_the_interpreters_json_form(self):
        e = self.engine()
        e.save_settings({"mount_local_dir": "/home/çağ", "extra": None, "nested": {"a": [1, 2.5, True]}})
        with open(skygate.SETTINGS_FILE, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text, json.dumps(e.settings, indent=2, ensure_ascii=False))
        self.assertIn("çağ", text)
        self.assertFalse(text.endswith("\n"))
        e.save_settings({})
        self.assertEqual(self.engine().settings["extra"], None)

    def test_attribute_is_a_copy(self):
        e = self.engine()
        e.settings["client_id"] = "changed behind the engine's back"
        self.assertEqual(e.settings["client_id"], skygate.DEFAULT_CLIENT_ID)

    def test_unwritable_values_fail_before_the_file_is_touched(self):
        e = self.engine()
        e.save_settings({"a": 1})
        before = open(skygate.SETTINGS_FILE, "rb").read()
        for bad in ({"x": object()}, {"x": float("nan")}, {"x": {1j: 2}}):
            with self.subTest(bad=bad), self.assertRaises((TypeError, ValueError)):
                e.save_settings(bad)
            self.assertEqual(open(skygate.SETTINGS_FILE, "rb").read(), before)
        with self.assertRaises(TypeError):
            e.save_settings([("a", 1)])

    def test_two_engines_hold_their_own_copies(self):
        a, b = self.engine(), self.engine()
        a.save_settings({"k": "v"})
        self.assertNotIn("k", b.settings)
        self.assertEqual(self.engine().settings["k"], "v")

    def test_load_settings_reads_afresh(self):
        e = self.engine()
        with open(skygate.SETTINGS_FILE, "w") as f:
            json.dump({"late": 1}, f)
        self.assertEqual(e._load_settings()["late"], 1)
        self.assertNotIn("late", e.settings)


if __name__ == "__main__":
    unittest.main()
