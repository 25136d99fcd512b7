"""The storage-target store without a Secret Service: secrets go to an owner-only secrets file
beside the target file and nowhere else."""
import os
import subprocess
import sys
import textwrap
import unittest

import crosslink
from store_cases import SECRETS_FILE, StoreCases, file_text, mode, target
from tests.support.harness import interpreter_env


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

    def test_a_load_never_pairs_a_new_target_file_with_old_secrets(self):
        # Another process saves two lists in turn, the second with one more target; every
        # target this process loads meanwhile has its secret.
        writer = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
            import crosslink
            bridge = crosslink.MultiCloudBridgeEngine(None)
            one = [crosslink.MultiCloudTarget("a", "A", "ftp", "h", secret_or_token="gizli-a")]
            two = one + [crosslink.MultiCloudTarget("b", "B", "ftp", "h", secret_or_token="gizli-b")]
            for n in range(150):
                bridge.save_targets(two if n % 2 else one)
        """)], env=interpreter_env())
        self.addCleanup(writer.wait, 60)
        loads = empty = 0
        while writer.poll() is None:
            for t in self.bridge.load_targets():
                loads += 1
                empty += t.secret_or_token == ""
        self.assertEqual(writer.returncode, 0)
        self.assertGreater(loads, 0)
        self.assertEqual(empty, 0, f"{empty} of {loads} loaded targets had no secret")


if __name__ == "__main__":
    unittest.main()
