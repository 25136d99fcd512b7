"""Loopback fake of the identity platform's OAuth 2.0 v2.0 endpoints.

Tests point the engine's module constants at it::

    with FakeIdentity() as idp:
        skygate.MS_TOKEN_URL = idp.token_url            # .../common/oauth2/v2.0/token
        skygate.MS_DEVICE_CODE_URL = idp.devicecode_url
        skygate.MS_AUTH_URL = idp.authorize_url
        idp.device_script = ["authorization_pending", "slow_down", "tokens"]
        ... run the engine ...
        grant, form = idp.token_requests[0]             # form: [(name, value), ...]

Routes (any tenant segment):

* POST /{tenant}/oauth2/v2.0/token: grants ``refresh_token``,
  ``authorization_code`` and ``urn:ietf:params:oauth:grant-type:device_code``.
  Without a scripted reply a valid request gets fresh tokens ``at-N`` /
  ``rt-N`` (N counts up over the fake's life, starting at 1).
* POST /{tenant}/oauth2/v2.0/devicecode: a device code ``dc-N`` with a user code.
* GET /{tenant}/oauth2/v2.0/authorize: stands in for the browser step; it
  redirects (302) to the ``redirect_uri`` with ``code=code-N`` and the
  ``state`` (or with ``error`` when ``authorize_error`` is set).

A fake web browser for the loopback sign-in: ``install_fake_browser(folder)``
writes opener programs (``xdg-open`` by default) into ``folder``; put it first on
PATH.  Each run appends the address it was given to ``folder/opened.txt`` and
then acts out its ``steps`` (comma-separated): ``favicon`` asks the callback
server for /favicon.ico, ``follow`` opens the authorize address here (which
redirects to the callback) and keeps the final page in ``folder/page.html``,
``wrong_state`` calls the redirect address with a code and a state that is
not the one sent.  Failures of the stand-in go to ``folder/browser-error.txt``.

Scripting: ``idp.queue(grant, status, json=..., body=...)`` puts a reply in the
queue of a grant ("refresh_token", "authorization_code", "device_code" or
"devicecode" for the device-code endpoint); a queued reply is used before
any default.  ``idp.device_script`` lists the answers of the device-code
polls in turn (error codes such as "authorization_pending", "slow_down",
"expired_token", "access_denied", or "tokens"); once it is used up, polls get
tokens.  Errors are written as the service writes them: status 400 and
{"error": ..., "error_description": "AADSTS...", "error_codes": [...], ...}.
"""
from __future__ import annotations

import collections
import datetime
import os
import shlex
import stat
import sys
import threading
import urllib.parse
import uuid
from typing import Any

from .base import FakeServer, RecordedRequest, Response

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"

_GRANT_ALIASES = {DEVICE_GRANT: "device_code"}

# Error code -> (AADSTS number, description) as the service words them.
_ERRORS = {
    "authorization_pending": (70016, "OAuth 2.0 device flow error. Authorization is pending. Continue polling."),
    "slow_down": (70016, "OAuth 2.0 device flow error. Polling too frequently; slow down."),
    "expired_token": (70020, "The provided value for the input parameter 'device_code' is not valid. This device code has expired."),
    "access_denied": (70000, "The user denied the authorization request."),
    "authorization_declined": (70000, "The user declined the authorization request."),
    "invalid_grant": (70000, "The provided value for the 'code' parameter is not valid."),
    "bad_verification_code": (70019, "Verification code expired."),
    "invalid_request": (900144, "The request body must contain the following parameter: 'grant_type'."),
    "unsupported_grant_type": (70003, "The app requested an unsupported grant type."),
    "invalid_client": (700016, "Application with identifier was not found in the directory."),
    "invalid_scope": (70011, "The provided value for the input parameter 'scope' is not valid."),
}


def oauth_error(error: str, description: str | None = None, status: int = 400) -> Response:
    """An OAuth error reply in the service's format."""
    number, text = _ERRORS.get(error, (90000, error))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%SZ")
    trace, corr = str(uuid.uuid4()), str(uuid.uuid4())
    desc = description if description is not None else (
        f"AADSTS{number}: {text}\r\nTrace ID: {trace}\r\nCorrelation ID: {corr}\r\nTimestamp: {now}")
    return Response(status, {
        "error": error,
        "error_description": desc,
        "error_codes": [number],
        "timestamp": now,
        "trace_id": trace,
        "correlation_id": corr,
        "error_uri": f"https://login.microsoftonline.com/error?code={number}",
    }, content_type="application/json; charset=utf-8")


class FakeIdentity(FakeServer):
    def __init__(self, tenant: str = "common") -> None:
        super().__init__()
        self.tenant = tenant
        self._lock = threading.Lock()
        self._counter = 0
        self._queues: dict[str, collections.deque] = collections.defaultdict(collections.deque)
        # Device-code poll answers, consumed one per poll; then tokens.
        self.device_script: list[str | Response] = []
        self.device_interval = 5
        self.device_expires_in = 900
        self.user_code = "ABCD-EFGH"
        self.verification_uri = "https://microsoft.com/devicelogin"
        # Token defaults.
        self.expires_in: int = 3600
        self.include_refresh_token = True
        self.token_extra: dict[str, Any] = {}
        # None accepts any non-empty value; a set accepts only its members.
        self.valid_codes: set[str] | None = None
        self.valid_refresh_tokens: set[str] | None = None
        # Browser stand-in: set to an error code to refuse the sign-in.
        self.authorize_error: str | None = None
        # What was received and issued.
        self.token_requests: list[tuple[str, list[tuple[str, str]]]] = []
        self.devicecode_requests: list[list[tuple[str, str]]] = []
        self.authorize_requests: list[list[tuple[str, str]]] = []
        self.issued: list[dict] = []

    # addresses -----------------------------------------------------------------
    def _endpoint(self, name: str) -> str:
        return f"{self.url}/{self.tenant}/oauth2/v2.0/{name}"

    @property
    def token_url(self) -> str:
        return self._endpoint("token")

    @property
    def devicecode_url(self) -> str:
        return self._endpoint("devicecode")

    @property
    def authorize_url(self) -> str:
        return self._endpoint("authorize")

    # scripting --------------------------------------------------------------------
    def queue(self, grant: str, status: int = 200, json: Any = None, body: bytes | str | None = None,
              headers: dict | None = None) -> None:
        """Queue one reply for ``grant``: a JSON document, or a raw ``body``."""
        grant = _GRANT_ALIASES.get(grant, grant)
        if body is not None:
            resp = Response(status, body, headers)
        else:
            resp = Response(status, json if json is not None else {}, headers,
                            content_type="application/json; charset=utf-8")
        with self._lock:
            self._queues[grant].append(resp)

    def queue_error(self, grant: str, error: str, description: str | None = None,
                    status: int = 400) -> None:
        grant = _GRANT_ALIASES.get(grant, grant)
        with self._lock:
            self._queues[grant].append(oauth_error(error, description, status))

    def polls(self) -> list[RecordedRequest]:
        """Recorded device-code polls of the token endpoint, in order."""
        return [r for r in self.requests.find("POST", where=lambda r: r.route_path.endswith("/oauth2/v2.0/token"))
                if dict(r.form).get("grant_type") == DEVICE_GRANT]

    # helpers ------------------------------------------------------------------------
    def _next(self) -> int:
        with self._lock:
            self._counter += 1
            return self._counter

    def _queued(self, grant: str) -> Response | None:
        with self._lock:
            q = self._queues.get(grant)
            return q.popleft() if q else None

    def issue_tokens(self, scope: str | None = None) -> dict:
        n = self._next()
        doc: dict[str, Any] = {
            "token_type": "Bearer",
            "scope": scope or "Files.ReadWrite.All User.Read offline_access",
            "expires_in": self.expires_in,
            "ext_expires_in": self.expires_in,
            "access_token": f"at-{n}",
        }
        if self.include_refresh_token:
            doc["refresh_token"] = f"rt-{n}"
            if self.valid_refresh_tokens is not None:
                self.valid_refresh_tokens.add(f"rt-{n}")
        doc.update(self.token_extra)
        self.issued.append(doc)
        return doc

    def _tokens(self, scope: str | None) -> Response:
        return Response(200, self.issue_tokens(scope), {"Cache-Control": "no-store, no-cache"},
                        content_type="application/json; charset=utf-8")

    def error_response(self, status: int, code: str | None = None, message: str | None = None) -> Response:
        return oauth_error(code or ("invalid_request" if status < 500 else "server_error"), message, status)

    # routes -------------------------------------------------------------------------------
    def route(self, req: RecordedRequest, body: bytes) -> Response:
        parts = req.route_path.strip("/").split("/")
        if len(parts) != 4 or parts[1:3] != ["oauth2", "v2.0"]:
            return Response(404, "", content_type="text/html")
        endpoint = parts[3]
        if endpoint == "authorize" and req.method == "GET":
            return self._authorize(req)
        if req.method != "POST" or endpoint not in ("token", "devicecode"):
            return oauth_error("invalid_request", status=405 if endpoint in ("token", "devicecode") else 404)
        ctype = (req.headers.get("Content-Type") or "").split(";")[0].strip().lower()
        form = urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
        req.note["form"] = form
        if endpoint == "devicecode":
            self.devicecode_requests.append(form)
        if ctype != "application/x-www-form-urlencoded":
            return oauth_error("invalid_request", "AADSTS900144: The request body must contain the "
                               "following parameter: 'grant_type'.")
        fields = dict(form)
        if endpoint == "devicecode":
            return self._devicecode(fields)
        return self._token(fields, form)

    def _devicecode(self, fields: dict) -> Response:
        queued = self._queued("devicecode")
        if queued is not None:
            return queued
        if not fields.get("client_id"):
            return oauth_error("invalid_request", "AADSTS900144: The request body must contain the "
                               "following parameter: 'client_id'.")
        if not fields.get("scope"):
            return oauth_error("invalid_request", "AADSTS900144: The request body must contain the "
                               "following parameter: 'scope'.")
        n = self._next()
        return Response(200, {
            "user_code": self.user_code,
            "device_code": f"dc-{n}",
            "verification_uri": self.verification_uri,
            "expires_in": self.device_expires_in,
            "interval": self.device_interval,
            "message": (f"To sign in, use a web browser to open the page {self.verification_uri} "
                        f"and enter the code {self.user_code} to authenticate."),
        }, content_type="application/json; charset=utf-8")

    def _token(self, fields: dict, form: list[tuple[str, str]]) -> Response:
        grant_type = fields.get("grant_type", "")
        grant = _GRANT_ALIASES.get(grant_type, grant_type)
        self.token_requests.append((grant, form))
        queued = self._queued(grant)
        if grant == "device_code" and queued is None and self.device_script:
            with self._lock:
                step = self.device_script.pop(0) if self.device_script else "tokens"
            if isinstance(step, Response):
                return step
            if step != "tokens":
                return oauth_error(step)
        if queued is not None:
            return queued
        if not grant_type:
            return oauth_error("invalid_request")
        if grant not in ("refresh_token", "authorization_code", "device_code"):
            return oauth_error("unsupported_grant_type")
        if not fields.get("client_id"):
            return oauth_error("invalid_request", "AADSTS900144: The request body must contain the "
                               "following parameter: 'client_id'.")
        if grant == "refresh_token":
            rt = fields.get("refresh_token", "")
            if not rt or (self.valid_refresh_tokens is not None and rt not in self.valid_refresh_tokens):
                return oauth_error("invalid_grant", "AADSTS9002313: Invalid request. Request is malformed or invalid.")
        elif grant == "authorization_code":
            code = fields.get("code", "")
            if not code or (self.valid_codes is not None and code not in self.valid_codes):
                return oauth_error("invalid_grant")
            if not fields.get("redirect_uri"):
                return oauth_error("invalid_request", "AADSTS900144: The request body must contain the "
                                   "following parameter: 'redirect_uri'.")
        elif not fields.get("device_code"):
            return oauth_error("invalid_request", "AADSTS900144: The request body must contain the "
                               "following parameter: 'device_code'.")
        return self._tokens(fields.get("scope"))

    def _authorize(self, req: RecordedRequest) -> Response:
        pairs = req.query_pairs
        self.authorize_requests.append(pairs)
        q = dict(pairs)
        redirect = q.get("redirect_uri")
        if not redirect or not q.get("client_id"):
            return Response(400, "<html><body>AADSTS900144: missing parameter</body></html>",
                            content_type="text/html; charset=utf-8")
        if self.authorize_error:
            params = [("error", self.authorize_error),
                      ("error_description", _ERRORS.get(self.authorize_error, (0, self.authorize_error))[1])]
        else:
            code = f"code-{self._next()}"
            if self.valid_codes is not None:
                self.valid_codes.add(code)
            params = [("code", code)]
        if "state" in q:
            params.append(("state", q["state"]))
        sep = "&" if "?" in redirect else "?"
        return Response(302, b"", {"Location": redirect + sep + urllib.parse.urlencode(params)})


_BROWSER = r"""
import os, sys, traceback, urllib.error, urllib.parse, urllib.request
folder, steps, url = sys.argv[1], sys.argv[2], sys.argv[3]
with open(os.path.join(folder, "opened.txt"), "a") as f:
    f.write(url + "\n")
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))
redirect = query.get("redirect_uri", "")
parts = urllib.parse.urlsplit(redirect)


def fetch(address):
    try:
        with opener.open(address, timeout=30) as r:
            return r.read()
    except urllib.error.HTTPError as e:
        return e.read()


def keep(page):
    tmp = os.path.join(folder, ".page.part")
    with open(tmp, "wb") as f:
        f.write(page)
    os.rename(tmp, os.path.join(folder, "page.html"))


try:
    for step in filter(None, steps.split(",")):
        if step == "favicon":
            fetch(urllib.parse.urlunsplit((parts.scheme, parts.netloc, "/favicon.ico", "", "")))
        elif step == "follow":
            keep(fetch(url))
        elif step == "wrong_state":
            sep = "&" if "?" in redirect else "?"
            keep(fetch(redirect + sep + urllib.parse.urlencode({"code": "c-1", "state": query.get("state", "") + "0"})))
except Exception:
    with open(os.path.join(folder, "browser-error.txt"), "a") as f:
        f.write(traceback.format_exc())
"""


def install_fake_browser(folder: str, steps: str = "follow", names: tuple[str, ...] = ("xdg-open",)) -> str:
    """Writes the fake browser's opener programs into ``folder``; returns ``folder``."""
    script = os.path.join(folder, "fake_browser.py")
    with open(script, "w") as f:
        f.write(_BROWSER)
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nexec {shlex.quote(sys.executable)} {shlex.quote(script)} {shlex.quote(folder)} "
                    f"{shlex.quote(steps)} \"$1\"\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return folder
