"""LocalMountManager's local WebDAV server through the module: start and stop with the
desktop mount, the four operations over raw sockets and curl, and interpreter exit while it
serves. The server's port is fixed; the suite is skipped while another process holds it."""
import os
import re
import shutil
import socket
import subprocess
import threading
import unittest

import crosslink
from tests.support.engine_case import EngineCase
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import port_busy, run_fresh, stub_on_path, stub_program, temp_dir

PORT = crosslink.WEBDAV_PORT
BASE = f"http://127.0.0.1:{PORT}"
STOPPED = "WebDAV sanal sürücüsü kapatıldı."


def raw(request: bytes) -> bytes:
    """The whole reply to `request`, the Date value replaced by "D"."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=20) as s:
        s.sendall(request)
        s.shutdown(socket.SHUT_WR)
        out = b""
        while chunk := s.recv(65536):
            out += chunk
    return re.sub(rb"\r\nDate: [^\r]*\r\n", b"\r\nDate: D\r\n", out)


def head(code: int, reason: str) -> bytes:
    return f"HTTP/1.0 {code} {reason}\r\nServer: SkorvinDAV/1.0\r\nDate: D\r\n".encode()


@unittest.skipIf(port_busy(PORT), "the WebDAV port is in use")
class WebDavServer(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        # A "gio" that only writes down what it was asked.
        self.gio_log = os.path.join(self.dir, "gio.log")
        stub_program(self.dir, "gio", f'echo "$@" >> "{self.gio_log}"\n')
        old_path = os.environ["PATH"]
        os.environ["PATH"] = self.dir + os.pathsep + old_path
        self.addCleanup(os.environ.__setitem__, "PATH", old_path)
        self.engine = FakeEngine()
        self.engine.add_file("/Docs/a.txt", b"abc")
        self.engine.add_file("/R&D <draft>.txt", b"draft")
        self.manager = crosslink.LocalMountManager(self.engine)
        self.addCleanup(self.manager.stop_webdav_server)

    def start(self):
        self.assertEqual(self.manager.start_webdav_server(),
                         (True, f"WebDAV Sanal Sürücü başlatıldı: dav://127.0.0.1:{PORT}/ (veya http://127.0.0.1:{PORT}/)"))

    def gio_calls(self, count: int) -> list[str]:
        """The stub's calls, once `count` of them have been written (they run detached)."""
        lines: list[str] = []
        for _ in range(400):
            if os.path.exists(self.gio_log):
                with open(self.gio_log) as f:
                    lines = f.read().splitlines()
                if len(lines) >= count:
                    break
            threading.Event().wait(0.05)
        return sorted(lines)

    def test_start_stop_and_state(self):
        m = self.manager
        self.assertEqual((m.webdav_active, m._webdav_httpd, m._webdav_thread), (False, None, None))
        self.assertEqual(m.stop_webdav_server(), (True, STOPPED))
        self.start()
        self.assertTrue(m.webdav_active)
        self.assertIsNotNone(m._webdav_httpd)
        self.assertTrue(m._webdav_thread.daemon and m._webdav_thread.is_alive())
        self.assertEqual(m.start_webdav_server(), (True, f"WebDAV Sanal Sürücü zaten çalışıyor: http://127.0.0.1:{PORT}/"))
        self.assertEqual(raw(b"OPTIONS /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                         head(200, "OK") + b"DAV: 1, 2\r\nAllow: OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, PROPFIND\r\n"
                         b"MS-Author-Via: DAV\r\nContent-Length: 0\r\n\r\n")
        self.assertEqual(m.stop_webdav_server(), (True, STOPPED))
        self.assertEqual((m.webdav_active, m._webdav_httpd), (False, None))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", PORT), timeout=5).close()
        m._webdav_thread.join(10)
        self.assertFalse(m._webdav_thread.is_alive())
        self.start()  # the port can be bound again at once
        self.assertEqual(m.stop_webdav_server(), (True, STOPPED))
        address = f"dav://127.0.0.1:{PORT}/"
        self.assertEqual(self.gio_calls(4), [f"mount -u {address}"] * 2 + [f"mount {address}"] * 2)

    def test_port_taken(self):
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", PORT))
        holder.listen()
        try:
            self.assertEqual(self.manager.start_webdav_server(),
                             (False, "WebDAV başlatılamadı: [Errno 98] Address already in use"))
            self.assertFalse(self.manager.webdav_active)
            self.assertIsNone(self.manager._webdav_httpd)
        finally:
            holder.close()

    def test_operations_over_raw_sockets(self):
        self.start()
        self.assertEqual(raw(b"GET /Docs/a.txt HTTP/1.0\r\n\r\n"),
                         head(200, "OK") + b"Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc")
        self.assertEqual(raw(b"GET /Docs/missing.txt HTTP/1.0\r\n\r\n"), head(404, "Not Found") + b"\r\n")
        self.assertEqual(raw(b"PUT /Docs/yeni%20not.txt HTTP/1.0\r\nContent-Length: 3\r\n\r\nxyz"),
                         head(201, "Created") + b"\r\n")
        self.assertEqual(self.engine.files["/Docs/yeni not.txt"], b"xyz")
        reply = raw(b"PROPFIND /Docs HTTP/1.0\r\nDepth: 1\r\n\r\n")
        body = reply.split(b"\r\n\r\n", 1)[1]
        self.assertTrue(reply.startswith(head(207, "Multi-Status") + b"Content-Type: application/xml; charset=utf-8\r\n"
                                         + f"Content-Length: {len(body)}\r\n\r\n".encode()))
        self.assertIn(b"<D:href>/Docs/yeni%20not.txt</D:href>", body)
        self.assertTrue(raw(b"DELETE /Docs/a.txt HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.0 501 "))
        uploads = self.engine.calls_of("upload_file")
        self.assertEqual(uploads[0].args[1], "/Docs")
        self.assertFalse(os.path.exists(os.path.dirname(os.fspath(uploads[0].args[0]))))
        for call in self.engine.calls:
            self.assertEqual(call.thread_name, self.manager._webdav_thread.name)

    def test_foreign_host_cut_short_put_and_silent_client(self):
        self.start()
        self.assertTrue(raw(b"PROPFIND / HTTP/1.1\r\nHost: attacker.example:53685\r\n\r\n")
                        .startswith(b"HTTP/1.0 403 Forbidden\r\n"))
        self.assertEqual(raw(b"PUT /kisa.txt HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"), b"")
        self.assertEqual(self.engine.calls, [])
        self.assertTrue(raw(b"OPTIONS / HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.0 200 OK\r\n"))

    @unittest.skipUnless(shutil.which("curl"), "no curl")
    def test_curl(self):
        self.start()

        def curl(*args: str) -> subprocess.CompletedProcess:
            return subprocess.run(["curl", "-sS", "--noproxy", "*", "-i", *args], capture_output=True, timeout=60)

        options = curl("-X", "OPTIONS", BASE + "/")
        self.assertIn(b"MS-Author-Via: DAV", options.stdout)
        propfind = curl("-X", "PROPFIND", "-H", "Depth: 1", BASE + "/")
        self.assertIn(b"HTTP/1.0 207 Multi-Status", propfind.stdout)
        self.assertIn("<D:displayname>R&amp;D &lt;draft&gt;.txt</D:displayname>".encode(), propfind.stdout)
        got = subprocess.run(["curl", "-sS", "--noproxy", "*", "-f", BASE + "/Docs/a.txt"], capture_output=True, timeout=60)
        self.assertEqual(got.stdout, b"abc")
        src = os.path.join(self.dir, "up.bin")
        with open(src, "wb") as f:
            f.write(os.urandom(300_000))
        put = subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", "/dev/null", "-w", "%{http_code}", "-T", src,
                              BASE + "/Docs/up.bin"], capture_output=True, timeout=60)
        self.assertEqual(put.stdout, b"201")
        with open(src, "rb") as f:
            self.assertEqual(self.engine.files["/Docs/up.bin"], f.read())

    def test_interpreter_exit_while_serving(self):
        code = """
            import socket, sys
            sys.path.insert(0, sys.argv[1])
            import crosslink
            from tests.support.fakes.engine import FakeEngine
            m = crosslink.LocalMountManager(FakeEngine())
            assert m.start_webdav_server()[0]
            s = socket.create_connection(("127.0.0.1", crosslink.WEBDAV_PORT))  # left waiting
            """
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        done = run_fresh(code, args=[root], env={"PATH": os.environ["PATH"]}, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))


@unittest.skipIf(port_busy(PORT), "the WebDAV port is in use")
class ServingWhileTheHostWorks(EngineCase):
    """One OneDrive engine object used at once by the server's thread (for three clients) and by
    two host threads that list, download and upload: every request and call succeeds and every
    file arrives whole (the ThreadSanitizer run checks the engines' state on the way)."""

    def test_clients_and_host_threads_share_the_engine(self):
        stub_on_path(self, "gio", "exit 0\n")
        for i in range(3):
            self.graph.add_file(f"/Docs/f{i}.txt", f"içerik {i}".encode())
        for name in ("/Up", "/Host"):
            self.graph.add_folder(name)
        engine = self.signed_in_engine()
        manager = crosslink.LocalMountManager(engine)
        self.addCleanup(manager.stop_webdav_server)
        self.assertTrue(manager.start_webdav_server()[0])
        failures: list[str] = []
        rounds = 3

        def client(n: int) -> None:
            for r in range(rounds):
                got = raw(f"GET /Docs/f{(n + r) % 3}.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode())
                if not got.endswith(f"içerik {(n + r) % 3}".encode()):
                    failures.append(f"GET {n}/{r}: {got[:80]!r}")
                body = f"dav {n} {r}".encode()
                put = raw(f"PUT /Up/c{n}-{r}.txt HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\n\r\n"
                          .encode() + body)
                if not put.startswith(b"HTTP/1.0 201 "):
                    failures.append(f"PUT {n}/{r}: {put[:80]!r}")
                found = raw(b"PROPFIND /Docs HTTP/1.0\r\nHost: 127.0.0.1\r\nDepth: 1\r\n\r\n")
                if b"<D:href>/Docs/f2.txt</D:href>" not in found:
                    failures.append(f"PROPFIND {n}/{r}: {found[:80]!r}")

        def host(n: int) -> None:
            dest = temp_dir(self)
            for r in range(rounds):
                ok, items = engine.list_folder("/Docs")
                if not ok or sorted(i.name for i in items)[:3] != ["f0.txt", "f1.txt", "f2.txt"]:
                    failures.append(f"list {n}/{r}: {ok} {items!r}")
                    continue
                item = next(i for i in items if i.name == f"f{r % 3}.txt")
                ok, message = engine.download_item(item, dest)
                with open(os.path.join(dest, item.name), "rb") as f:
                    if not ok or f.read() != f"içerik {r % 3}".encode():
                        failures.append(f"download {n}/{r}: {message}")
                local = os.path.join(dest, f"h{n}-{r}.txt")
                with open(local, "wb") as f:
                    f.write(f"host {n} {r}".encode())
                ok, message = engine.upload_file(local, "/Host")
                if not ok:
                    failures.append(f"upload {n}/{r}: {message}")

        threads = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(3)]
        threads += [threading.Thread(target=host, args=(n,), daemon=True) for n in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(300)
            self.assertFalse(t.is_alive(), "a thread did not end")
        self.assertEqual(failures, [])
        for n in range(3):
            for r in range(rounds):
                self.assertEqual(self.graph.find(f"/Up/c{n}-{r}.txt").content.read_all(), f"dav {n} {r}".encode())
        for n in range(2):
            for r in range(rounds):
                self.assertEqual(self.graph.find(f"/Host/h{n}-{r}.txt").content.read_all(), f"host {n} {r}".encode())


if __name__ == "__main__":
    unittest.main()
