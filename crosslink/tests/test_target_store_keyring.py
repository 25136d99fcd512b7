"""The storage-target store with the desktop's Secret Service (a private gnome-keyring),
checked from outside with secret-tool."""
import os
import subprocess
import unittest

import crosslink
from store_cases import SECRETS_FILE, StoreCases, file_text, target


def secret_tool(*args) -> subprocess.CompletedProcess:
    return subprocess.run(["secret-tool", *args], capture_output=True, text=True, timeout=20)


def lookup(id: str, config_dir=None) -> str:
    folder = str(config_dir or crosslink.MULTICLOUD_FILE.parent)
    return secret_tool("lookup", "application", "skorvin-cloud", "store", "storage-target", "config_dir", folder,
                       "target_id", id).stdout


class WithSecretService(StoreCases, unittest.TestCase):
    def assertSecretKept(self, id, secret):
        self.assertEqual(lookup(id), secret)
        self.assertFalse(SECRETS_FILE.exists())

    def assertSecretGone(self, id):
        self.assertEqual(lookup(id), "")

    def test_secrets_live_in_the_service(self):
        self.assertTrue(os.environ.get("WITH_KEYRING_DIR"))
        self.bridge.save_targets([target("a", "anahtar-ğ-1"), target("b", "anahtar-2")])
        self.assertEqual(lookup("a"), "anahtar-ğ-1")
        self.assertEqual(lookup("b"), "anahtar-2")
        self.assertEqual(lookup("a", "/another/config"), "")
        self.assertNotIn("anahtar", file_text())
        self.assertFalse(SECRETS_FILE.exists())
        self.assertEqual([t.secret_or_token for t in self.bridge.load_targets()], ["anahtar-ğ-1", "anahtar-2"])


if __name__ == "__main__":
    unittest.main()
