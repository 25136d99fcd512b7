"""Token imports: pasted text and the rclone configuration in the home folder."""
import json
import os
import time
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.harness import temp_dir

JSON_OK = "OneDrive erişim anahtarı (Token) başarıyla içe aktarıldı."
BARE_OK = "Erişim anahtarı (Bearer Token) kaydedildi."

OD_TOKEN = {"access_token": "od-at", "token_type": "Bearer", "refresh_token": "od-rt",
            "expiry": "2030-01-01T00:00:00.000000+03:00"}
GD_TOKEN = {"access_token": "gd-at", "token_type": "Bearer", "refresh_token": "gd-rt",
            "expiry": "2030-01-01T00:00:00Z"}


class PastedToken(EngineCase):
    def test_token_json_is_stored_as_pasted(self):
        e = self.engine()
        text = json.dumps({"access_token": "at-1", "refresh_token": "rt-1", "expires_at": time.time() + 600,
                           "extra": "ü"})
        self.assertEqual(e.import_raw_token_json("\n " + text + " \n"), (True, JSON_OK))
        self.assertEqual(e.tokens, json.loads(text))
        again = self.engine()
        self.assertEqual(again.tokens, json.loads(text))
        self.assertTrue(again.is_authenticated())
        ok, info = again.get_account_and_quota()
        self.assertTrue(ok, info)

    def test_nested_and_missing_members(self):
        e = self.engine()
        inner = {"access_token": "inner", "expires_in": 3600}
        self.assertEqual(e.import_raw_token_json(json.dumps({"access_token": "outer", "token": json.dumps(inner)})),
                         (True, JSON_OK))
        self.assertEqual(e.tokens["access_token"], "inner")
        self.assertNotIn("auth_client_id", e.tokens)
        self.assertAlmostEqual(e.tokens["expires_at"], time.time() + 3600 - 60, delta=30)
        self.assertEqual(e.import_raw_token_json('{"refresh_token": "r"}'),
                         (False, "JSON içinde 'access_token' alanı bulunamadı."))
        self.assertEqual(e.import_raw_token_json('{"access_token": '),
                         (False, "Token ayrıştırma hatası: Expecting value: line 1 column 17 (char 16)"))
        self.assertEqual(e.import_raw_token_json(" \t"),
                         (False, "Lütfen geçerli bir JSON token veya erişim anahtarı girin."))
        self.assertEqual(e.tokens["access_token"], "inner")

    def test_bare_token(self):
        e = self.engine()
        before = time.time()
        self.assertEqual(e.import_raw_token_json("  Bearer EwB4A8l6  "), (True, BARE_OK))
        self.assertEqual(list(e.tokens), ["access_token", "expires_at"])
        self.assertEqual(e.tokens["access_token"], "Bearer EwB4A8l6")
        self.assertGreaterEqual(e.tokens["expires_at"], before + 3500)
        self.assertLessEqual(e.tokens["expires_at"], time.time() + 3500)

    def test_native_client_address(self):
        e = self.engine()
        pasted = "https://login.microsoftonline.com/common/oauth2/nativeclient?code=M.pasted"
        result = self.run_in_thread(lambda: e.import_raw_token_json(pasted), timeout=40)
        self.assertEqual(result, (True, "Microsoft OneDrive hesabına doğrudan resmi URL ile bağlanıldı!"))
        self.assertEqual(dict(self.idp.token_requests[0][1])["code"], "M.pasted")
        self.assertEqual(e.tokens["auth_client_id"], skygate.NATIVE_CLIENT_ID)


class RcloneConfig(EngineCase):
    def setUp(self):
        super().setUp()
        self.home = temp_dir(self)
        old = os.environ["HOME"]
        os.environ["HOME"] = self.home
        self.addCleanup(os.environ.__setitem__, "HOME", old)
        self.conf = os.path.join(self.home, ".config", "rclone", "rclone.conf")

    def write(self, text):
        os.makedirs(os.path.dirname(self.conf), exist_ok=True)
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(text)

    def test_onedrive_remote_after_another_providers(self):
        self.write(f"[gdrive]\ntype = drive\nscope = drive\ntoken = {json.dumps(GD_TOKEN)}\n\n"
                   f"[onedrive]\ntype = onedrive\ntoken = {json.dumps(OD_TOKEN)}\ndrive_id = abc\ndrive_type = personal\n")
        e = self.engine()
        self.assertEqual(e.import_from_rclone_config(), (True, JSON_OK))
        self.assertEqual(e.tokens, OD_TOKEN)
        self.assertEqual(self.idp.token_requests, [])

    def test_nothing_to_import(self):
        e = self.engine()
        self.assertEqual(e.import_from_rclone_config(),
                         (False, "Sistemde ~/.config/rclone/rclone.conf dosyası bulunamadı."))
        not_found = (False, "rclone.conf içinde OneDrive token kaydı bulunamadı.")
        for text in (f"[gdrive]\ntype = drive\ntoken = {json.dumps(GD_TOKEN)}\n",
                     "[onedrive]\ntype = onedrive\ntoken_url = https://x/token\ndrive_id = abc\n",
                     ""):
            with self.subTest(text=text):
                self.write(text)
                self.assertEqual(e.import_from_rclone_config(), not_found)
        self.assertFalse(e.is_authenticated())
        # Another provider's token never reaches anyone.
        self.assertEqual(self.idp.token_requests, [])
        self.assertEqual(len(self.graph.requests), 0)

    def test_unreadable_file(self):
        os.makedirs(self.conf)
        self.assertEqual(self.engine().import_from_rclone_config(),
                         (False, f"rclone.conf okunamadı: bu bir klasör: '{self.conf}'"))


if __name__ == "__main__":
    unittest.main()
