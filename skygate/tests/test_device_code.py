"""Device-code sign-in against the fake identity provider (the loop's timing rules are unit
tests of the core; here the requests, the choice of application id and the stored tokens)."""
import unittest

import skygate
from tests.support.engine_case import EngineCase


class DeviceCode(EngineCase):
    def test_application_id_choice(self):
        cases = [(None, skygate.NATIVE_CLIENT_ID), ("", skygate.NATIVE_CLIENT_ID), ("   ", skygate.NATIVE_CLIENT_ID),
                 (skygate.DEFAULT_CLIENT_ID, skygate.NATIVE_CLIENT_ID), ("  mine  ", "mine")]
        for setting, expected in cases:
            with self.subTest(setting=setting):
                e = self.engine()
                if setting is not None:
                    e.save_settings({"client_id": setting})
                ok, reply = e.start_device_code_flow()
                self.assertTrue(ok, reply)
                self.assertEqual(reply["_used_client_id"], expected)
                form = self.idp.requests[-1].form
                self.assertEqual(form, [("client_id", expected), ("scope", skygate.NATIVE_SCOPES)])
                self.assertIn("user_code", reply)
                self.assertIn("verification_uri", reply)

    def test_failed_request_gives_one_error_member(self):
        self.idp.queue("devicecode", 400, json={"error": "invalid_client"})
        ok, reply = self.engine().start_device_code_flow()
        self.assertFalse(ok)
        self.assertEqual(list(reply), ["error"])
        self.assertIn("invalid_client", reply["error"])

    def test_poll_until_approved_stores_tokens_with_the_application_id(self):
        e = self.engine()
        ok, reply = e.start_device_code_flow()
        self.idp.device_script = ["authorization_pending"]
        ok, msg = self.run_in_thread(lambda: e.poll_device_code_token(reply["device_code"], 0, 60,
                                                                      "  " + reply["_used_client_id"] + " "),
                                     timeout=30)
        self.assertEqual((ok, msg), (True, "Microsoft OneDrive resmi cihaz kodu ile bağlantı tamamlandı!"))
        polls = self.idp.polls()
        self.assertEqual(len(polls), 2)
        self.assertEqual(polls[0].form, [("grant_type", "urn:ietf:params:oauth:grant-type:device_code"),
                                         ("client_id", skygate.NATIVE_CLIENT_ID),
                                         ("device_code", reply["device_code"])])
        self.assertEqual(e.tokens["auth_client_id"], skygate.NATIVE_CLIENT_ID)
        self.assertIn("expires_at", e.tokens)
        self.assertTrue(self.engine().is_authenticated())

    def test_refusal_and_expired_deadline(self):
        e = self.engine()
        self.idp.device_script = ["access_denied"]
        ok, msg = self.run_in_thread(lambda: e.poll_device_code_token("dc", 0, 60), timeout=30)
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Giriş reddedildi veya süresi doldu: AADSTS"), msg)
        self.assertEqual(e.poll_device_code_token("dc", 5, 0), (False, "Cihaz kodu doğrulama süresi doldu."))
        self.assertFalse(e.is_authenticated())

    def test_infinite_interval_waits_only_until_the_deadline(self):
        # The provider's interval is taken within bounds: "Infinity" is neither no wait at all
        # (a burst of polls) nor a wait past the deadline.
        self.idp.device_interval = float("inf")
        e = self.engine()
        ok, reply = e.start_device_code_flow()
        self.assertTrue(ok, reply)
        self.assertEqual(reply["interval"], float("inf"))
        self.idp.device_script = ["authorization_pending"] * 50
        ok, msg = self.run_in_thread(lambda: e.poll_device_code_token(reply["device_code"], reply["interval"], 1.0),
                                     timeout=30)
        self.assertEqual((ok, msg), (False, "Cihaz kodu doğrulama süresi doldu."))
        self.assertEqual(len(self.idp.polls()), 1)


if __name__ == "__main__":
    unittest.main()
