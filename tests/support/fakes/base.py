"""Common ground for the loopback fakes of remote services.

A fake is an HTTP/1.1 server on 127.0.0.1 with an ephemeral port, run on
daemon threads for the duration of a ``with`` block::

    with FakeGraph() as g:            # any FakeServer subclass
        engine_module.GRAPH_BASE_URL = g.url + "/v1.0"
        ...
        assert g.requests[0].headers["Accept"] == "application/json"

Every request is recorded in ``fake.requests`` (a thread-safe list of
``RecordedRequest``) before it is answered, including requests that a fault
then stalls or cuts off.  Faults apply to any route and are matched by a path
prefix (compared with the raw path and query as sent) or by a predicate that
receives the ``RecordedRequest``:

    g.fail_next("/v1.0/me/drive", 503, body={"error": {...}})   # once
    g.fail_next(lambda r: r.method == "PUT", 500, times=3)
    g.stall("/download/", seconds=30)        # read the request, answer nothing
    g.drop_mid_headers("/download/", pause=0.2)
    g.drop_mid_body("/download/", after_bytes=1000, pause=0.2)
    g.drop_mid_request(lambda r: r.method == "PUT", after_bytes=4096)
    g.script("/v1.0/me/drive", lambda req, body: Response(200, {"id": "x"}))
    g.slow_link(160_000, "/download/")       # bodies both ways at about 160 KB/s

``fake.errors`` collects tracebacks of faults inside the fake itself (a route
that raised is answered with 500); a test can assert that it stays empty.
Subclasses implement ``route(req, body)`` and return a ``Response``.
"""
from __future__ import annotations

import hashlib
import json
import socket
import threading
import time
import traceback
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable, Iterable, Iterator

# Request bodies up to this size are kept in the log; larger ones keep only
# their length and SHA-256 digest.
LOG_BODY_LIMIT = 64 * 1024

PIECE = 256 * 1024
# What a slow link moves at once before it waits.
SLOW_SLICE = 16 * 1024


class CIHeaders:
    """Case-insensitive view of a header list (first value wins on lookup)."""

    def __init__(self, pairs: Iterable[tuple[str, str]]):
        self._pairs = list(pairs)
        self._map: dict[str, str] = {}
        for name, value in self._pairs:
            self._map.setdefault(name.lower(), value)

    def get(self, name: str, default: Any = None) -> Any:
        return self._map.get(name.lower(), default)

    def __getitem__(self, name: str) -> str:
        return self._map[name.lower()]

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and name.lower() in self._map

    def get_all(self, name: str) -> list[str]:
        low = name.lower()
        return [v for k, v in self._pairs if k.lower() == low]

    def items(self) -> list[tuple[str, str]]:
        return list(self._pairs)

    def __repr__(self) -> str:
        return f"CIHeaders({self._pairs!r})"


@dataclass
class RecordedRequest:
    method: str
    path: str                      # raw request target: path and query as sent
    headers: CIHeaders
    header_list: list[tuple[str, str]]
    body: bytes | None             # None when larger than LOG_BODY_LIMIT
    body_length: int
    body_sha256: str
    time: float                    # time.time() when the head was read
    monotonic: float               # time.monotonic() at the same moment
    client: tuple[str, int]        # peer (host, port): one per TCP connection
    connection: int                # serial number of the TCP connection
    note: dict = field(default_factory=dict)   # filled in by the routes

    @property
    def route_path(self) -> str:
        """Path without the query, still percent-encoded."""
        return self.path.split("?", 1)[0]

    @property
    def query_pairs(self) -> list[tuple[str, str]]:
        q = self.path.split("?", 1)[1] if "?" in self.path else ""
        return urllib.parse.parse_qsl(q, keep_blank_values=True)

    @property
    def query(self) -> dict[str, str]:
        out: dict[str, str] = {}
        for k, v in self.query_pairs:
            out.setdefault(k, v)
        return out

    @property
    def authorization(self) -> str | None:
        return self.headers.get("Authorization")

    @property
    def form(self) -> list[tuple[str, str]]:
        """The body read as an HTML form, fields in the order sent."""
        if self.body is None:
            raise ValueError("body too large to have been kept")
        return urllib.parse.parse_qsl(self.body.decode("utf-8", "replace"),
                                      keep_blank_values=True)

    def json(self) -> Any:
        if self.body is None:
            raise ValueError("body too large to have been kept")
        return json.loads(self.body.decode("utf-8"))


class RequestLog:
    """Thread-safe, list-like log; reads return snapshots."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._items: list[RecordedRequest] = []

    def append(self, req: RecordedRequest) -> None:
        with self._lock:
            self._items.append(req)

    def clear(self) -> None:
        with self._lock:
            self._items.clear()

    def snapshot(self) -> list[RecordedRequest]:
        with self._lock:
            return list(self._items)

    def __iter__(self) -> Iterator[RecordedRequest]:
        return iter(self.snapshot())

    def __len__(self) -> int:
        with self._lock:
            return len(self._items)

    def __getitem__(self, i):
        with self._lock:
            return self._items[i]

    def find(self, method: str | None = None, prefix: str | None = None,
             where: Callable[[RecordedRequest], bool] | None = None) -> list[RecordedRequest]:
        return [r for r in self.snapshot()
                if (method is None or r.method == method)
                and (prefix is None or r.path.startswith(prefix))
                and (where is None or where(r))]


class Body:
    """A response body of known size produced piece by piece."""

    size: int

    def chunks(self) -> Iterator[bytes]:
        raise NotImplementedError


class BytesBody(Body):
    def __init__(self, data: bytes):
        self.data = bytes(data)
        self.size = len(self.data)

    def chunks(self) -> Iterator[bytes]:
        mv = memoryview(self.data)
        for i in range(0, self.size, PIECE):
            yield bytes(mv[i:i + PIECE])


class Response:
    """What a route answers.

    ``body``: bytes, str (sent as UTF-8), a dict or list (sent as JSON) or a
    ``Body``.  Framing: Content-Length by default; ``chunked=True`` uses
    chunked transfer coding; ``close=True`` sends neither and ends the body by
    closing the connection.  ``drop_after``: announce the whole body, send
    that many bytes of it, then close the connection.
    """

    def __init__(self, status: int, body: Any = b"", headers: dict | list | None = None,
                 *, chunked: bool = False, close: bool = False,
                 content_type: str | None = None, reason: str | None = None,
                 drop_after: int | None = None):
        self.status = status
        self.reason = reason
        self.drop_after = drop_after     # cut the connection after this many body bytes
        self.chunked = chunked
        self.close = close
        self.headers: list[tuple[str, str]] = (
            list(headers.items()) if isinstance(headers, dict) else list(headers or []))
        if isinstance(body, Body):
            self.body = body
        elif isinstance(body, (dict, list)):
            self.body = BytesBody(json.dumps(body).encode("utf-8"))
            content_type = content_type or "application/json"
        elif isinstance(body, str):
            self.body = BytesBody(body.encode("utf-8"))
        elif body is None:
            self.body = BytesBody(b"")
        else:
            self.body = BytesBody(body)
        if content_type and not any(k.lower() == "content-type" for k, _ in self.headers):
            self.headers.append(("Content-Type", content_type))


Matcher = str | Callable[[RecordedRequest], bool]


@dataclass
class _Rule:
    match: Callable[[RecordedRequest], bool]
    remaining: int | None        # None: forever
    action: Any


def _matcher(match: Matcher, method: str | None) -> Callable[[RecordedRequest], bool]:
    if isinstance(match, str):
        prefix = match

        def test(r: RecordedRequest) -> bool:
            return r.path.startswith(prefix)
    else:
        test = match
    if method is None:
        return test
    return lambda r: r.method == method and test(r)


class _RuleSet:
    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._rules: list[_Rule] = []

    def add(self, rule: _Rule) -> None:
        with self._lock:
            self._rules.append(rule)

    def take(self, req: RecordedRequest) -> Any:
        with self._lock:
            for rule in self._rules:
                if rule.match(req):
                    if rule.remaining is not None:
                        rule.remaining -= 1
                        if rule.remaining <= 0:
                            self._rules.remove(rule)
                    return rule.action
        return None

    def clear(self) -> None:
        with self._lock:
            self._rules.clear()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: "_Server"
    _rate: int | None = None  # bytes per second of a slow link, for the request being served

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002
        pass

    def setup(self) -> None:
        super().setup()
        self.conn_id = self.server.fake._connection_opened(self.connection)

    def finish(self) -> None:
        try:
            super().finish()
        finally:
            self.server.fake._connection_closed(self.connection)

    def _slow(self, nbytes: int) -> None:
        """The wait a slow link makes after moving `nbytes`."""
        if self._rate:
            self.server.fake._stop_event.wait(nbytes / self._rate)

    def _read_body(self) -> bytes:
        te = (self.headers.get("Transfer-Encoding") or "").lower()
        if "chunked" in te:
            parts = []
            while True:
                line = self.rfile.readline(65537)
                size = int(line.split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                parts.append(self.rfile.read(size))
                self.rfile.readline(65537)
            return b"".join(parts)
        length = int(self.headers.get("Content-Length") or 0)
        if not self._rate:
            return self.rfile.read(length) if length > 0 else b""
        parts, left = [], length
        while left > 0:
            part = self.rfile.read(min(SLOW_SLICE, left))
            if not part:
                break
            parts.append(part)
            left -= len(part)
            self._slow(len(part))
        return b"".join(parts)

    def _record(self, body: bytes, now: float, mono: float) -> RecordedRequest:
        pairs = [(k, v) for k, v in self.headers.items()]
        return RecordedRequest(
            method=self.command, path=self.path, headers=CIHeaders(pairs),
            header_list=pairs,
            body=body if len(body) <= LOG_BODY_LIMIT else None,
            body_length=len(body), body_sha256=hashlib.sha256(body).hexdigest(),
            time=now, monotonic=mono, client=tuple(self.client_address[:2]),
            connection=self.conn_id)

    def _hang_up(self) -> None:
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _dispatch(self) -> None:
        fake = self.server.fake
        now, mono = time.time(), time.monotonic()
        self._rate = fake._slow_links.take(self._record(b"", now, mono))
        cut = fake._request_cuts.take(self._record(b"", now, mono))
        if cut is not None:
            # Read only the start of the body, then hang up without an answer.
            length = int(self.headers.get("Content-Length") or 0)
            part = self.rfile.read(min(cut, length)) if length > 0 else b""
            fake.requests.append(self._record(part, now, mono))
            self._hang_up()
            return
        body = self._read_body()
        req = self._record(body, now, mono)
        fake.requests.append(req)

        stall = fake._stalls.take(req)
        if stall is not None:
            seconds, then_answer = stall
            fake._stop_event.wait(seconds)
            if not then_answer or fake._stop_event.is_set():
                self.close_connection = True
                return

        scripted = fake._replies.take(req)
        try:
            if scripted is not None:
                resp = scripted(req, body) if callable(scripted) else scripted
            else:
                resp = fake.route(req, body)
        except Exception:  # a fault in the fake itself: answer 500, keep the trace
            fake.errors.append(traceback.format_exc())
            resp = fake.error_response(500, "generalException", "fake server fault")
        pause = fake._header_cuts.take(req)
        if pause is not None:
            # The status line and the first header, then silence and a hang-up.
            self.send_response(resp.status, resp.reason)
            self.flush_headers()
            fake._stop_event.wait(pause)
            self._hang_up()
            return
        drop = fake._drops.take(req)
        if drop is not None:
            self._send(resp, *drop)
        else:
            self._send(resp, resp.drop_after)

    def _send(self, resp: Response, drop_after: int | None, pause: float = 0.0) -> None:
        no_body = self.command == "HEAD" or resp.status in (204, 304) or resp.status < 200
        self.send_response(resp.status, resp.reason)
        for k, v in resp.headers:
            self.send_header(k, v)
        if no_body:
            if self.command == "HEAD":
                self.send_header("Content-Length", str(resp.body.size))
        elif resp.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif resp.close:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(resp.body.size))
        self.end_headers()
        if no_body:
            return
        budget = drop_after
        for piece in resp.body.chunks():
            if budget is not None:
                piece = piece[:budget]
                budget -= len(piece)
            if piece:
                if resp.chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                elif self._rate:
                    for at in range(0, len(piece), SLOW_SLICE):
                        self.wfile.write(piece[at:at + SLOW_SLICE])
                        self.wfile.flush()
                        self._slow(len(piece[at:at + SLOW_SLICE]))
                else:
                    self.wfile.write(piece)
            if budget is not None and budget <= 0:
                break
        if budget is not None:
            # Cut the connection before the announced end of the body.
            self.wfile.flush()
            if pause > 0:
                self.server.fake._stop_event.wait(pause)
            self._hang_up()
            return
        if resp.chunked:
            self.wfile.write(b"0\r\n\r\n")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = _dispatch
    do_PROPFIND = do_MKCOL = _dispatch  # WebDAV


class _Server(ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True
    block_on_close = False
    fake: "FakeServer"

    def handle_error(self, request, client_address) -> None:
        # Clients that hang up mid-exchange are normal here; keep stderr quiet.
        self.fake.errors.append(traceback.format_exc())


class FakeServer:
    """Base of the fakes: server lifetime, request log and fault injection."""

    def __init__(self) -> None:
        self.requests = RequestLog()
        self.errors: list[str] = []     # tracebacks of faults inside the fake
        self._stalls = _RuleSet()
        self._replies = _RuleSet()
        self._drops = _RuleSet()
        self._header_cuts = _RuleSet()
        self._request_cuts = _RuleSet()
        self._slow_links = _RuleSet()
        self._stop_event = threading.Event()
        self._conn_lock = threading.Lock()
        self._conn_serial = 0
        self._open: set[socket.socket] = set()
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None

    # lifetime -------------------------------------------------------------
    def start(self) -> "FakeServer":
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.fake = self
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is None:
            return
        self._stop_event.set()
        self._server.shutdown()
        with self._conn_lock:
            open_now = list(self._open)
        for sock in open_now:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._server.server_close()
        self._thread.join(5)
        self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def port(self) -> int:
        assert self._server is not None, "fake not started"
        return self._server.server_address[1]

    @property
    def url(self) -> str:
        """Origin of the fake, e.g. http://127.0.0.1:41234 (no trailing slash)."""
        return f"http://127.0.0.1:{self.port}"

    # connections ------------------------------------------------------------
    def _connection_opened(self, sock: socket.socket) -> int:
        with self._conn_lock:
            self._conn_serial += 1
            self._open.add(sock)
            return self._conn_serial

    def _connection_closed(self, sock: socket.socket) -> None:
        with self._conn_lock:
            self._open.discard(sock)

    @property
    def connections_opened(self) -> int:
        with self._conn_lock:
            return self._conn_serial

    # log and faults ------------------------------------------------------------
    def clear(self) -> None:
        """Forget the recorded requests."""
        self.requests.clear()

    def clear_faults(self) -> None:
        self._stalls.clear()
        self._replies.clear()
        self._drops.clear()
        self._header_cuts.clear()
        self._request_cuts.clear()
        self._slow_links.clear()

    def fail_next(self, match: Matcher, status: int, body: Any = None,
                  headers: dict | None = None, *, times: int | None = 1,
                  method: str | None = None) -> None:
        """Answer the next ``times`` matching requests (None: all) with ``status``.

        Without ``body`` the subclass's usual error body for that status is sent.
        """
        if body is None:
            resp = self.error_response(status)
            if headers:
                resp.headers.extend(headers.items())
        else:
            resp = Response(status, body, headers)
        self._replies.add(_Rule(_matcher(match, method), times, resp))

    def script(self, match: Matcher, reply: Response | Callable[[RecordedRequest, bytes], Response],
               *, times: int | None = None, method: str | None = None) -> None:
        """Answer matching requests with a fixed ``Response`` or ``reply(req, body)``."""
        self._replies.add(_Rule(_matcher(match, method), times, reply))

    def stall(self, match: Matcher, seconds: float, *, times: int | None = 1,
              method: str | None = None, then_answer: bool = False) -> None:
        """Read matching requests and send nothing for ``seconds``; then close the
        connection, or answer normally when ``then_answer``.  Stopping the fake
        ends a stall at once."""
        self._stalls.add(_Rule(_matcher(match, method), times, (seconds, then_answer)))

    def drop_mid_body(self, match: Matcher, after_bytes: int, *, times: int | None = 1,
                      method: str | None = None, pause: float = 0.0) -> None:
        """Send the route's head (announcing the whole body) and ``after_bytes``
        bytes of its body, stay silent for ``pause`` seconds, then close the connection."""
        self._drops.add(_Rule(_matcher(match, method), times, (after_bytes, pause)))

    def drop_mid_headers(self, match: Matcher, *, pause: float = 0.0, times: int | None = 1,
                         method: str | None = None) -> None:
        """Send the route's status line and first header without ending the head, stay
        silent for ``pause`` seconds, then close the connection."""
        self._header_cuts.add(_Rule(_matcher(match, method), times, pause))

    def drop_mid_request(self, match: Matcher, after_bytes: int, *, times: int | None = 1,
                         method: str | None = None) -> None:
        """Read the request's head and at most ``after_bytes`` bytes of its body, then close
        the connection without an answer (a server gone while a client still sends).  The
        request is recorded with the part of the body that was read."""
        self._request_cuts.add(_Rule(_matcher(match, method), times, after_bytes))

    def slow_link(self, bytes_per_second: int, match: Matcher = "", *, times: int | None = None,
                  method: str | None = None) -> None:
        """Move the bodies of matching requests and of their replies at about
        ``bytes_per_second`` (slices of 16 KiB, each followed by its share of time), as over
        a slow link; every request by default.  Stopping the fake ends the waits."""
        self._slow_links.add(_Rule(_matcher(match, method), times, bytes_per_second))

    # for subclasses --------------------------------------------------------------
    def route(self, req: RecordedRequest, body: bytes) -> Response:
        return self.error_response(404)

    def error_response(self, status: int, code: str | None = None,
                       message: str | None = None) -> Response:
        return Response(status, {"error": code or "error", "message": message or ""})
