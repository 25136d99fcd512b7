"""A fast Graph-like file server for the benchmarks, on 127.0.0.1 only.

    python3 bench/server.py --files DIR [--items 100000] [--page-size 500]

prints ``READY http://127.0.0.1:PORT`` on stdout once it listens, then serves until
stdin closes or it is killed.  One thread per connection, HTTP/1.1 with keep-alive.

Routes (the Graph ones under /v1.0; a Bearer token is required there, any value):

- GET  /v1.0/me/drive/root:/<path>:/children?...   paged listing of a synthetic folder of
  ``--items`` items, ``--page-size`` per page, "@odata.nextLink" absolute; every page is
  generated once (on the first request for that folder) and then sent from memory.
  A folder whose last name is ``items-N`` holds N items instead.
- GET  /v1.0/me/drive/root:/<path>:                 the item at a path: a file of DIR when its
  last name is one (its download address /dl/<name>), else a folder; /v1.0/me/drive/root too.
- GET  /dl/<name>                                  a file of DIR, pre-authenticated,
  with a Content-Length, sent from a read-only mapping of the file.
- PUT  /v1.0/me/drive/root:/<path>:/content         single-request upload: 201 + driveItem.
- POST /v1.0/me/drive/root:/<path>:/createUploadSession   200 + {"uploadUrl": .../up/<id>}.
- PATCH /v1.0/me/drive/items/<id>                  an uploaded item's fileSystemInfo (the file's
  time, sent after a single-request upload): 200 + driveItem with that time.
- PUT  /up/<id>                                    one chunk; Content-Range must continue
  where the last chunk ended; 202 until the last byte, then 201 + driveItem.
- GET  /stats, POST /stats/reset                   requests served and the server's own
  time spent on them (from the end of the request head to the last byte of the reply).

Request bodies are drained into one reusable buffer per connection: nothing is kept.
"""
from __future__ import annotations

import argparse
import hashlib
import itertools
import json
import mmap
import os
import random
import re
import socket
import sys
import threading
import time
import urllib.parse

RECV_BUFFER = 1 << 20
SEND_SLICE = 1 << 20
MAX_HEAD = 64 * 1024
SESSION_PREFIX = "/up/"
DOWNLOAD_PREFIX = "/dl/"
GRAPH_PREFIX = "/v1.0"
ITEMS_PREFIX = "/me/drive/items/"
_RANGE = re.compile(r"bytes (\d+)-(\d+)/(\d+)$")

_REASONS = {200: "OK", 201: "Created", 202: "Accepted", 400: "Bad Request", 401: "Unauthorized",
            404: "Not Found", 405: "Method Not Allowed", 411: "Length Required",
            416: "Range Not Satisfiable"}

# Names of the synthetic folder: a mix of kinds, non-ASCII letters (the sort lower-cases by
# the Unicode rules) and shuffled order so that the sort has work to do.
_WORDS = ["rapor", "Fatura", "tatil", "Şubat", "özet", "İstanbul", "çizim", "Ürün", "ağaç", "Görsel",
          "budget", "Photo", "notes", "Video", "backup", "Ödev", "ışık", "Müzik", "dosya", "Árvíz"]
_KINDS = [  # suffix, mime type, facet
    (".jpg", "image/jpeg", "image"), (".png", "image/png", "image"), (".mp4", "video/mp4", "video"),
    (".pdf", "application/pdf", None), (".docx", "application/vnd.openxmlformats-officedocument."
                                        "wordprocessingml.document", None),
    (".mp3", "audio/mpeg", None), (".zip", "application/zip", None), (".bin", "application/octet-stream", None),
]


def synthetic_items(count: int, base: str, seed: int = 9) -> list[dict]:
    """driveItems shaped like Graph's, with thumbnails expanded: about 1.3 KB of JSON each."""
    rnd = random.Random(seed)
    items = []
    for i in range(count):
        word = _WORDS[rnd.randrange(len(_WORDS))]
        item_id = f"01BENCH{i:010d}ABCDEFGHIJ"
        month, day = rnd.randrange(1, 13), rnd.randrange(1, 29)
        stamp = f"2024-{month:02d}-{day:02d}T{rnd.randrange(24):02d}:{rnd.randrange(60):02d}:" \
                f"{rnd.randrange(60):02d}Z"
        d: dict = {
            "@odata.etag": f"\"{{{item_id}}},3\"",
            "createdDateTime": stamp,
            "eTag": f"\"{{{item_id}}},3\"",
            "id": item_id,
            "lastModifiedDateTime": stamp,
            "webUrl": f"https://onedrive.example/redir?resid={item_id}",
            "cTag": f"\"c:{{{item_id}}},1\"",
            "createdBy": {"user": {"displayName": "Bench User", "id": "b3nchb3nchb3nch"}},
            "lastModifiedBy": {"user": {"displayName": "Bench User", "id": "b3nchb3nchb3nch"}},
            "parentReference": {"driveType": "personal", "driveId": "b3nchb3nchb3nch",
                                "id": "B3NCHB3NCHB3NCH!101", "path": "/drive/root:" + base},
            "fileSystemInfo": {"createdDateTime": stamp, "lastModifiedDateTime": stamp},
        }
        if i % 20 == 0:
            d["name"] = f"{word} klasör {i}"
            d["size"] = rnd.randrange(1 << 30)
            d["folder"] = {"childCount": rnd.randrange(500), "view": {"viewType": "thumbnails",
                                                                     "sortBy": "name", "sortOrder": "ascending"}}
            d["thumbnails"] = []
        else:
            suffix, mime, facet = _KINDS[rnd.randrange(len(_KINDS))]
            d["name"] = f"{word} {i}{suffix}"
            d["size"] = rnd.randrange(1 << 26)
            d["@microsoft.graph.downloadUrl"] = f"http://127.0.0.1:1/dl/{item_id}?tempauth=" + "x" * 80
            d["file"] = {"mimeType": mime, "hashes": {"quickXorHash": "q" * 28, "sha1Hash": "S" * 40,
                                                      "sha256Hash": "H" * 64}}
            if facet == "image":
                d["image"] = {"width": 4032, "height": 3024}
            elif facet == "video":
                d["video"] = {"duration": rnd.randrange(10**7), "width": 1920, "height": 1080}
            thumb = f"https://thumbs.example/{item_id}/"
            d["thumbnails"] = [{"id": "0",
                                "large": {"height": 600, "width": 800, "url": thumb + "large"},
                                "medium": {"height": 132, "width": 176, "url": thumb + "medium"},
                                "small": {"height": 72, "width": 96, "url": thumb + "small"}}]
        items.append(d)
    rnd.shuffle(items)
    return items


class Listing:
    """The pre-generated pages of the synthetic folder, per requested folder path."""

    def __init__(self, count: int, page_size: int) -> None:
        self.count = count
        self.page_size = page_size
        self._pages: dict[str, list[bytes]] = {}
        self._lock = threading.Lock()

    def count_of(self, path: str) -> int:
        """The folder's item count: N for a folder named items-N, else the server's count."""
        last = path.rstrip("/").rpartition("/")[2]
        if last.startswith("items-") and last[6:].isdigit():
            return int(last[6:])
        return self.count

    def pages(self, base_url: str, quoted_path: str) -> list[bytes]:
        with self._lock:
            pages = self._pages.get(quoted_path)
            if pages is None:
                pages = self._pages[quoted_path] = self._build(base_url, quoted_path)
            return pages

    def _build(self, base_url: str, quoted_path: str) -> list[bytes]:
        count = self.count_of(urllib.parse.unquote(quoted_path))
        items = synthetic_items(count, urllib.parse.unquote(quoted_path))
        pages = []
        starts = range(0, max(count, 1), self.page_size)
        for n, start in enumerate(starts):
            doc: dict = {"@odata.context": f"{base_url}/$metadata#users('bench')/drive/root/children"}
            if start + self.page_size < count:
                doc["@odata.nextLink"] = (f"{base_url}/me/drive/root:{quoted_path}:/children"
                                          f"?$top={self.page_size}&$expand=thumbnails&$skiptoken={n + 1}")
            doc["value"] = items[start:start + self.page_size]
            pages.append(json.dumps(doc).encode())
        return pages


class Stats:
    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.requests = 0
        self.busy = 0.0

    def add(self, seconds: float) -> None:
        with self.lock:
            self.requests += 1
            self.busy += seconds

    def reset(self) -> None:
        with self.lock:
            self.requests = 0
            self.busy = 0.0


class Session:
    def __init__(self, path: str) -> None:
        self.path = path
        self.received = 0
        self.total: int | None = None


class BadRequest(Exception):
    pass


class Connection:
    def __init__(self, server: "Server", sock: socket.socket) -> None:
        self.server = server
        self.sock = sock
        self.pending = bytearray()
        self.buffer = bytearray(RECV_BUFFER)
        self.view = memoryview(self.buffer)

    # --- reading --------------------------------------------------------------------------
    def read_head(self) -> bytes | None:
        while True:
            end = self.pending.find(b"\r\n\r\n")
            if end >= 0:
                head = bytes(self.pending[:end])
                del self.pending[:end + 4]
                return head
            if len(self.pending) > MAX_HEAD:
                raise BadRequest("request head too long")
            data = self.sock.recv(65536)
            if not data:
                if self.pending:
                    raise BadRequest("connection closed inside a request head")
                return None
            self.pending += data

    def read_body(self, length: int) -> bytes:
        """Reads a small body whole (at most MAX_HEAD bytes)."""
        if length > MAX_HEAD:
            raise BadRequest("body too long")
        while len(self.pending) < length:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("body cut short")
            self.pending += data
        body = bytes(self.pending[:length])
        del self.pending[:length]
        return body

    def drain(self, length: int) -> int:
        """Reads and drops `length` body bytes; returns how many arrived."""
        take = min(length, len(self.pending))
        del self.pending[:take]
        got = take
        while got < length:
            n = self.sock.recv_into(self.view, min(RECV_BUFFER, length - got))
            if n == 0:
                break
            got += n
        return got

    # --- writing --------------------------------------------------------------------------
    def reply(self, status: int, body: bytes = b"", content_type: str = "application/json",
              extra: str = "") -> None:
        head = (f"HTTP/1.1 {status} {_REASONS.get(status, 'Status')}\r\n"
                f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n{extra}\r\n")
        self.sock.sendall(head.encode() + body if len(body) < 65536 else head.encode())
        if len(body) >= 65536:
            self.sock.sendall(body)

    def json(self, status: int, doc) -> None:
        self.reply(status, json.dumps(doc).encode())

    def error(self, status: int, code: str, message: str) -> None:
        self.json(status, {"error": {"code": code, "message": message}})

    # --- the loop -------------------------------------------------------------------------
    def serve(self) -> None:
        try:
            while True:
                head = self.read_head()
                if head is None:
                    return
                started = time.perf_counter()
                keep, counted = self.handle(head)
                if counted:
                    self.server.stats.add(time.perf_counter() - started)
                if not keep:
                    return
        except (BadRequest, ConnectionError, OSError):
            return
        finally:
            try:
                self.sock.close()
            except OSError:
                pass

    def handle(self, head: bytes) -> tuple[bool, bool]:
        """Serves one request: (keep the connection, count it in the statistics)."""
        lines = head.decode("latin-1").split("\r\n")
        try:
            method, target, version = lines[0].split(" ", 2)
        except ValueError:
            raise BadRequest("bad request line")
        headers: dict[str, str] = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        keep = version == "HTTP/1.1" and headers.get("connection", "").lower() != "close"
        if "transfer-encoding" in headers:
            self.error(411, "lengthRequired", "A Content-Length is required.")
            return False, True
        length = int(headers.get("content-length", "0") or "0")
        if length and headers.get("expect", "").lower() == "100-continue":
            self.sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        path, _, query = target.partition("?")

        if path.startswith(DOWNLOAD_PREFIX):
            self.drain(length)
            self.download(method, path[len(DOWNLOAD_PREFIX):])
        elif path.startswith(SESSION_PREFIX):
            self.chunk(method, path[len(SESSION_PREFIX):], headers, length)
        elif path.startswith(GRAPH_PREFIX + "/"):
            if not headers.get("authorization", "").startswith("Bearer "):
                self.drain(length)
                self.error(401, "InvalidAuthenticationToken", "Access token is empty.")
            else:
                self.graph(method, path[len(GRAPH_PREFIX):], query, length)
        elif path.startswith("/stats"):
            self.stats(method, path, length)
            return keep, False
        else:
            self.drain(length)
            self.error(404, "itemNotFound", "Item not found")
        return keep, True

    def stats(self, method: str, path: str, length: int) -> None:
        self.drain(length)
        s = self.server.stats
        if path == "/stats" and method == "GET":
            with s.lock:
                self.json(200, {"requests": s.requests, "busy_seconds": s.busy})
        elif path == "/stats/reset" and method == "POST":
            s.reset()
            self.reply(204)
        else:
            self.error(404, "itemNotFound", "Item not found")

    def download(self, method: str, name: str) -> None:
        name = urllib.parse.unquote(name)
        if method != "GET" or "/" in name or name.startswith("."):
            self.error(404, "itemNotFound", "Item not found")
            return
        try:
            fd = os.open(os.path.join(self.server.files, name), os.O_RDONLY | os.O_CLOEXEC)
        except OSError:
            self.error(404, "itemNotFound", "Item not found")
            return
        try:
            size = os.fstat(fd).st_size
            head = (f"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    f"Content-Length: {size}\r\n\r\n").encode()
            if size <= SEND_SLICE:
                self.sock.sendall(head + os.pread(fd, size, 0))
                return
            # Slices of a read-only mapping: on loopback this outruns sendfile (about 2.3 against 1.7 GB/s).
            self.sock.sendall(head)
            with mmap.mmap(fd, size, prot=mmap.PROT_READ) as mapped, memoryview(mapped) as view:
                for offset in range(0, size, SEND_SLICE):
                    self.sock.sendall(view[offset:offset + SEND_SLICE])
        finally:
            os.close(fd)

    def graph(self, method: str, path: str, query: str, length: int) -> None:
        if path.startswith(ITEMS_PREFIX):
            self.patch_item(method, path[len(ITEMS_PREFIX):], length)
            return
        # /me/drive/root:/<quoted path>:/<action>
        prefix = "/me/drive/root:"
        if method == "GET" and (path == "/me/drive/root" or (path.startswith(prefix) and path.endswith(":")
                                                              and ":/" not in path[len(prefix):])):
            self.drain(length)
            self.json(200, self.server.path_item(urllib.parse.unquote(path[len(prefix):-1]) if path != "/me/drive/root"
                                                 else "/"))
            return
        if not path.startswith(prefix) or ":/" not in path[len(prefix):]:
            self.drain(length)
            self.error(404, "itemNotFound", "Item not found")
            return
        quoted, _, action = path[len(prefix):].rpartition(":/")
        if action == "children" and method == "GET":
            self.drain(length)
            params = urllib.parse.parse_qs(query)
            pages = self.server.listing.pages(self.server.base_url, quoted)
            n = int(params.get("$skiptoken", ["0"])[0])
            if not 0 <= n < len(pages):
                self.error(400, "invalidRequest", "Invalid paging parameter")
                return
            self.reply(200, pages[n])
        elif action == "content" and method == "PUT":
            got = self.drain(length)
            if got < length:
                raise ConnectionError("body cut short")
            self.json(201, self.server.item_json(urllib.parse.unquote(quoted), length))
        elif action == "createUploadSession" and method == "POST":
            self.drain(length)
            sid = self.server.new_session(urllib.parse.unquote(quoted))
            self.json(200, {"expirationDateTime": "2099-01-01T00:00:00Z", "nextExpectedRanges": ["0-"],
                            "uploadUrl": f"{self.server.origin}{SESSION_PREFIX}{sid}"})
        else:
            self.drain(length)
            self.error(405, "invalidRequest", "Method not allowed")

    def patch_item(self, method: str, item_id: str, length: int) -> None:
        if method != "PATCH":
            self.drain(length)
            self.error(405, "invalidRequest", "Method not allowed")
            return
        try:
            changes = json.loads(self.read_body(length) or b"{}")
        except ValueError:
            self.error(400, "invalidRequest", "Invalid request body")
            return
        item = self.server.uploaded.get(item_id)
        if item is None:
            self.error(404, "itemNotFound", "Item not found")
            return
        info = changes.get("fileSystemInfo") if isinstance(changes, dict) else None
        when = info.get("lastModifiedDateTime") if isinstance(info, dict) else None
        self.json(200, self.server.item_json(item[0], item[1], when))

    def chunk(self, method: str, sid: str, headers: dict[str, str], length: int) -> None:
        session = self.server.sessions.get(sid)
        if session is None or method != "PUT":
            self.drain(length)
            self.error(404, "itemNotFound", "The upload session does not exist.")
            return
        m = _RANGE.match(headers.get("content-range", ""))
        if not m:
            self.drain(length)
            self.error(400, "invalidRequest", "The Content-Range header is missing or malformed.")
            return
        first, last, total = (int(x) for x in m.groups())
        if (first != session.received or last < first or last - first + 1 != length or last >= total
                or (session.total is not None and total != session.total)):
            self.drain(length)
            self.error(416, "invalidRange",
                       f"The uploaded fragment does not match the expected range {session.received}-.")
            return
        got = self.drain(length)
        if got < length:
            raise ConnectionError("chunk cut short")
        session.total = total
        session.received += length
        if session.received < total:
            self.json(202, {"expirationDateTime": "2099-01-01T00:00:00Z",
                            "nextExpectedRanges": [f"{session.received}-"]})
        else:
            self.server.sessions.pop(sid, None)
            self.json(201, self.server.item_json(session.path, total))


def uploaded_item_id(path: str) -> str:
    """The id the server gives the item an upload makes at `path` (the same in every run)."""
    return "01BENCHUP" + hashlib.sha1(path.encode()).hexdigest()[:12].upper()


class Server:
    def __init__(self, files: str, items: int, page_size: int) -> None:
        self.files = files
        self.listing = Listing(items, page_size)
        self.stats = Stats()
        self.sessions: dict[str, Session] = {}
        self.uploaded: dict[str, tuple[str, int]] = {}  # item id -> (path, size), for PATCH
        self._ids = itertools.count(1)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.origin = f"http://127.0.0.1:{self.sock.getsockname()[1]}"
        self.base_url = self.origin + GRAPH_PREFIX

    def new_session(self, path: str) -> str:
        sid = f"s{next(self._ids)}"
        self.sessions[sid] = Session(path)
        return sid

    def item_json(self, path: str, size: int, modified: str | None = None) -> dict:
        name = path.rstrip("/").rpartition("/")[2]
        item_id = uploaded_item_id(path)
        self.uploaded[item_id] = (path, size)
        item = {"id": item_id, "name": name, "size": size,
                "lastModifiedDateTime": "2024-05-01T12:00:00Z", "file": {"mimeType": "application/octet-stream"},
                "webUrl": f"https://onedrive.example/{urllib.parse.quote(name)}"}
        if modified:
            item["fileSystemInfo"] = {"lastModifiedDateTime": modified}
        return item

    def path_item(self, path: str) -> dict:
        """The item at a path: a file of the served folder when its last name is one, else a folder."""
        name = path.rstrip("/").rpartition("/")[2]
        item = {"id": "01BENCHPATH" + hashlib.sha1(path.encode()).hexdigest()[:12].upper(), "name": name or "root",
                "eTag": "\"{BENCH},1\"", "createdDateTime": "2024-05-01T12:00:00Z",
                "lastModifiedDateTime": "2024-05-01T12:00:00Z"}
        local = os.path.join(self.files, name) if name and not name.startswith(".") else ""
        if local and os.path.isfile(local):
            item.update(size=os.path.getsize(local), file={"mimeType": "application/octet-stream"})
            item["@microsoft.graph.downloadUrl"] = f"{self.origin}{DOWNLOAD_PREFIX}{urllib.parse.quote(name)}"
        else:
            item.update(size=0, folder={"childCount": self.listing.count_of(path)})
        return item

    def serve_forever(self) -> None:
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=Connection(self, conn).serve, daemon=True).start()


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--files", required=True, help="folder whose files /dl/<name> serves")
    ap.add_argument("--items", type=int, default=100_000, help="items in the synthetic folder")
    ap.add_argument("--page-size", type=int, default=500)
    args = ap.parse_args()
    server = Server(args.files, args.items, args.page_size)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"READY {server.origin}", flush=True)
    # Runs until the parent closes stdin (or kills the process).
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
