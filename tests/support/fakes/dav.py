"""A canned WebDAV server on 127.0.0.1 for what a real one does not do (faults, odd replies).

    with CannedDav(multistatus_xml) as dav:    # every PROPFIND gets that body (207)
        dav.files["/dav/a.bin"] = b"..."       # served to GET
        ...                                    # PUT stores into dav.files, MKCOL answers 201

The fault tools of ``FakeServer`` apply to every route.
"""
from __future__ import annotations

import urllib.parse

from .base import FakeServer, RecordedRequest, Response


class CannedDav(FakeServer):
    def __init__(self, body: str = "", status: int = 207):
        super().__init__()
        self.body, self.status = body, status
        self.files: dict[str, bytes] = {}

    def route(self, req: RecordedRequest, body: bytes) -> Response:
        path = urllib.parse.unquote(req.route_path)
        if req.method == "GET":
            if path not in self.files:
                return Response(404, b"")
            return Response(200, self.files[path], content_type="application/octet-stream")
        if req.method == "PUT":
            self.files[path] = body
            return Response(201, b"")
        if req.method == "MKCOL":
            return Response(201, b"")
        return Response(self.status, self.body, content_type="application/xml; charset=utf-8")
