"""Token store without a Secret Service: the owner-only file holds everything."""
import json
import os
import stat
import time
import unittest

import skygate
from tests.support.engine_case import EngineCase


def file_tokens():
    with open(skygate.TOKEN_FILE, encoding="utf-8") as f:
        return json.load(f)


class Tokens(EngineCase):
    def test_save_adds_expiry_installs_and_writes_owner_only(self):
        with open(skygate.TOKEN_FILE, "w") as f:
            f.write("{}")
        os.chmod(skygate.TOKEN_FILE, 0o644)
        e = self.engine()
        before = time.time()
        e._save_tokens({"token_type": "Bearer", "access_token": "a", "refresh_token": "r", "expires_in": "3600"})
        after = time.time()
        self.assertEqual(stat.S_IMODE(os.stat(skygate.TOKEN_FILE).st_mode), 0o600)
        saved = file_tokens()
        self.assertEqual(list(saved), ["token_type", "access_token", "refresh_token", "expires_in", "expires_at"])
        self.assertTrue(before + 3540 <= saved["expires_at"] <= after + 3540)
        self.assertIsInstance(saved["expires_at"], float)
        self.assertEqual(e.tokens, saved)
        self.assertTrue(self.engine().is_authenticated())

    def test_sign_in_state(self):
        cases = [({"refresh_token": "r"}, True), ({"access_token": ""}, False), (["a"], False), ("t", False),
                 ({"access_token": "old", "expires_at": 1}, True)]
        for content, expected in cases:
            with self.subTest(content=content):
                with open(skygate.TOKEN_FILE, "w") as f:
                    json.dump(content, f)
                self.assertEqual(self.engine().is_authenticated(), expected)

    def test_logout(self):
        e = self.signed_in_engine()
        e.save_settings({"client_id": "custom"})
        e.logout()
        self.assertFalse(e.is_authenticated())
        self.assertEqual(e.tokens, {})
        self.assertFalse(os.path.exists(skygate.TOKEN_FILE))
        self.assertEqual(e.settings["client_id"], "custom")
        e.logout()

    def test_bad_expires_in_changes_nothing(self):
        e = self.signed_in_engine()
        for bad in ("soon", None, [1]):
            with self.subTest(bad=bad), self.assertRaises((ValueError, TypeError)):
                e._save_tokens({"access_token": "new", "expires_in": bad})
            self.assertEqual(e.tokens["access_token"], "at-1")
            self.assertEqual(file_tokens()["access_token"], "at-1")


if __name__ == "__main__":
    unittest.main()
