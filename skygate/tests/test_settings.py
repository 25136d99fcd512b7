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

    def test_cycles_and_deep_nesting_are_refused_like_the_json_writer(self):
        # A cycle, or nesting far beyond any settings value, must raise (not overflow the
        # stack); the map in memory and the files on disk stay as they were.
        e = self.signed_in_engine()
        e.save_settings({"a": 1})
        files = (skygate.SETTINGS_FILE, skygate.TOKEN_FILE)
        before = [open(f, "rb").read() for f in files]
        settings, tokens = e.settings, e._load_tokens()
        cyclic_list = []
        cyclic_list.append(cyclic_list)
        cyclic_dict = {"k": 1}
        cyclic_dict["self"] = {"inner": [cyclic_dict]}
        deep = []
        for _ in range(100000):
            deep = [deep]
        deep_dict = {}
        for _ in range(100000):
            deep_dict = {"d": deep_dict}
        cases = [(cyclic_list, ValueError), (cyclic_dict, ValueError), (deep, RecursionError),
                 (deep_dict, RecursionError)]
        for value, error in cases:
            for save in (e.save_settings, e._save_tokens):
                with self.subTest(error=error.__name__, save=save.__name__):
                    with self.assertRaises(error) as cm:
                        save({"access_token": "at-2", "x": value})
                    if error is ValueError:
                        self.assertEqual(str(cm.exception), "Circular reference detected")
                    self.assertEqual([open(f, "rb").read() for f in files], before)
                    self.assertEqual(e.settings, settings)
                    self.assertEqual(e._load_tokens(), tokens)
        # A repeated (not circular) value and moderate nesting are fine.
        shared = [1, 2]
        e.save_settings({"a": shared, "b": shared, "n": [[[[{"m": [1]}]]]]})
        self.assertEqual(self.engine().settings["b"], [1, 2])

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
