"""Browser sign-in: a fake browser on PATH follows the fake identity provider's redirect to
the engine's callback server, while the engine call waits on another thread (a GIL held
during the wait would starve the in-process identity fake and fail the test)."""
import os
import random
import re
import socket
import time
import unittest
import urllib.parse

import skygate
from tests.support.engine_case import EngineCase, wait_until
from tests.support.fakes.identity import install_fake_browser
from tests.support.harness import run_fresh, stub_program, temp_dir

OK = "Microsoft OneDrive hesabına başarıyla bağlanıldı!"
TIMED_OUT = "Tarayıcı üzerinden giriş süresi doldu veya iptal edildi."


def free_port() -> int:
    """A port nobody listens on, taken below the range the system hands out to outgoing
    connections, so that no client elsewhere on the machine can hold it meanwhile."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for _ in range(100):
        port = random.randint(max(1024, low // 2), low - 1)
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
                s.listen()
            except OSError:
                continue
            return port
    raise RuntimeError("no free port")


def read(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


class BrowserCase(EngineCase):
    def browser(self, steps="follow", names=("xdg-open",)):
        """Installs the fake browser first on PATH; returns its folder."""
        folder = install_fake_browser(temp_dir(self), steps, names)
        old = os.environ["PATH"]
        os.environ["PATH"] = folder + os.pathsep + old
        self.addCleanup(os.environ.__setitem__, "PATH", old)
        return folder

    def engine_on_port(self, redirect=None):
        port = free_port()
        e = self.engine()
        e.save_settings({"redirect_uri": (redirect or "http://127.0.0.1:{port}/").format(port=port)})
        return e, port

    def opened(self, folder):
        # The opener runs detached: its line may not be written yet when its file appears.
        path = os.path.join(folder, "opened.txt")
        self.assertTrue(wait_until(lambda: os.path.exists(path) and read(path).endswith("\n")), "no browser opened")
        return read(path).splitlines()

    def page(self, folder):
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(folder, "page.html"))),
                        "no page: " + self.browser_error(folder))
        return read(os.path.join(folder, "page.html"))

    def browser_error(self, folder):
        p = os.path.join(folder, "browser-error.txt")
        return read(p) if os.path.exists(p) else ""


class BrowserSignIn(BrowserCase):
    def test_sign_in_through_the_browser(self):
        folder = self.browser("favicon,follow")
        e, port = self.engine_on_port("http://localhost:{port}/callback/path")
        result = self.run_in_thread(lambda: e.authenticate_interactive_browser(30), timeout=40)
        self.assertEqual(result, (True, OK), self.browser_error(folder))

        # The authorize address: seven parameters in order, as configured.
        [url] = self.opened(folder)
        base, query = url.split("?", 1)
        self.assertEqual(base, skygate.MS_AUTH_URL)
        pairs = urllib.parse.parse_qsl(query)
        self.assertEqual([k for k, _ in pairs],
                         ["client_id", "response_type", "redirect_uri", "response_mode", "scope", "state", "prompt"])
        q = dict(pairs)
        self.assertEqual(q["client_id"], skygate.DEFAULT_CLIENT_ID)
        self.assertEqual(q["redirect_uri"], f"http://localhost:{port}/callback/path")
        self.assertIn("&scope=" + skygate.DEFAULT_SCOPES.replace(" ", "+") + "&", url)
        self.assertIn(f"redirect_uri=http%3A%2F%2Flocalhost%3A{port}%2Fcallback%2Fpath&", url)
        self.assertRegex(q["state"], r"^[0-9a-f]{32}$")

        # The code went to the token endpoint with the loopback form; the tokens carry the id.
        [(grant, form)] = self.idp.token_requests
        self.assertEqual(grant, "authorization_code")
        self.assertEqual([k for k, _ in form], ["client_id", "scope", "code", "redirect_uri", "grant_type"])
        self.assertEqual(dict(form)["redirect_uri"], q["redirect_uri"])
        self.assertEqual(e.tokens["access_token"], "at-2")
        self.assertEqual(e.tokens["auth_client_id"], skygate.DEFAULT_CLIENT_ID)
        self.assertTrue(self.engine().is_authenticated())

        page = self.page(folder)
        self.assertIn("✓ Skorvin Duzar — Microsoft OneDrive Bağlantısı Başarıyla Kuruldu", page)
        self.assertIn("#99D5C9", page)
        self.assertIn("<code>127.0.0.1</code>", page)
        self.assertIn(f"<code>127.0.0.1:{port}</code>", page)
        self.assertNotIn("at-2", page)

    def test_custom_application_id(self):
        folder = self.browser()
        e, _ = self.engine_on_port()
        e.save_settings({"client_id": "  my-app  "})
        self.assertEqual(self.run_in_thread(lambda: e.authenticate_interactive_browser(30), timeout=40), (True, OK),
                         self.browser_error(folder))
        self.assertEqual(dict(self.idp.authorize_requests[0])["client_id"], "my-app")
        self.assertEqual(dict(self.idp.authorize_requests[0])["scope"], skygate.DEFAULT_SCOPES)
        self.assertEqual(e.tokens["auth_client_id"], "my-app")

    def test_refusals(self):
        cases = [("follow", "access_denied", "Microsoft OAuth Hatası: The user denied the authorization request."),
                 ("wrong_state", None, "Microsoft OAuth Hatası: state_mismatch")]
        for steps, provider_error, message in cases:
            with self.subTest(steps=steps):
                folder = self.browser(steps)
                self.idp.authorize_error = provider_error
                e, _ = self.engine_on_port()
                result = self.run_in_thread(lambda: e.authenticate_interactive_browser(30), timeout=40)
                self.assertEqual(result, (False, message), self.browser_error(folder))
                self.assertEqual(self.idp.token_requests, [])
                self.assertFalse(e.is_authenticated())
                page = self.page(folder)
                self.assertIn("Microsoft OAuth Girişi İptal Edildi veya Hata Oluştu", page)
                self.assertIn("#E5989B", page)

    def test_token_endpoint_refusal_is_shown_escaped(self):
        folder = self.browser()
        self.idp.queue("authorization_code", 400, body='{"error": "invalid_grant", "error_description": "<b>bad</b>"}')
        e, _ = self.engine_on_port()
        ok, message = self.run_in_thread(lambda: e.authenticate_interactive_browser(30), timeout=40)
        self.assertEqual((ok, message),
                         (False, 'Microsoft OAuth Hatası: {"error": "invalid_grant", "error_description": "<b>bad</b>"}'))
        page = self.page(folder)
        self.assertIn("⚠ Microsoft Token Alınamadı", page)
        self.assertIn("Detay: {&quot;error&quot;: &quot;invalid_grant&quot;, &quot;error_description&quot;: "
                      "&quot;&lt;b&gt;bad&lt;/b&gt;&quot;}", page)
        self.assertNotIn("<b>bad</b>", page)

    def test_reply_without_access_token_keeps_the_secrets_out(self):
        folder = self.browser()
        self.idp.queue("authorization_code", 200, json={"refresh_token": "rt-secret", "scope": "x"})
        e, _ = self.engine_on_port()
        ok, message = self.run_in_thread(lambda: e.authenticate_interactive_browser(30), timeout=40)
        self.assertFalse(ok)
        self.assertEqual(message, "Microsoft OAuth Hatası: {'refresh_token': '***', 'scope': 'x'}")
        self.assertNotIn("rt-secret", self.page(folder))

    def test_failed_save_ends_the_wait_at_once(self):
        self.browser()
        os.makedirs(os.path.join(skygate.TOKEN_FILE, "keep"))
        self.addCleanup(lambda: os.rmdir(os.path.join(skygate.TOKEN_FILE, "keep")) or os.rmdir(skygate.TOKEN_FILE))
        e, _ = self.engine_on_port()
        # Far longer limit than the thread's: waiting it out would fail the test.
        ok, message = self.run_in_thread(lambda: e.authenticate_interactive_browser(120), timeout=40)
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Microsoft OAuth Hatası: "), message)
        self.assertIn("onedrive_token.json", message)
        self.assertNotIn("at-", message)

    def test_port_in_use(self):
        folder = self.browser()
        with socket.socket() as other:
            other.bind(("127.0.0.1", 0))
            other.listen()
            port = other.getsockname()[1]
            e = self.engine()
            e.save_settings({"redirect_uri": f"http://127.0.0.1:{port}/"})
            result = self.run_in_thread(lambda: e.authenticate_interactive_browser(30), timeout=40)
        self.assertEqual(result, (False, f"Yerel doğrulama portu ({port}) açılamadı: adres kullanımda. "
                                         "Lütfen 'Cihaz Kodu ile Bağlan' seçeneğini kullanın."))
        time.sleep(0.2)
        self.assertFalse(os.path.exists(os.path.join(folder, "opened.txt")))

    def test_no_time_left(self):
        folder = self.browser("")
        e, port = self.engine_on_port()
        for limit in (0, -1, 0.0):
            self.assertEqual(self.run_in_thread(lambda: e.authenticate_interactive_browser(limit)), (False, TIMED_OUT))
            # The server is closed when the call returns: nobody listens on the port any more.
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", port), timeout=10).close()
        self.assertTrue(wait_until(lambda: len(self.opened(folder)) == 3))
        self.assertEqual(self.idp.token_requests, [])

    def test_unreadable_port_raises(self):
        e = self.engine()
        for redirect in ("http://localhost:http/", "http://localhost:70000/"):
            e.save_settings({"redirect_uri": redirect})
            with self.assertRaises(ValueError):
                e.authenticate_interactive_browser(1)


class CallbackWire(BrowserCase):
    """The callback server's replies as bytes, from a raw client, during a real call."""

    def exchange(self, port, data: bytes) -> bytes:
        with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
            s.sendall(data)
            out = b""
            while chunk := s.recv(65536):
                out += chunk
            return out

    def masked(self, reply: bytes) -> bytes:
        return re.sub(rb"\r\nDate: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT\r\n", b"\r\nDate: *\r\n", reply)

    def test_replies(self):
        folder = self.browser("")
        e, port = self.engine_on_port()
        result = {}
        import threading
        t = threading.Thread(target=lambda: result.setdefault("r", e.authenticate_interactive_browser(60)), daemon=True)
        t.start()
        [url] = self.opened(folder)
        state = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))["state"]

        empty = b"HTTP/1.0 204 No Content\r\nServer: LoopbackHTTP/1.0\r\nDate: *\r\n\r\n"
        self.assertEqual(self.masked(self.exchange(port, b"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n")), empty)
        self.assertEqual(self.masked(self.exchange(port, b"GET /?code=&state=x HTTP/1.0\r\n\r\n")), empty)
        refused = self.exchange(port, b"POST /?code=c HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc")
        self.assertTrue(refused.startswith(b"HTTP/1.0 501 Unsupported method ('POST')\r\n"), refused)
        self.assertTrue(self.exchange(port, b"\x01\x02 nonsense\r\n\r\n").startswith(b"HTTP/1.0 400 "))
        # A client that connects and says nothing is dropped; the callback after it still lands.
        silent = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(silent.close)
        page = self.masked(self.exchange(port, f"GET /?code=abc&state={state} HTTP/1.1\r\nHost: x\r\n\r\n".encode()))
        head, _, body = page.partition(b"\r\n\r\n")
        self.assertEqual(head, b"HTTP/1.0 200 OK\r\nServer: LoopbackHTTP/1.0\r\nDate: *\r\n"
                               b"Content-Type: text/html; charset=utf-8")
        self.assertTrue(body.startswith(b"<!DOCTYPE html>"))
        self.assertTrue(body.rstrip().endswith(b"</html>"))
        t.join(30)
        self.assertEqual(result.get("r"), (True, OK))
        self.assertEqual(dict(self.idp.token_requests[0][1])["code"], "abc")


class Opener(BrowserCase):
    def test_default_opener_then_the_browser_opener(self):
        folder = self.browser("", names=("xdg-open", "sensible-browser"))
        skygate.OneDriveEngine._open_url_in_browser("https://example.invalid/a?b=1")
        self.assertEqual(self.opened(folder), ["https://example.invalid/a?b=1"])

        # Without the desktop opener, the web-browser opener takes over.
        only = install_fake_browser(temp_dir(self), "", ("sensible-browser",))
        stub_program(only, "sh", "")  # nothing else of the system is reachable
        old = os.environ["PATH"]
        os.environ["PATH"] = only
        try:
            self.assertIsNone(self.engine()._open_url_in_browser("https://example.invalid/c"))
        finally:
            os.environ["PATH"] = old
        self.assertEqual(self.opened(only), ["https://example.invalid/c"])

    def test_nothing_to_open_with(self):
        old = os.environ["PATH"]
        os.environ["PATH"] = temp_dir(self)
        try:
            self.assertIsNone(skygate.OneDriveEngine._open_url_in_browser("https://example.invalid/"))
        finally:
            os.environ["PATH"] = old


class Shutdown(unittest.TestCase):
    def test_exit_while_a_sign_in_waits(self):
        home = temp_dir(self)
        r = run_fresh(f"""
            import threading, time, skygate
            e = skygate.OneDriveEngine()
            e.save_settings({{"redirect_uri": "http://127.0.0.1:{free_port()}/"}})
            threading.Thread(target=e.authenticate_interactive_browser, args=(120,), daemon=True).start()
            time.sleep(0.5)
            print("bye")
        """, home=home, path=temp_dir(self), timeout=60)
        self.assertEqual((r.returncode, r.stdout.strip()), (0, "bye"), r.stderr)


if __name__ == "__main__":
    unittest.main()
