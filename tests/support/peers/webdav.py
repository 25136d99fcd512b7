"""A real WebDAV server for the module tests: Apache mod_dav on 127.0.0.1.

    with ApacheDav(user="ali", password="parola") as dav:
        target_url = dav.url                 # http://127.0.0.1:PORT/dav (the share)
        dav.put("Belgeler/a.txt", b"...")    # a file placed on the server's side
        dav.read("Belgeler/a.txt")           # what the server holds

Apache runs in the foreground as a child of the test in a session of its own (it signals
its whole process group when it stops), from a configuration in a temporary folder: one
share at /dav with Basic authentication, `DirectorySlash Off` so that folder addresses
without a trailing "/" are answered directly (`ApacheDav(directory_slash=True)` keeps Apache's
default instead, which answers them with a 301 to the address with the "/"). It listens on a free loopback port and is
stopped by its process id. Started as root, Apache's workers run as www-data, which then
owns the share.
"""
from __future__ import annotations

import base64
import hashlib
import http.client
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from tests.support.peers import _process

APACHE = "/usr/sbin/apache2"
MODULES = "/usr/lib/apache2/modules"
_MODULES = ["mpm_prefork", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
            "alias", "mime", "dir", "dav", "dav_fs"]

_CONF = """\
ServerRoot "{root}"
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile "{root}/apache.pid"
DefaultRuntimeDir "{root}/run"
ErrorLog "{root}/error.log"
LogLevel warn
LogFormat "%h %u \\"%r\\" %>s %b" short
CustomLog "{root}/access.log" short
{run_as}
{modules}
TypesConfig /etc/mime.types
StartServers 2
MinSpareServers 1
MaxSpareServers 8
MaxRequestWorkers 32
Timeout 30
KeepAlive On
DAVLockDB "{root}/lock/davlock"
DocumentRoot "{root}/htdocs"
<Directory />
  Require all denied
  AllowOverride None
</Directory>
Alias /dav "{share}"
<Directory "{share}">
  Dav On
  DirectorySlash {directory_slash}
  Options None
  AuthType Basic
  AuthName "dav"
  AuthBasicProvider file
  AuthUserFile "{root}/htpasswd"
  Require valid-user
</Directory>
"""


def _free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ApacheDav:
    def __init__(self, user: str = "kullanici", password: str = "parola", directory_slash: bool = False) -> None:
        if not os.path.exists(APACHE):
            raise unittest.SkipTest("apache2 is not installed (scripts/install-deps)")
        self.user = user
        self.password = password
        self.directory_slash = directory_slash
        self.port = 0
        self.dir = ""
        self.share = ""
        self._proc: subprocess.Popen | None = None
        self._owner: tuple[int, int] | None = None

    # lifetime ------------------------------------------------------------------------------
    def start(self) -> "ApacheDav":
        # In the system's temporary folder: workers that run as www-data must traverse every
        # folder above the share, which a test's own private folder would not let them.
        self.dir = tempfile.mkdtemp(prefix="dav-")
        os.chmod(self.dir, 0o755)
        self.share = os.path.join(self.dir, "root")
        for sub in ("root", "htdocs", "run", "lock"):
            os.mkdir(os.path.join(self.dir, sub))
        digest = base64.b64encode(hashlib.sha1(self.password.encode()).digest()).decode()
        with open(os.path.join(self.dir, "htpasswd"), "w") as f:
            f.write(f"{self.user}:{{SHA}}{digest}\n")
        run_as = ""
        if os.geteuid() == 0:
            www = pwd.getpwnam("www-data")
            self._owner = (www.pw_uid, www.pw_gid)
            run_as = "User www-data\nGroup www-data"
            for sub in ("root", "lock"):
                os.chown(os.path.join(self.dir, sub), *self._owner)
        modules = "\n".join(f"LoadModule {m}_module {MODULES}/mod_{m}.so" for m in _MODULES)
        for _ in range(5):
            self.port = _free_port()
            conf = os.path.join(self.dir, "httpd.conf")
            with open(conf, "w") as f:
                f.write(_CONF.format(root=self.dir, port=self.port, share=self.share, run_as=run_as,
                                     modules=modules, directory_slash="On" if self.directory_slash else "Off"))
            log = open(os.path.join(self.dir, "stdout.log"), "ab")
            self._proc = subprocess.Popen([APACHE, "-f", conf, "-DFOREGROUND"], stdin=subprocess.DEVNULL,
                                          stdout=log, stderr=log, start_new_session=True)
            log.close()
            if self._wait_ready():
                return self
            self._end_process()  # most likely the port was taken meanwhile: try another
        logs = self._logs()
        self.stop()
        raise RuntimeError("Apache WebDAV did not start:\n" + logs)

    def stop(self) -> None:
        self._end_process()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = ""

    def __enter__(self) -> "ApacheDav":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def _wait_ready(self) -> bool:
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                return False
            try:
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=2)
                conn.request("GET", "/dav/")
                conn.getresponse().read()
                conn.close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def _end_process(self) -> None:
        proc, self._proc = self._proc, None
        if proc is not None:
            _process.stop(proc, seconds=10)  # Apache reclaims its workers before it exits

    def _logs(self) -> str:
        out = []
        for name in ("stdout.log", "error.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    out.append(f.read())
            except OSError:
                pass
        return "\n".join(out)

    # the share -------------------------------------------------------------------------------
    @property
    def url(self) -> str:
        """The share's base address (no trailing slash)."""
        return f"http://127.0.0.1:{self.port}/dav"

    def path(self, rel: str) -> str:
        return os.path.join(self.share, rel.lstrip("/"))

    def put(self, rel: str, data: bytes) -> str:
        """Places a file (and its folders) on the server's side, owned as the server's own."""
        p = self.path(rel)
        parent = os.path.dirname(p)
        os.makedirs(parent, exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        self._own(p)
        return p

    def mkdir(self, rel: str) -> str:
        p = self.path(rel)
        os.makedirs(p, exist_ok=True)
        self._own(p)
        return p

    def read(self, rel: str) -> bytes:
        with open(self.path(rel), "rb") as f:
            return f.read()

    def _own(self, p: str) -> None:
        # Every level from the share down, so that the server may write there too.
        if self._owner is None:
            return
        while os.path.abspath(p) != os.path.abspath(self.share):
            os.chown(p, *self._owner)
            p = os.path.dirname(p)
