"""Form requests, the token check and refresh, and the Graph transport, against the fakes."""
import json
import threading
import time
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.fakes.base import Response

NOT_SIGNED_IN = "Oturum açılmamış. Lütfen 'Hesap & Bağlantı' sekmesinden Microsoft OneDrive hesabınızı bağlayın."


class PostForm(EngineCase):
    def test_fields_in_order_and_replies(self):
        e = self.engine()
        ok, doc = e._post_form(skygate.MS_TOKEN_URL, {"grant_type": "refresh_token", "client_id": "c i",
                                                      "refresh_token": "r&=", "scope": "a b"})
        self.assertTrue(ok, doc)
        req = self.idp.requests[-1]
        self.assertEqual(req.headers["Content-Type"], "application/x-www-form-urlencoded")
        self.assertNotIn("Authorization", req.headers)
        self.assertEqual(req.body, b"grant_type=refresh_token&client_id=c+i&refresh_token=r%26%3D&scope=a+b")
        self.idp.queue("refresh_token", 400, body=b'{"error": "invalid_grant"}\xff')
        self.assertEqual(e._post_form(skygate.MS_TOKEN_URL, {"grant_type": "refresh_token", "refresh_token": "x"}),
                         (False, '{"error": "invalid_grant"}'))
        self.idp.queue("refresh_token", 200, body=b"not json")
        ok, text = e._post_form(skygate.MS_TOKEN_URL, {"grant_type": "refresh_token", "refresh_token": "x"})
        self.assertFalse(ok)
        self.assertIn("Expecting value", text)

    def test_unreachable_endpoint(self):
        ok, text = self.engine()._post_form("http://127.0.0.1:1/token", {"a": "b"})
        self.assertFalse(ok)
        self.assertTrue(text)


class Refresh(EngineCase):
    def test_fresh_token_is_used_without_a_request(self):
        e = self.signed_in_engine()
        self.assertEqual(e._ensure_valid_access_token(), "at-1")
        self.assertEqual(self.engine()._ensure_valid_access_token(), "at-1")
        self.assertEqual(len(self.idp.requests), 0)

    def test_empty_map_sends_nothing(self):
        e = self.engine()
        self.assertIsNone(e._ensure_valid_access_token())
        self.assertEqual(e._graph_request("GET", "/me/drive"), (False, NOT_SIGNED_IN))
        self.assertEqual(len(self.idp.requests) + len(self.graph.requests), 0)

    def test_stale_token_is_refreshed_with_the_form_in_order(self):
        e = self.signed_in_engine(expires_at=time.time() - 1)
        before = time.time()
        token = e._ensure_valid_access_token()
        self.assertEqual(token, "at-1")  # the fake's first issued token
        grant, form = self.idp.token_requests[0]
        self.assertEqual([k for k, _ in form], ["client_id", "grant_type", "refresh_token", "scope"])
        self.assertEqual(dict(form)["client_id"], skygate.DEFAULT_CLIENT_ID)
        self.assertEqual(dict(form)["scope"], skygate.DEFAULT_SCOPES)
        with open(skygate.TOKEN_FILE) as f:
            saved = json.load(f)
        self.assertEqual(saved["auth_client_id"], skygate.DEFAULT_CLIENT_ID)
        self.assertAlmostEqual(saved["expires_at"], before + 3540, delta=5)

    def test_refresh_choices_of_client_and_scope(self):
        cases = [
            ({}, {"client_id": "   "}, skygate.DEFAULT_CLIENT_ID, skygate.DEFAULT_SCOPES),
            ({}, {"client_id": "  my-app  "}, "my-app", skygate.NATIVE_SCOPES),
            ({"auth_client_id": skygate.NATIVE_CLIENT_ID}, {"client_id": "other"}, skygate.NATIVE_CLIENT_ID,
             skygate.NATIVE_SCOPES),
        ]
        for tokens, settings, client, scope in cases:
            with self.subTest(settings=settings):
                self.idp.token_requests.clear()
                e = self.engine()
                e.save_settings(settings)
                e._save_tokens(dict({"access_token": "old", "refresh_token": "r", "expires_at": 1.0}, **tokens))
                e._ensure_valid_access_token()
                form = dict(self.idp.token_requests[0][1])
                self.assertEqual((form["client_id"], form["scope"]), (client, scope))

    def test_reply_without_refresh_token_keeps_the_old_one(self):
        e = self.signed_in_engine(expires_at=1.0)
        self.idp.queue("refresh_token", 200, json={"access_token": "new", "expires_in": 60})
        self.assertEqual(e._ensure_valid_access_token(), "new")
        self.assertEqual(e.tokens["refresh_token"], "rt-1")
        self.assertNotIn("token_type", e.tokens)

    def test_failed_refresh_returns_the_stale_token_and_stores_nothing(self):
        e = self.signed_in_engine(expires_at=1.0)
        self.idp.queue_error("refresh_token", "invalid_grant")
        self.assertEqual(e._ensure_valid_access_token(), "at-1")
        self.assertEqual(e.tokens["expires_at"], 1.0)
        only_refresh = self.engine()
        only_refresh._save_tokens({"refresh_token": "r"})
        self.idp.queue_error("refresh_token", "invalid_grant")
        self.idp.queue_error("refresh_token", "invalid_grant")
        self.assertIsNone(only_refresh._ensure_valid_access_token())
        self.assertIsNone(only_refresh._ensure_valid_access_token())

    def test_token_without_expiry_is_never_refreshed(self):
        e = self.engine()
        e._save_tokens({"access_token": "forever", "refresh_token": "r"})
        self.assertEqual(e._ensure_valid_access_token(), "forever")
        self.assertEqual(len(self.idp.requests), 0)

    def test_two_threads_one_refresh(self):
        e = self.signed_in_engine(expires_at=1.0)
        self.idp.stall("/common/oauth2/v2.0/token", 0.5, then_answer=True)
        results = []
        threads = [threading.Thread(target=lambda: results.append(e._ensure_valid_access_token()), daemon=True)
                   for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(20)
        self.assertFalse(any(t.is_alive() for t in threads), "a thread hung: the GIL was held across the request")
        self.assertEqual(len(self.idp.token_requests), 1)
        self.assertEqual(results, ["at-1", "at-1"])

    def test_refresh_finishing_after_logout_does_not_sign_back_in(self):
        e = self.signed_in_engine(expires_at=1.0)
        self.idp.stall("/common/oauth2/v2.0/token", 0.6, then_answer=True)
        t = threading.Thread(target=e._ensure_valid_access_token, daemon=True)
        t.start()
        time.sleep(0.2)
        e.logout()
        t.join(20)
        self.assertFalse(e.is_authenticated())
        self.assertEqual(e.tokens, {})


class GraphTransport(EngineCase):
    def test_headers_and_addresses(self):
        e = self.signed_in_engine()
        ok, drive = e._graph_request("GET", "/me/drive")
        self.assertTrue(ok, drive)
        req = self.graph.requests[-1]
        self.assertEqual(req.path, "/v1.0/me/drive")
        self.assertEqual(req.headers["Authorization"], "Bearer at-1")
        self.assertEqual(req.headers["Accept"], "application/json")
        e._graph_request("GET", "/me/drive", headers={"accept": "text/plain", "X-Extra": "1"})
        req = self.graph.requests[-1]
        self.assertEqual(req.headers.get_all("Accept"), ["text/plain"])
        self.assertEqual(req.headers["X-Extra"], "1")
        ok, _ = e._graph_request("GET", self.graph.base_url + "/me/drive")
        self.assertEqual(self.graph.requests[-1].path, "/v1.0/me/drive")
        ok, msg = e._graph_request("GET", "HTTP://nowhere")
        self.assertFalse(ok)
        self.assertEqual(self.graph.requests[-1].path, "/v1.0HTTP://nowhere")

    def test_token_never_goes_to_another_origin(self):
        e = self.signed_in_engine()
        from tests.support.fakes.graph import FakeGraph
        with FakeGraph(valid_tokens=()) as other:
            e._graph_request("GET", other.base_url + "/me/drive")
            self.assertIsNone(other.requests[-1].headers.get("Authorization"))

    def test_error_forms(self):
        e = self.signed_in_engine()
        long_html = "<html>" + "ğ" * 400 + "</html>"
        cases = [
            (404, json.dumps({"error": {"code": "itemNotFound", "message": "Öğe yok"}}), "Graph API Hatası (404): Öğe yok"),
            (400, "{}", "Graph API Hatası (400): {}"),
            (400, json.dumps({"error": {"code": "x"}}), 'Graph API Hatası (400): {"error": {"code": "x"}}'),
            (400, json.dumps({"error": "invalid_request"}), 'HTTP Hatası (400): {"error": "invalid_request"}'),
            (502, long_html, "HTTP Hatası (502): " + long_html[:240]),
            (500, "", "HTTP Hatası (500): "),
            (401, json.dumps({"error": {"message": 5}}), "Graph API Hatası (401): 5"),
        ]
        for status, body, message in cases:
            with self.subTest(status=status, body=body[:30]):
                self.graph.fail_next("/v1.0/me/drive", status, body=body.encode())
                self.assertEqual(e._graph_request("GET", "/me/drive"), (False, message))

    def test_empty_and_bad_success_bodies(self):
        e = self.signed_in_engine()
        self.graph.script("/v1.0/me/drive", Response(204, b""), times=1)
        self.assertEqual(e._graph_request("GET", "/me/drive"), (True, {}))
        self.graph.script("/v1.0/me/drive", Response(200, b"<html>"), times=1)
        ok, msg = e._graph_request("GET", "/me/drive")
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Ağ Bağlantı Hatası: "))

    def test_401_is_one_request_without_refresh(self):
        e = self.signed_in_engine()
        self.graph.valid_tokens = set()
        ok, msg = e._graph_request("GET", "/me/drive")
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Graph API Hatası (401): "))
        self.assertEqual(len(self.graph.requests), 1)
        self.assertEqual(len(self.idp.requests), 0)

    def test_body_and_methods(self):
        e = self.signed_in_engine()
        self.graph.script(lambda r: r.method == "PATCH", Response(200, b'{"ok": true}'))
        ok, value = e._graph_request("PATCH", "/me/drive/items/x", data='{"name": "ğ"}'.encode(),
                                     headers={"Content-Type": "application/json"})
        self.assertEqual((ok, value), (True, {"ok": True}))
        req = self.graph.requests[-1]
        self.assertEqual(req.body, '{"name": "ğ"}'.encode())
        self.assertEqual(req.headers["Content-Type"], "application/json")
        with self.assertRaises(TypeError):
            e._graph_request("POST", "/x", data="text")

    def test_stalled_graph_times_out(self):
        e = self.signed_in_engine()
        self.graph.stall("/v1.0/me/drive", 10)
        start = time.monotonic()
        ok, msg = self.run_in_thread(lambda: e._graph_request("GET", "/me/drive", timeout=1), timeout=20)
        self.assertFalse(ok)
        self.assertTrue(msg.startswith("Ağ Bağlantı Hatası: "), msg)
        self.assertLess(time.monotonic() - start, 9)


class Account(EngineCase):
    def test_summary_and_failure(self):
        e = self.signed_in_engine()
        self.graph.drive = {"driveType": "personal", "owner": {"user": {"displayName": "Ayşe", "email": "a@x.test"}},
                            "quota": {"total": 3 * 1024 ** 3, "used": 1024 ** 3, "deleted": 0}}
        ok, info = e.get_account_and_quota()
        self.assertTrue(ok, info)
        self.assertEqual(list(info), ["display_name", "email", "drive_type", "total_human", "used_human",
                                      "remaining_human", "deleted_human", "used_percent"])
        self.assertEqual((info["display_name"], info["email"], info["total_human"], info["used_human"],
                          info["remaining_human"], info["used_percent"]),
                         ("Ayşe", "a@x.test", "3.00 GB", "1.00 GB", "2.00 GB", 33.3))
        e.logout()
        self.assertEqual(e.get_account_and_quota(), (False, {"error": NOT_SIGNED_IN}))


if __name__ == "__main__":
    unittest.main()
