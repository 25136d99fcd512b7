"""The OneDrive session as the command line tells it, through the launcher against the fakes:
`status` tells a usable session from a dead one (asking the identity platform only when the
access token has run out), and every command that meets a refused refresh or a 401 ends with
one Turkish line naming the command that signs in again; hints of a windowed program never
show."""
import json
import os
import subprocess
import time
import unittest

from installed import install_folder
from tests.support.fakes.graph import FakeGraph
from tests.support.fakes.identity import FakeIdentity
from tests.support.harness import temp_dir

SIGN_IN_AGAIN = "Yeniden bağlanmak için: {prog} login-device"


class Session(unittest.TestCase):
    def setUp(self):
        self.idp = FakeIdentity().start()
        self.addCleanup(self.idp.stop)
        self.graph = FakeGraph(valid_tokens=("at-fresh",)).start()
        self.addCleanup(self.graph.stop)
        self.folder = install_folder(self, self.idp, self.graph)
        self.prog = os.path.join(self.folder, "launcher")
        self.home = temp_dir(self)

    def tokens(self, **tokens):
        config = os.path.join(self.home, ".config", "skorvin-cloud")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "onedrive_token.json"), "w") as f:
            json.dump(tokens, f)

    def cli(self, *args):
        return subprocess.run([self.prog, *args], env=dict(os.environ, HOME=self.home), capture_output=True,
                              text=True, timeout=120)

    def assertEndsSigningInAgain(self, r, *, status=1):
        self.assertEqual(r.returncode, status, r.stderr)
        last = r.stderr.rstrip("\n").split("\n")[-1]
        self.assertTrue(last.startswith("Hata: OneDrive oturumu artık geçerli değil ("), r.stderr)
        self.assertIn(SIGN_IN_AGAIN.format(prog=self.prog), last)
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)  # that line alone: no English of the service

    def test_a_valid_token_is_told_without_a_request(self):
        for expiry in ({"expires_at": time.time() + 3600}, {}):
            with self.subTest(expiry=expiry):
                self.tokens(access_token="at-fresh", refresh_token="rt-1", **expiry)
                r = self.cli("status")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("OneDrive oturumu: açık\n", r.stdout)
        self.assertEqual(self.idp.token_requests, [])
        self.assertEqual(list(self.graph.requests), [])

    def test_a_run_out_token_is_refreshed_once(self):
        self.tokens(access_token="at-old", refresh_token="rt-1", expires_at=time.time() - 10)
        r = self.cli("status")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("OneDrive oturumu: açık\n", r.stdout)
        self.assertEqual([grant for grant, _ in self.idp.token_requests], ["refresh_token"])

    def test_a_refused_refresh_is_a_dead_session(self):
        self.idp.valid_refresh_tokens = set()  # every refresh gets invalid_grant
        self.tokens(access_token="at-old", refresh_token="rt-revoked", expires_at=time.time() - 10)
        r = self.cli("status")
        self.assertIn("OneDrive oturumu: süresi dolmuş\n", r.stdout)
        self.assertEndsSigningInAgain(r)
        self.assertIn("invalid_grant", r.stderr)

        # A command that needs the drive says the same, not the service's own English.
        for args in (("list", "/"), ("account",), ("download", "/a.txt", temp_dir(self))):
            with self.subTest(args=args):
                r = self.cli(*args)
                self.assertEndsSigningInAgain(r)
                self.assertNotIn("JWT", r.stderr)

    def test_a_token_that_graph_refuses(self):
        # Within its stated lifetime, but refused (revoked at the service): the 401 ends the run.
        self.tokens(access_token="at-revoked", expires_at=time.time() + 3600)
        r = self.cli("list", "/")
        self.assertEndsSigningInAgain(r)
        self.assertIn("401", r.stderr)
        # A stale token with nothing to renew it is dead as well, told without a request.
        self.tokens(access_token="at-old", expires_at=time.time() - 10)
        r = self.cli("status")
        self.assertIn("OneDrive oturumu: süresi dolmuş\n", r.stdout)
        self.assertEndsSigningInAgain(r)
        self.assertEqual(self.idp.token_requests, [])

    def test_an_unreachable_identity_platform_is_no_verdict(self):
        self.tokens(access_token="at-old", refresh_token="rt-1", expires_at=time.time() - 10)
        self.idp.queue("refresh_token", 503, body="busy")
        r = self.cli("status")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("OneDrive oturumu: doğrulanamadı\n", r.stdout)
        self.assertIn("Hata: Oturum yenilenemedi, kimlik sunucusuna ulaşılamadı: HTTP 503", r.stderr)
        self.assertNotIn("login-device", r.stderr)  # nothing says the sign-in is gone

    def test_signed_out_hints_name_this_program(self):
        r = self.cli("status")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("OneDrive oturumu: kapalı\n", r.stdout)
        self.assertIn(f"Bağlanmak için: {self.prog} login-device", r.stdout)
        r = self.cli("target-add", "Disk", "usb_disk", temp_dir(self), "--no-check")
        self.assertEqual(r.returncode, 0, r.stderr)
        target = r.stdout.split()[-1]
        for args in (("account",), ("list", "/"), ("cross-backup", target, "/", "/", "onedrive_to_target")):
            with self.subTest(args=args):
                r = self.cli(*args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertNotIn("sekme", r.stderr)
                self.assertIn(f"Bağlanmak için: {self.prog} login-device", r.stderr)


if __name__ == "__main__":
    unittest.main()
