"""Native-client redirect sign-in against the fake identity provider (each call runs on
another thread: the fake answers from this process and needs the GIL released)."""
import os
import unittest

import skygate
from tests.support.engine_case import EngineCase

OK = "Microsoft OneDrive hesabına doğrudan resmi URL ile bağlanıldı!"
FAILED = "Microsoft Native Token alınamadı: "


class NativeRedirect(EngineCase):
    def redeem(self, e, text):
        return self.run_in_thread(lambda: e.authenticate_with_native_redirect_url(text), timeout=40)

    def test_login_address(self):
        e = self.engine()
        self.assertEqual(e.get_native_login_url(),
                         skygate.MS_AUTH_URL + "?client_id=" + skygate.NATIVE_CLIENT_ID + "&scope="
                         + skygate.NATIVE_SCOPES.replace(" ", "+") + "&response_type=code&prompt=select_account"
                         "&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2%2Fnativeclient")
        self.assertEqual(e.get_native_login_url(), e.get_native_login_url())

    def test_pasted_address_is_redeemed(self):
        e = self.engine()
        pasted = ("  https://login.microsoftonline.com/common/oauth2/nativeclient?code=M.C1%2Fx&session_state=s"
                  "&code=second\n")
        self.assertEqual(self.redeem(e, pasted), (True, OK))
        [(grant, form)] = self.idp.token_requests
        self.assertEqual(form, [("client_id", skygate.NATIVE_CLIENT_ID), ("redirect_uri", skygate.NATIVE_REDIRECT_URI),
                                ("code", "M.C1/x"), ("grant_type", "authorization_code"),
                                ("scope", skygate.NATIVE_SCOPES)])
        self.assertEqual(e.tokens["auth_client_id"], skygate.NATIVE_CLIENT_ID)
        self.assertEqual(e.tokens["access_token"], "at-1")
        self.assertIn("expires_at", e.tokens)
        self.assertEqual(self.engine().tokens["refresh_token"], "rt-1")

    def test_bare_code_and_text_without_a_query(self):
        e = self.engine()
        self.assertEqual(self.redeem(e, "\t M.bare \n"), (True, OK))
        self.assertEqual(dict(self.idp.token_requests[-1][1])["code"], "M.bare")
        self.idp.valid_codes = set()
        ok, message = self.redeem(e, "code=abc&session_state=x")
        self.assertEqual(dict(self.idp.token_requests[-1][1])["code"], "code=abc&session_state=x")
        self.assertFalse(ok)
        self.assertTrue(message.startswith(FAILED + '{"error": "invalid_grant"'), message)

    def test_failures(self):
        e = self.engine()
        self.assertEqual(e.authenticate_with_native_redirect_url("   "),
                         (False, "Lütfen Microsoft girişinden sonraki adres çubuğu URL'sini veya kodu yapıştırın."))
        self.idp.queue("authorization_code", 200, json={"refresh_token": "rt-secret", "scope": "x"})
        self.assertEqual(self.redeem(e, "code"), (False, FAILED + "{'refresh_token': '***', 'scope': 'x'}"))
        self.idp.queue("authorization_code", 400, body="access_token=at-secret&token_type=Bearer")
        self.assertEqual(self.redeem(e, "code"), (False, FAILED + "access_token=***&token_type=Bearer"))
        self.assertFalse(e.is_authenticated())
        with self.assertRaises(TypeError):
            e.authenticate_with_native_redirect_url(b"code")

    def test_save_failure_reaches_the_caller(self):
        os.makedirs(os.path.join(skygate.TOKEN_FILE, "keep"))
        self.addCleanup(lambda: os.rmdir(os.path.join(skygate.TOKEN_FILE, "keep")) or os.rmdir(skygate.TOKEN_FILE))
        e = self.engine()
        with self.assertRaises(OSError) as caught:
            self.redeem(e, "M.code")
        self.assertNotIn("at-1", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
