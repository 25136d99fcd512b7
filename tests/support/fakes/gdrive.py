"""Loopback fake of the Google Drive REST API v3 (the parts the storage targets use).

    with FakeDrive(token="ya29.test") as drive:
        crosslink._GOOGLE_API_BASE = drive.url
        drive.add_file("Rapor.pdf", b"...", modified="2024-05-01T12:34:56.789Z")
        drive.add_folder("Fotoğraflar")
        ... run the engine ...
        req = drive.requests[0]
        drive.list_requests[0].query["q"]          # "trashed = false"
        drive.uploads[0].metadata, drive.uploads[0].media_type, drive.uploads[0].content

Routes:

* GET /drive/v3/files: the files that are not trashed (when ``q`` says so), one page of
  ``pageSize`` (default 100, at most 1000), each reduced to the members that ``fields``
  names inside ``files(...)``; ``nextPageToken`` when more remain and ``fields`` asks for it.
* POST /upload/drive/v3/files?uploadType=multipart: a multipart/related body (a JSON
  metadata part, then the media part) creates a new file in the root; the reply is the new
  file resource.

A request without ``Authorization: Bearer <token>`` gets 401 with the service's error object
({"error": {"code", "message", "errors": [...], "status"}}); so do all other errors.
"""
from __future__ import annotations

import itertools
import json
import re
import threading
from dataclasses import dataclass, field

from .base import FakeServer, RecordedRequest, Response

FOLDER_TYPE = "application/vnd.google-apps.folder"
_REASONS = {400: ("badRequest", "INVALID_ARGUMENT"), 401: ("authError", "UNAUTHENTICATED"),
            403: ("forbidden", "PERMISSION_DENIED"), 404: ("notFound", "NOT_FOUND"),
            500: ("backendError", "INTERNAL"), 503: ("backendError", "UNAVAILABLE")}


@dataclass
class DriveFile:
    id: str
    name: str
    mimeType: str
    size: int | None = None                # None for folders and native documents
    modifiedTime: str = "2024-01-01T00:00:00.000Z"
    trashed: bool = False
    content: bytes = b""

    def resource(self) -> dict:
        out = {"kind": "drive#file", "id": self.id, "name": self.name, "mimeType": self.mimeType,
               "modifiedTime": self.modifiedTime}
        if self.size is not None:
            out["size"] = str(self.size)   # the service sends sizes as decimal text
        return out


@dataclass
class Upload:
    """One multipart upload as received: the parts exactly as sent."""
    boundary: str
    metadata_bytes: bytes
    metadata_type: str
    media_type: str
    content: bytes
    metadata: dict = field(default_factory=dict)


def parse_multipart(content_type: str, body: bytes) -> Upload:
    """Splits a multipart/related body the way the service reads it (strict framing)."""
    m = re.fullmatch(r'multipart/related;\s*boundary="?([^";]+)"?', content_type or "")
    if not m:
        raise ValueError("Content-Type is not multipart/related with a boundary")
    boundary = m.group(1).encode()
    delim = b"--" + boundary
    if not body.startswith(delim + b"\r\n") or not body.endswith(b"\r\n" + delim + b"--\r\n"):
        raise ValueError("body does not open and close with the boundary")
    inner = body[len(delim) + 2:-(len(delim) + 6)]
    parts = inner.split(b"\r\n" + delim + b"\r\n")
    if len(parts) != 2:
        raise ValueError(f"expected 2 parts, got {len(parts)}")
    out = []
    for part in parts:
        head, sep, content = part.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("a part without a blank line after its headers")
        headers = dict(line.split(b": ", 1) for line in head.split(b"\r\n"))
        out.append((headers.get(b"Content-Type", b"").decode(), content))
    meta_type, meta_bytes = out[0]
    media_type, content = out[1]
    return Upload(boundary.decode(), meta_bytes, meta_type, media_type, content,
                  json.loads(meta_bytes.decode("utf-8")))


class FakeDrive(FakeServer):
    def __init__(self, token: str = "ya29.test-token") -> None:
        super().__init__()
        self.token = token
        self.files: list[DriveFile] = []
        self.uploads: list[Upload] = []
        self._lock = threading.Lock()
        self._ids = itertools.count(1)

    # the drive's content ------------------------------------------------------------------
    def add_file(self, name: str, content: bytes = b"", *, mime: str = "application/octet-stream",
                 modified: str = "2024-01-01T00:00:00.000Z", trashed: bool = False,
                 size: int | None | bool = True) -> DriveFile:
        f = DriveFile(f"id-{next(self._ids)}", name, mime, len(content) if size is True else size or None,
                      modified, trashed, content)
        with self._lock:
            self.files.append(f)
        return f

    def add_folder(self, name: str, **kw) -> DriveFile:
        return self.add_file(name, mime=FOLDER_TYPE, size=None, **kw)

    @property
    def list_requests(self) -> list[RecordedRequest]:
        return self.requests.find("GET", "/drive/v3/files")

    # wire format --------------------------------------------------------------------------
    def error_response(self, status: int, code: str | None = None, message: str | None = None) -> Response:
        reason, state = _REASONS.get(status, ("error", "UNKNOWN"))
        message = message or {401: "Request had invalid authentication credentials."}.get(status, "Error")
        return Response(status, {"error": {"code": status, "message": message,
                                           "errors": [{"message": message, "domain": "global",
                                                       "reason": code or reason}],
                                           "status": state}})

    def route(self, req: RecordedRequest, body: bytes) -> Response:
        if req.authorization != f"Bearer {self.token}":
            return self.error_response(401)
        if req.method == "GET" and req.route_path == "/drive/v3/files":
            return self._list(req)
        if req.method == "POST" and req.route_path == "/upload/drive/v3/files":
            return self._upload(req, body)
        return self.error_response(404, message="Not Found")

    def _list(self, req: RecordedRequest) -> Response:
        q = req.query
        try:
            size = int(q.get("pageSize", "100"))
        except ValueError:
            return self.error_response(400, "invalid", "Invalid value for pageSize")
        size = max(1, min(size, 1000))
        with self._lock:
            files = [f for f in self.files if not (q.get("q") == "trashed = false" and f.trashed)]
        fields = q.get("fields", "")
        m = re.search(r"files\(([^)]*)\)", fields)
        wanted = m.group(1).split(",") if m else None
        page = []
        for f in files[:size]:
            res = f.resource()
            page.append({k: v for k, v in res.items() if wanted is None or k in wanted})
        out: dict = {"files": page}
        if len(files) > size and "nextPageToken" in fields:
            out["nextPageToken"] = "page-2"
        return Response(200, out)

    def _upload(self, req: RecordedRequest, body: bytes) -> Response:
        if req.query.get("uploadType") != "multipart":
            return self.error_response(400, "invalid", "Unsupported upload type")
        try:
            up = parse_multipart(req.headers.get("Content-Type"), body)
        except (ValueError, UnicodeDecodeError) as e:
            return self.error_response(400, "badContent", f"Malformed multipart body: {e}")
        with self._lock:
            self.uploads.append(up)
        f = self.add_file(up.metadata.get("name", "Untitled"), up.content,
                          mime=up.media_type or "application/octet-stream",
                          modified="2024-06-01T10:00:00.000Z")
        return Response(200, f.resource())
