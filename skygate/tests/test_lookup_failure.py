"""A failed name lookup (the machine offline for a moment) is one failed request: the engine's
next requests, on the same pooled connections, work as before.

The unreachable host has a label longer than DNS allows, so the resolver refuses it on this
machine without sending a query anywhere."""
import pathlib
import time
import unittest

import skygate
from tests.support.engine_case import EngineCase
from tests.support.harness import temp_dir

NOWHERE = "https://" + "u" * 70 + ".invalid"
MIB = 1024 * 1024
REFRESH_FORM = {"client_id": "c", "grant_type": "refresh_token", "refresh_token": "rt-1"}


class LookupFailure(EngineCase):
    def call(self, fn):
        return self.run_in_thread(fn, timeout=60)

    def assert_network_failure(self, pair, prefix):
        ok, message = pair
        self.assertFalse(ok)
        self.assertTrue(message.startswith(prefix), message)
        self.assertNotIn("libcurl refused", message)

    def test_refresh_then_graph(self):
        skygate.MS_TOKEN_URL = NOWHERE + "/token"
        e = self.signed_in_engine(expires_at=time.time() - 1)
        for _ in range(2):
            # The refresh fails; the stale token still serves the fake.
            ok, quota = self.call(e.get_account_and_quota)
            self.assertTrue(ok, quota)
        self.assert_network_failure(self.call(lambda: e._post_form(skygate.MS_TOKEN_URL, {"a": "b"})), "")
        ok, doc = self.call(e.start_device_code_flow)
        self.assertTrue(ok, doc)
        ok, doc = self.call(lambda: e._post_form(self.idp.token_url, REFRESH_FORM))
        self.assertTrue(ok, doc)

    def test_graph_request_then_form(self):
        skygate.GRAPH_BASE_URL = NOWHERE + "/v1.0"
        e = self.signed_in_engine()
        for _ in range(2):
            self.assert_network_failure(self.call(lambda: e._graph_request("GET", "/me/drive")),
                                        "Ağ Bağlantı Hatası: ")
            self.assert_network_failure(self.call(lambda: e.list_folder("/")), "Ağ Bağlantı Hatası: ")
        ok, doc = self.call(lambda: e._post_form(self.idp.token_url, REFRESH_FORM))
        self.assertTrue(ok, doc)

    def test_download_then_download(self):
        e = self.signed_in_engine()
        self.graph.add_file("/a.txt", b"abc")
        ok, items = self.call(lambda: e.list_folder("/"))
        self.assertTrue(ok, items)
        [item] = items
        lost = skygate.CloudItem(item.id, "lost.txt", "/lost.txt", False, 3, download_url=NOWHERE + "/d")
        dest = temp_dir(self)
        self.assert_network_failure(self.call(lambda: e.download_item(lost, dest)), "İndirme hatası (lost.txt): ")
        ok, message = self.call(lambda: e.download_item(item, dest))
        self.assertTrue(ok, message)
        self.assertEqual(pathlib.Path(dest, "a.txt").read_bytes(), b"abc")

    def test_upload_then_upload(self):
        e = self.signed_in_engine()
        folder = pathlib.Path(temp_dir(self))
        big = folder / "big.bin"
        big.write_bytes(b"b" * (4 * MIB + 1))
        small = folder / "small.txt"
        small.write_bytes(b"s")
        self.graph.upload_session_reply = {"uploadUrl": NOWHERE + "/upload/x"}
        ok, message = self.call(lambda: e.upload_path(big, "/"))
        self.assertFalse(ok)
        self.assertNotIn("libcurl refused", message)
        ok, message = self.call(lambda: e.upload_path(small, "/"))
        self.assertTrue(ok, message)
        self.assertEqual(self.graph.item("/small.txt").size, 1)


if __name__ == "__main__":
    unittest.main()
