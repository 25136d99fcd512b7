"""Who may use the web interface, checked on every request.

- The peer: only the local user who runs the server (the owner of the loopback connection,
  as the kernel lists it; the same check as the local WebDAV server's, done by crosslink).
- The Host header: 127.0.0.1 or localhost with the server's port, so that a page of another
  site reaching the port through a name of its own (DNS rebinding) gets nothing.
- The session: a secret token carried once in the address that `ui` opens (its one-time
  file in `LAUNCH_DIR`) becomes a session cookie, HttpOnly and SameSite=Strict; every other
  request needs that cookie.
- State-changing requests (every method but GET and HEAD): an Origin of this very server and
  the session's CSRF token in the `X-CSRF-Token` header.

The launch files: `ui` writes an empty file, owner-only, named after the SHA-256 of a fresh
token into `LAUNCH_DIR` (owner-only too) and opens the address with the token; the server
takes the file away when the address is used, so the address works once, and only within
`LAUNCH_LIFETIME` seconds of being made. Sessions live in the server's memory: they end
with the server.
"""
import hashlib
import hmac
import os
import pathlib
import re
import secrets
import stat
import threading
import time

import crosslink
import skygate

COOKIE = "skorvin_oturum"
CSRF_HEADER = "X-CSRF-Token"
LAUNCH_LIFETIME = 120.0
SAFE_METHODS = ("GET", "HEAD")

_TOKEN = re.compile(r"[A-Za-z0-9_-]{43}")  # secrets.token_urlsafe(32)


def launch_dir() -> pathlib.Path:
    return pathlib.Path(skygate.CONFIG_DIR) / "web"


def new_launch_token() -> str:
    """A fresh one-time token, its file written for the server to find."""
    folder = launch_dir()
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    os.chmod(folder, 0o700)
    _drop_stale(folder)
    token = secrets.token_urlsafe(32)
    fd = os.open(folder / _digest(token), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
    os.close(fd)
    return token


def _digest(token: str) -> str:
    return hashlib.sha256(token.encode()).hexdigest()


def _drop_stale(folder: pathlib.Path) -> None:
    now = time.time()
    for entry in folder.iterdir():
        try:
            if now - entry.lstat().st_mtime > LAUNCH_LIFETIME:
                entry.unlink()
        except OSError:
            pass


def host_allowed(host: str | None, port: int) -> bool:
    return host is not None and host.lower() in (f"127.0.0.1:{port}", f"localhost:{port}")


def origin_allowed(origin: str | None, host: str) -> bool:
    return origin is not None and origin.lower() == f"http://{host.lower()}"


def peer_is_owner(peer_port: int, server_port: int) -> bool:
    return crosslink.loopback_peer_uid(peer_port, server_port) == os.getuid()


class Session:
    def __init__(self):
        self.id = secrets.token_urlsafe(32)
        self.csrf = secrets.token_urlsafe(32)


class Sessions:
    """The sessions of one server; every method may be called from any thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self._sessions: dict[str, Session] = {}

    def open_with_launch_token(self, token: str | None) -> Session | None:
        """A new session when `token` is a launch token not used yet and fresh enough."""
        if token is None or not _TOKEN.fullmatch(token):
            return None
        path = launch_dir() / _digest(token)
        try:
            st = path.lstat()
            path.unlink()  # whoever takes the file away first gets the session
        except OSError:
            return None
        if (not stat.S_ISREG(st.st_mode) or st.st_uid != os.getuid()
                or abs(time.time() - st.st_mtime) > LAUNCH_LIFETIME):
            return None
        session = Session()
        with self._lock:
            self._sessions[session.id] = session
        return session

    def find(self, cookie_header: str | None) -> Session | None:
        value = _cookie_value(cookie_header, COOKIE)
        if value is None:
            return None
        wanted = value.encode("utf-8", "replace")
        with self._lock:
            for session_id, session in self._sessions.items():
                if hmac.compare_digest(session_id.encode(), wanted):
                    return session
        return None


def csrf_valid(session: Session, header: str | None) -> bool:
    return header is not None and hmac.compare_digest(session.csrf.encode(), header.encode("utf-8", "replace"))


def session_cookie(session: Session) -> str:
    return f"{COOKIE}={session.id}; HttpOnly; SameSite=Strict; Path=/"


def _cookie_value(header: str | None, name: str) -> str | None:
    if not header:
        return None
    for part in header.split(";"):
        key, _, value = part.strip().partition("=")
        if key == name and value:
            return value
    return None
