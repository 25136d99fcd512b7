"""Self-test of the loopback fakes, with the standard library's HTTP clients.

    python3 -m unittest tests.support.fakes.test_fakes
"""
from __future__ import annotations

import hashlib
import http.client
import json
import socket
import unittest
import urllib.error
import urllib.parse
import urllib.request

from tests.support.fakes.base import Response
from tests.support.fakes.gdrive import FakeDrive
from tests.support.fakes.graph import FakeGraph, PatternContent
from tests.support.fakes.identity import DEVICE_GRANT, FakeIdentity


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


_plain = urllib.request.build_opener(_NoRedirect)


def call(url, method="GET", data=None, headers=None, token=None, opener=None, timeout=10):
    """(status, headers, body bytes) of one request; HTTP errors are returned, not raised."""
    hdrs = dict(headers or {})
    if token:
        hdrs["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, data=data, headers=hdrs, method=method)
    try:
        with (opener or _plain).open(req, timeout=timeout) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def form(url, pairs):
    return call(url, "POST", urllib.parse.urlencode(pairs).encode(),
                {"Content-Type": "application/x-www-form-urlencoded"})


class IdentityTest(unittest.TestCase):
    def setUp(self):
        self.idp = FakeIdentity().start()
        self.addCleanup(self.idp.stop)

    def test_device_flow_pending_slow_down_then_tokens(self):
        idp = self.idp
        idp.device_script = ["authorization_pending", "slow_down"]
        status, _, body = form(idp.devicecode_url, [("client_id", "cid"), ("scope", "Files.Read offline_access")])
        self.assertEqual(status, 200)
        doc = json.loads(body)
        self.assertEqual((doc["device_code"], doc["interval"]), ("dc-1", 5))
        self.assertIn("user_code", doc)
        self.assertIn("verification_uri", doc)

        poll = [("grant_type", DEVICE_GRANT), ("client_id", "cid"), ("device_code", "dc-1")]
        answers = [form(idp.token_url, poll) for _ in range(3)]
        self.assertEqual([a[0] for a in answers], [400, 400, 200])
        errors = [json.loads(a[2]) for a in answers[:2]]
        self.assertEqual([e["error"] for e in errors], ["authorization_pending", "slow_down"])
        self.assertTrue(errors[0]["error_description"].startswith("AADSTS70016"))
        tokens = json.loads(answers[2][2])
        self.assertEqual((tokens["access_token"], tokens["refresh_token"], tokens["expires_in"],
                          tokens["token_type"]), ("at-2", "rt-2", 3600, "Bearer"))
        self.assertEqual(idp.token_requests[0], ("device_code", poll))
        self.assertEqual(len(idp.polls()), 3)
        self.assertEqual(idp.requests[1].form, poll)
        self.assertEqual(idp.errors, [])

    def test_refresh_queue_and_form_checks(self):
        idp = self.idp
        idp.queue_error("refresh_token", "invalid_grant")
        idp.queue("refresh_token", 200, body=b"not json")
        fields = [("client_id", "c"), ("grant_type", "refresh_token"), ("refresh_token", "rt-0"), ("scope", "s")]
        s1, _, b1 = form(idp.token_url, fields)
        s2, _, b2 = form(idp.token_url, fields)
        s3, _, b3 = form(idp.token_url, fields)
        self.assertEqual((s1, json.loads(b1)["error"]), (400, "invalid_grant"))
        self.assertEqual((s2, b2), (200, b"not json"))
        self.assertEqual((s3, json.loads(b3)["access_token"]), (200, "at-1"))
        # Not a form: refused as the service does.
        s4, _, b4 = call(idp.token_url, "POST", json.dumps(dict(fields)).encode(),
                         {"Content-Type": "application/json"})
        self.assertEqual((s4, json.loads(b4)["error"]), (400, "invalid_request"))
        # Authorization code: strict set of codes.
        idp.valid_codes = {"good"}
        code = [("client_id", "c"), ("redirect_uri", "r"), ("code", "bad"), ("grant_type", "authorization_code")]
        self.assertEqual(form(idp.token_url, code)[0], 400)

    def test_authorize_redirects_with_code_and_state(self):
        url = self.idp.authorize_url + "?" + urllib.parse.urlencode(
            [("client_id", "c"), ("redirect_uri", "http://127.0.0.1:1/cb"), ("state", "xyz")])
        status, headers, _ = call(url)
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"], "http://127.0.0.1:1/cb?code=code-1&state=xyz")


class GraphTest(unittest.TestCase):
    def setUp(self):
        self.g = FakeGraph(valid_tokens={"tok"}).start()
        self.addCleanup(self.g.stop)

    def get(self, endpoint, **kw):
        url = endpoint if endpoint.startswith("http") else self.g.base_url + endpoint
        status, headers, body = call(url, token=kw.pop("token", "tok"), **kw)
        return status, headers, (json.loads(body) if body and "json" in headers.get("Content-Type", "") else body)

    def tearDown(self):
        self.assertEqual(self.g.errors, [])

    def test_bearer_drive_and_item_lookup(self):
        g = self.g
        self.assertEqual(self.get("/me/drive", token=None)[2]["error"]["code"], "InvalidAuthenticationToken")
        self.assertEqual(self.get("/me/drive", token="nope")[0], 401)
        status, _, drive = self.get("/me/drive")
        self.assertEqual((status, drive["driveType"], drive["quota"]["total"]), (200, "personal", 5368709120))
        del g.drive["quota"]
        self.assertNotIn("quota", self.get("/me/drive")[2])

        g.add_file("/Fotoğraflar/a b.jpg", content=b"xyz", modified="2024-05-01T12:34:56Z",
                   image={"width": 4, "height": 3})
        status, _, item = self.get("/me/drive/root:/Foto%C4%9Fraflar/a%20b.jpg:")
        self.assertEqual(status, 200)
        self.assertEqual((item["name"], item["size"], item["lastModifiedDateTime"], item["file"]["mimeType"],
                          item["image"]["width"]), ("a b.jpg", 3, "2024-05-01T12:34:56Z", "image/jpeg", 4))
        self.assertEqual(item["@microsoft.graph.downloadUrl"], g.download_url("/Fotoğraflar/a b.jpg"))
        by_id = self.get("/me/drive/items/" + item["id"])[2]
        self.assertEqual(by_id["id"], item["id"])
        status, _, err = self.get("/me/drive/root:/missing:")
        self.assertEqual((status, err["error"]["code"], err["error"]["message"]),
                         (404, "itemNotFound", "The resource could not be found."))
        self.assertEqual(self.get("/me/nothing/here")[0], 404)

    def test_paging_to_the_end(self):
        g = self.g
        for i in range(5):
            g.add_file(f"/D/f{i}.txt", content=b"x" * i, thumbnails={"small": b"s" * 10, "large": "http://x/l"})
        g.add_folder("/D/sub")
        g.page_size = 2
        names, endpoint, links = [], "/me/drive/root:/D:/children?$top=500&$expand=thumbnails", []
        while endpoint:
            status, _, page = self.get(endpoint)
            self.assertEqual(status, 200)
            names += [v["name"] for v in page["value"]]
            endpoint = page.get("@odata.nextLink")
            if endpoint:
                links.append(endpoint)
        self.assertEqual(names, ["f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt", "sub"])
        self.assertEqual(len(links), 2)
        self.assertTrue(all(link.startswith(g.base_url + "/me/drive/items/") for link in links))
        self.assertEqual(len(g.graph_requests()), 3)
        first = self.get("/me/drive/root:/D:/children?$top=500&$expand=thumbnails")[2]["value"][0]
        thumbs = first["thumbnails"][0]
        self.assertEqual(thumbs["large"]["url"], "http://x/l")
        self.assertEqual(call(thumbs["small"]["url"])[2], b"s" * 10)
        self.assertNotIn("thumbnails", self.get("/me/drive/root:/D:/children")[2]["value"][0])

        with FakeGraph() as other:
            g.next_links_to(other.url)
            page = self.get("/me/drive/root:/D:/children?$top=500")[2]
            self.assertTrue(page["@odata.nextLink"].startswith(other.url + "/v1.0/me/drive/items/"))
        g.loop_next_link()
        loop = "/me/drive/root:/D:/children?$top=500&$skiptoken=2"
        self.assertEqual(self.get(loop)[2]["@odata.nextLink"], g.base_url + loop)

    def test_folder_rename_delete_and_links(self):
        g = self.g
        g.add_folder("/P")
        post = {"name": "Q", "folder": {}, "@microsoft.graph.conflictBehavior": "rename"}
        body = json.dumps(post).encode()
        hdr = {"Content-Type": "application/json"}
        s1, _, q1 = self.get("/me/drive/root:/P:/children", method="POST", data=body, headers=hdr)
        s2, _, q2 = self.get("/me/drive/root:/P:/children", method="POST", data=body, headers=hdr)
        self.assertEqual((s1, q1["name"], s2, q2["name"]), (201, "Q", 201, "Q 1"))
        self.assertEqual(g.folder_creations["/P/Q"], 2)
        self.assertEqual(g.created_paths, ["/P/Q", "/P/Q 1"])
        fail = json.dumps({"name": "Q", "folder": {}}).encode()
        self.assertEqual(self.get("/me/drive/root:/P:/children", method="POST", data=fail, headers=hdr)[0], 409)

        s, _, renamed = self.get("/me/drive/items/" + q2["id"], method="PATCH",
                                 data=json.dumps({"name": "R"}).encode(), headers=hdr)
        self.assertEqual((s, renamed["name"], g.item("/P/R").id), (200, "R", q2["id"]))
        self.assertEqual(self.get("/me/drive/items/" + q2["id"], method="DELETE")[:1], (204,))
        self.assertIsNone(g.find("/P/R"))
        self.assertEqual([i.id for i in g.recycle], [q2["id"]])

        link = json.dumps({"type": "view", "scope": "anonymous"}).encode()
        s, _, doc = self.get(f"/me/drive/items/{q1['id']}/createLink", method="POST", data=link, headers=hdr)
        self.assertEqual((s, doc["link"]["type"]), (201, "view"))
        self.assertTrue(doc["link"]["webUrl"])
        g.share_link_reply = {"link": {}}
        self.assertEqual(self.get(f"/me/drive/items/{q1['id']}/createLink", method="POST",
                                  data=link, headers=hdr)[2], {"link": {}})

    def test_downloads(self):
        g = self.g
        big = PatternContent(20 * 1024 * 1024)
        g.add_file("/big.bin", content=big)
        g.add_file("/small.txt", content=b"hello world")
        s, h, data = call(g.download_url("/big.bin"))
        self.assertEqual((s, int(h["Content-Length"])), (200, big.size))
        self.assertEqual(hashlib.sha256(data).hexdigest(), big.sha256())

        g.set_download("/small.txt", "chunked")
        s, h, data = call(g.download_url("/small.txt"))
        self.assertEqual((s, h["Transfer-Encoding"], h["Content-Length"], data),
                         (200, "chunked", None, b"hello world"))

        g.set_download("/small.txt", "drop", after_bytes=4)
        with urllib.request.urlopen(g.download_url("/small.txt"), timeout=10) as r:
            self.assertEqual(r.headers["Content-Length"], "11")
            with self.assertRaises(http.client.IncompleteRead) as cm:
                r.read()
        self.assertEqual(cm.exception.partial, b"hell")

        g.set_download("/small.txt", "error", status=503)
        self.assertEqual(call(g.download_url("/small.txt"))[0], 503)
        g.set_download("/small.txt", "empty")
        self.assertEqual(call(g.download_url("/small.txt"))[::2], (200, b""))

        with FakeGraph() as other:
            other.add_file("/copy.txt", content=b"from elsewhere")
            g.set_download("/small.txt", "redirect", location=other.download_url("/copy.txt"))
            s, _, data = call(g.download_url("/small.txt"), opener=urllib.request.build_opener())
            self.assertEqual((s, data), (200, b"from elsewhere"))
            self.assertEqual(len(other.download_requests()), 1)
        self.assertEqual(call(g.download_url("/small.txt").replace("token=", "token=x"))[0], 401)

        call(g.download_url("/big.bin"), headers={"Authorization": "Bearer tok"}, timeout=10)
        self.assertEqual(len(g.preauth_requests_with_authorization()), 1)

    def test_simple_upload(self):
        g = self.g
        s, _, item = self.get("/me/drive/root:/Docs/Ar%C5%9Fiv/a.txt:/content", method="PUT", data=b"abc",
                              headers={"Content-Type": "text/plain"})
        self.assertEqual((s, item["name"], item["size"]), (201, "a.txt", 3))
        self.assertEqual(g.item("/Docs/Arşiv/a.txt").content.read_all(), b"abc")
        self.assertEqual(g.uploads[0]["content_type"], "text/plain")
        s, _, _ = self.get("/me/drive/root:/Docs/Ar%C5%9Fiv/a.txt:/content", method="PUT", data=b"abcd")
        self.assertEqual((s, g.item("/Docs/Arşiv/a.txt").size), (200, 4))
        big = b"z" * (100 * 1024)
        self.assertEqual(self.get("/me/drive/root:/big.txt:/content", method="PUT", data=big)[0], 201)
        logged = g.requests[-1]
        self.assertEqual((logged.body, logged.body_length, logged.body_sha256),
                         (None, len(big), hashlib.sha256(big).hexdigest()))   # large bodies are not kept
        g.simple_upload_limit = 3
        self.assertEqual(self.get("/me/drive/root:/b.txt:/content", method="PUT", data=b"abcd")[0], 413)

    def test_upload_session_in_three_chunks_on_one_connection(self):
        g = self.g
        data = bytes(range(256)) * 40          # 10240 bytes
        body = json.dumps({"item": {"@microsoft.graph.conflictBehavior": "replace", "name": "v.bin"}}).encode()
        s, _, doc = self.get("/me/drive/root:/Up/v.bin:/createUploadSession", method="POST", data=body,
                             headers={"Content-Type": "application/json"})
        self.assertEqual(s, 200)
        url = urllib.parse.urlsplit(doc["uploadUrl"])
        self.assertEqual(f"{url.scheme}://{url.netloc}", g.url)
        target = url.path + "?" + url.query

        conn = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
        self.addCleanup(conn.close)

        def put(first, piece, total=len(data)):
            conn.request("PUT", target, body=piece, headers={
                "Content-Range": f"bytes {first}-{first + len(piece) - 1}/{total}"})
            r = conn.getresponse()
            return r.status, json.loads(r.read() or b"{}")

        self.assertEqual(put(0, data[:4096]), (202, {"expirationDateTime": g.session().expiration,
                                                     "nextExpectedRanges": ["4096-"]}))
        s, err = put(0, data[:4096])          # the same range again: out of order
        self.assertEqual((s, err["error"]["code"]), (416, "invalidRange"))
        self.assertEqual(put(4096, data[4096:8192])[0], 202)
        s, item = put(8192, data[8192:])
        self.assertEqual((s, item["name"], item["size"]), (201, "v.bin", len(data)))
        self.assertEqual(g.item("/Up/v.bin").content.read_all(), data)

        session = g.session()
        self.assertEqual([c["range"] for c in session.chunks],
                         [(0, 4095, 10240), (0, 4095, 10240), (4096, 8191, 10240), (8192, 10239, 10240)])
        self.assertEqual([c["status"] for c in session.chunks], [202, 416, 202, 201])
        self.assertEqual(session.connection_count, 1)
        self.assertTrue(all(c["authorization"] is None for c in session.chunks))
        self.assertEqual(session.request_body["item"]["name"], "v.bin")
        self.assertEqual(put(10240, b"x")[0], 404)   # finished sessions take no more

    def test_file_times_are_kept_and_reported(self):
        g = self.g
        g.add_file("/web.txt", b"w", modified="2024-01-02T03:04:05Z")   # an edit on the drive's side
        g.add_file("/own.txt", b"o", modified="2024-01-02T03:04:05Z", file_modified="2020-01-01T00:00:00Z")
        self.assertEqual(self.get("/me/drive/root:/web.txt:")[2]["fileSystemInfo"]["lastModifiedDateTime"],
                         "2024-01-02T03:04:05Z")
        item = self.get("/me/drive/root:/own.txt:")[2]
        self.assertEqual((item["lastModifiedDateTime"], item["fileSystemInfo"]["lastModifiedDateTime"]),
                         ("2024-01-02T03:04:05Z", "2020-01-01T00:00:00Z"))
        # A simple upload takes the drive's time for both; a PATCH then sets the file's own,
        # kept to the second in UTC.
        s, _, item = self.get("/me/drive/root:/a.txt:/content", method="PUT", data=b"abc")
        self.assertEqual(item["fileSystemInfo"]["lastModifiedDateTime"], item["lastModifiedDateTime"])
        patch = json.dumps({"fileSystemInfo": {"lastModifiedDateTime": "2021-06-07T10:11:12.9+02:00"}}).encode()
        s, _, item = self.get(f"/me/drive/items/{item['id']}", method="PATCH", data=patch,
                              headers={"Content-Type": "application/json"})
        self.assertEqual((s, item["fileSystemInfo"]["lastModifiedDateTime"]), (200, "2021-06-07T08:11:12Z"))
        self.assertEqual(g.file_times, [("/a.txt", "patch", {"lastModifiedDateTime": "2021-06-07T08:11:12Z"})])
        for bad in ("dün", "2021-06-07T10:11:12", 5):
            body = json.dumps({"fileSystemInfo": {"lastModifiedDateTime": bad}}).encode()
            self.assertEqual(self.get("/me/drive/root:/a.txt:", method="PATCH", data=body)[0], 400, bad)
        # An upload session's item properties give the time to the item its last chunk makes.
        body = json.dumps({"item": {"name": "s.bin", "fileSystemInfo": {
            "lastModifiedDateTime": "2019-02-03T04:05:06Z"}}}).encode()
        s, _, doc = self.get("/me/drive/root:/s.bin:/createUploadSession", method="POST", data=body)
        url = urllib.parse.urlsplit(doc["uploadUrl"])
        s, _, item = call(f"{g.url}{url.path}?{url.query}", "PUT", b"xyz", {"Content-Range": "bytes 0-2/3"})
        item = json.loads(item)
        self.assertEqual((s, item["fileSystemInfo"]["lastModifiedDateTime"]), (201, "2019-02-03T04:05:06Z"))
        self.assertNotEqual(item["lastModifiedDateTime"], "2019-02-03T04:05:06Z")
        self.assertEqual(g.file_times[-1], ("/s.bin", "session", {"lastModifiedDateTime": "2019-02-03T04:05:06Z"}))

    def test_faults(self):
        g = self.g
        g.fail_next("/v1.0/me/drive", 503)
        s, _, err = self.get("/me/drive")
        self.assertEqual((s, err["error"]["code"]), (503, "serviceNotAvailable"))
        self.assertEqual(self.get("/me/drive")[0], 200)

        g.fail_next(lambda r: r.method == "GET", 500, body="<html>oops</html>", times=2)
        self.assertEqual([call(g.base_url + "/me/drive", token="tok")[::2] for _ in range(2)],
                         [(500, b"<html>oops</html>")] * 2)

        g.script("/v1.0/me/drive", Response(200, {"id": "scripted"}), times=1)
        self.assertEqual(self.get("/me/drive")[2], {"id": "scripted"})

        g.drop_mid_body("/v1.0/me/drive", after_bytes=5)
        with self.assertRaises(http.client.IncompleteRead):
            call(g.base_url + "/me/drive", token="tok")

        g.stall("/v1.0/me/drive", seconds=30)
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            call(g.base_url + "/me/drive", token="tok", timeout=0.3)
        self.assertEqual(len(g.requests.find(prefix="/v1.0/me/drive")), 7)

    def test_cuts_inside_the_head_and_the_request(self):
        g = self.g

        def exchange(request: bytes) -> bytes:
            with socket.create_connection(("127.0.0.1", g.port), timeout=10) as s:
                s.sendall(request)
                out = b""
                try:
                    while piece := s.recv(65536):
                        out += piece
                except ConnectionResetError:  # the server closed with our bytes unread
                    pass
                return out

        head = b"GET /v1.0/me/drive HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok\r\n\r\n"
        g.drop_mid_headers("/v1.0/me/drive")
        got = exchange(head)
        self.assertTrue(got.startswith(b"HTTP/1.1 200 "), got)
        self.assertNotIn(b"\r\n\r\n", got)

        g.drop_mid_body("/v1.0/me/drive", 3, pause=0.05)
        got = exchange(head)
        self.assertEqual(len(got.split(b"\r\n\r\n", 1)[1]), 3)

        g.drop_mid_request(lambda r: r.method == "PUT", 10)
        got = exchange(b"PUT /upload/x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + b"b" * 100)
        self.assertEqual(got, b"")
        self.assertEqual(g.requests[-1].body, b"b" * 10)


if __name__ == "__main__":
    unittest.main()


class DriveTest(unittest.TestCase):
    def setUp(self):
        self.drive = FakeDrive(token="t").start()
        self.addCleanup(self.drive.stop)

    def test_listing_honours_trash_page_size_and_fields(self):
        self.drive.add_file("a.txt", b"abc", mime="text/plain")
        self.drive.add_folder("Klasör")
        self.drive.add_file("gone.txt", trashed=True)
        q = urllib.parse.urlencode({"q": "trashed = false", "pageSize": "1",
                                    "fields": "nextPageToken,files(id,name,size)"})
        status, _, body = call(f"{self.drive.url}/drive/v3/files?{q}", token="t")
        self.assertEqual(status, 200)
        reply = json.loads(body)
        self.assertEqual(reply["files"], [{"id": "id-1", "name": "a.txt", "size": "3"}])
        self.assertEqual(reply["nextPageToken"], "page-2")
        status, _, body = call(f"{self.drive.url}/drive/v3/files", token="wrong")
        self.assertEqual(status, 401)
        self.assertEqual(json.loads(body)["error"]["code"], 401)

    def test_multipart_upload_creates_a_file(self):
        b = "xyz"
        body = (f"--{b}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                f'{{"name": "n.bin"}}\r\n--{b}\r\nContent-Type: image/png\r\n\r\n').encode() + \
            b"\x00\r\n--\r\n" + f"\r\n--{b}--\r\n".encode()
        status, _, reply = call(f"{self.drive.url}/upload/drive/v3/files?uploadType=multipart", "POST", body,
                                {"Content-Type": f"multipart/related; boundary={b}"}, token="t")
        self.assertEqual(status, 200, reply)
        self.assertEqual(json.loads(reply)["name"], "n.bin")
        up = self.drive.uploads[0]
        self.assertEqual((up.metadata, up.media_type, up.content), ({"name": "n.bin"}, "image/png", b"\x00\r\n--\r\n"))
        status, _, reply = call(f"{self.drive.url}/upload/drive/v3/files?uploadType=multipart", "POST", b"junk",
                                {"Content-Type": f"multipart/related; boundary={b}"}, token="t")
        self.assertEqual(status, 400)
        self.assertEqual(json.loads(reply)["error"]["errors"][0]["reason"], "badContent")
