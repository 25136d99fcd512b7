"""A real FTP server (pyftpdlib under Debian's own Python 3) on 127.0.0.1 for the tests.

    with FtpPeer(test_dir) as ftp:     # ftp.port, ftp.root, ftp.user, ftp.password
        ...                            # the root folder is ftp.root; anonymous logins read it

The account `user` may do everything in the root; anonymous logins may only read. Passive
replies name `masquerade` (127.0.0.2 by default, where nothing listens), so a client that
connected to the address a passive reply names would fail. The server's commands are logged
to `ftp.log_path`.

    with FtpPeer(test_dir, cut_data_after=4096) as ftp:   # every data connection is cut
    cls.peer = FtpPeer.for_class(cls)                     # in setUpClass: one for the class

With `cut_data_after`, the server closes each data connection (listing, download, upload) once
that many bytes have crossed it and answers the command "426", as when the connection is lost.
"""
from __future__ import annotations

import os
import shutil
import tempfile

from tests.support.peers import _process

# Debian's interpreter explicitly: the one on PATH may have no pyftpdlib.
SYSTEM_PYTHON = "/usr/bin/python3"

_SERVER = r"""
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
from pyftpdlib.handlers import DTPHandler
root, port, user, password, masquerade, cut = sys.argv[1:7]
cut = int(cut)
logging.basicConfig(level=logging.DEBUG, stream=sys.stdout)


class CutDTP(DTPHandler):
    # Closes the data connection after `cut` bytes each way.

    def _cut(self):
        self._resp = ("426 Connection closed; transfer aborted.", logging.info)
        self.close()

    def send(self, data):
        left = cut - self.tot_bytes_sent
        if left <= 0:
            self._cut()
            return 0
        return super().send(data[:left])

    def handle_read(self):
        if self.tot_bytes_received >= cut:
            self._cut()
            return
        super().handle_read()

    handle_read_event = handle_read


if cut >= 0:
    FTPHandler.dtp_handler = CutDTP
    FTPHandler.use_sendfile = False
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
authorizer.add_anonymous(root)
FTPHandler.authorizer = authorizer
FTPHandler.masquerade_address = masquerade
FTPHandler.auth_failed_timeout = 0.1
FTPServer(("127.0.0.1", int(port)), FTPHandler).serve_forever()
"""


class FtpPeer:
    def __init__(self, folder: str, user: str = "user", password: str = "pw", masquerade: str = "127.0.0.2",
                 cut_data_after: int | None = None):
        self.root = os.path.join(folder, "ftp-root")
        self.log_path = os.path.join(folder, "ftpd.log")
        self.user = user
        self.password = password
        self.masquerade = masquerade
        self.cut_data_after = -1 if cut_data_after is None else cut_data_after
        self.port = 0
        self._proc = None

    def __enter__(self) -> "FtpPeer":
        os.makedirs(self.root, exist_ok=True)
        self.port = _process.free_port()
        self._proc = _process.start([SYSTEM_PYTHON, "-c", _SERVER, self.root, str(self.port), self.user,
                                     self.password, self.masquerade, str(self.cut_data_after)], self.log_path)
        _process.wait_banner(self._proc, self.port, b"220", self.log_path)
        return self

    def __exit__(self, *exc) -> None:
        _process.stop(self._proc)

    @classmethod
    def for_class(cls, test_class, **options) -> "FtpPeer":
        """A peer started from `test_class`'s setUpClass, stopped and its folder removed after
        the class's last test."""
        folder = tempfile.mkdtemp(prefix="ftp-", dir=os.environ.get("SKY_TEST_WORK"))
        test_class.addClassCleanup(shutil.rmtree, folder, True)
        peer = cls(folder, **options).__enter__()
        test_class.addClassCleanup(peer.__exit__, None, None, None)
        return peer

    def log(self) -> str:
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()
