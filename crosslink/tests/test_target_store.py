"""The storage-target store without a Secret Service: secrets go to an owner-only secrets file
beside the target file and nowhere else."""
import os
import unittest

import crosslink
from store_cases import SECRETS_FILE, StoreCases, file_text, mode, target


def files_holding(text: str) -> list:
    found = []
    for folder, _, names in os.walk(os.path.expanduser("~")):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if text.encode() in f.read():
                        found.append(path)
            except OSError:
                pass
    return found


class WithoutSecretService(StoreCases, unittest.TestCase):
    def assertSecretKept(self, id, secret):
        self.assertIn(secret, open(SECRETS_FILE, encoding="utf-8").read())

    def assertSecretGone(self, id):
        if SECRETS_FILE.exists():
            self.assertNotIn(f'"{id}"', open(SECRETS_FILE, encoding="utf-8").read())

    def test_secrets_file_is_owner_only_and_the_only_place(self):
        self.bridge.save_targets([target("a", "çok-gizli-1"), target("b", "")])
        self.assertEqual(mode(SECRETS_FILE), 0o600)
        self.assertNotIn("çok-gizli-1", file_text())
        self.assertEqual(files_holding("çok-gizli-1"), [str(SECRETS_FILE)])
        self.assertEqual([t.secret_or_token for t in self.bridge.load_targets()], ["çok-gizli-1", ""])
        self.bridge.save_targets([target("b", "")])
        self.assertFalse(SECRETS_FILE.exists())
        self.assertEqual(files_holding("çok-gizli-1"), [])


if __name__ == "__main__":
    unittest.main()
