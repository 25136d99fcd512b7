"""Token store with the desktop's Secret Service (a private gnome-keyring): the secrets live
there and the file holds the rest."""
import json
import os
import subprocess
import unittest

import skygate
from tests.support.engine_case import EngineCase


def secret_tool_search():
    r = subprocess.run(["secret-tool", "search", "--all", "store", "onedrive-token"], capture_output=True, text=True,
                       timeout=20)
    return r.stdout + r.stderr


class KeyringTokens(EngineCase):
    def test_secrets_leave_the_file_and_come_back(self):
        e = self.engine()
        e._save_tokens({"access_token": "AT-secret", "refresh_token": "RT-secret", "expires_in": 3600,
                        "scope": "Files.Read"})
        with open(skygate.TOKEN_FILE) as f:
            text = f.read()
        self.assertNotIn("AT-secret", text)
        self.assertNotIn("RT-secret", text)
        self.assertIn("expires_at", json.loads(text))
        seen = secret_tool_search()
        self.assertIn(str(skygate.CONFIG_DIR), seen)
        again = self.engine()
        self.assertEqual(again.tokens["access_token"], "AT-secret")
        self.assertEqual(again.tokens["refresh_token"], "RT-secret")
        self.assertTrue(again.is_authenticated())

    def test_save_without_refresh_token_leaves_none_behind(self):
        e = self.engine()
        e._save_tokens({"access_token": "A1", "refresh_token": "R1"})
        e._save_tokens({"access_token": "A2"})
        again = self.engine()
        self.assertEqual(again.tokens.get("access_token"), "A2")
        self.assertNotIn("refresh_token", again.tokens)

    def test_file_holding_secrets_is_read_then_moved(self):
        with open(skygate.TOKEN_FILE, "w") as f:
            json.dump({"access_token": "A", "refresh_token": "R"}, f)
        e = self.engine()
        self.assertEqual(e.tokens["refresh_token"], "R")
        e._save_tokens(e.tokens)
        with open(skygate.TOKEN_FILE) as f:
            self.assertNotIn("refresh_token", json.load(f))

    def test_logout_clears_the_entry(self):
        e = self.engine()
        e._save_tokens({"access_token": "GONE-A", "refresh_token": "GONE-R"})
        e.logout()
        self.assertNotIn("GONE", secret_tool_search())
        self.assertFalse(self.engine().is_authenticated())

    def test_unreachable_store_at_start(self):
        self.engine()._save_tokens({"access_token": "A", "refresh_token": "R", "token_type": "Bearer"})
        old = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
        try:
            from tests.support.harness import run_fresh
            r = run_fresh("import skygate; e = skygate.OneDriveEngine(); print(e.is_authenticated(), sorted(e.tokens))")
        finally:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = old
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(None, 1)[0], "False")
        self.assertNotIn("access_token", r.stdout)


if __name__ == "__main__":
    unittest.main()
