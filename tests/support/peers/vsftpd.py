"""vsftpd on 127.0.0.1, for the benchmark's FTP scenarios (the tests use pyftpdlib: ftp.py).

    with VsftpdPeer(folder, password="...") as ftp:   # ftp.port, ftp.root, ftp.user, ftp.password
        ftp.own(os.path.join(ftp.root, "up"))        # a folder the login may write into

vsftpd logs in local accounts of the system through PAM, so the peer needs root. It makes an
account of its own, named after its process (two runs at once each have theirs) and marked as
the peer's by its comment, with the shell /bin/sh (PAM accepts only a shell listed in
/etc/shells) and no home of its own; it removes the account when it stops, and on starting
removes the accounts of earlier peers whose process is gone. The session is jailed in `root`
(owned by root: vsftpd refuses a jail its login can write into), so "/" in a command is that
folder; folders the login writes into are made its own with own(). Passive mode only, on ports
just above the control port; nothing listens beyond 127.0.0.1. Anything that keeps the peer
from starting raises PeerUnavailable, with what it made removed again.
"""
from __future__ import annotations

import os
import pwd
import shutil
import subprocess

from tests.support.peers import _process

VSFTPD = "/usr/sbin/vsftpd"
_PREFIX = "xlftp"
_MARK = "FTP peer of the crosslink benchmark"
_PASSIVE_PORTS = 20

_CONF = """\
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port={pasv_min}
pasv_max_port={pasv_max}
port_enable=NO
connect_from_port_20=NO
seccomp_sandbox=NO
secure_chroot_dir={empty}
pam_service_name=vsftpd
utf8_filesystem=YES
use_localtime=NO
xferlog_enable=YES
vsftpd_log_file={log}
log_ftp_protocol=NO
dual_log_enable=NO
"""


class PeerUnavailable(RuntimeError):
    """vsftpd cannot be started here (not installed, not root, no account, ...)."""


class VsftpdPeer:
    def __init__(self, folder: str, password: str) -> None:
        self.dir = folder
        self.root = os.path.join(folder, "ftp-root")
        self.log_path = os.path.join(folder, "vsftpd.log")
        self.user = f"{_PREFIX}{os.getpid()}"
        self.password = password
        self.port = 0
        self._proc: subprocess.Popen | None = None
        self._account: tuple[int, int] | None = None

    def __enter__(self) -> "VsftpdPeer":
        if not os.path.exists(VSFTPD):
            raise PeerUnavailable("vsftpd is not installed (scripts/install-deps --bench)")
        if os.geteuid() != 0:
            raise PeerUnavailable("vsftpd logs in local accounts through PAM, which needs root")
        if shutil.which("useradd") is None:
            raise PeerUnavailable("useradd is missing")
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc) -> None:
        if self._proc is not None:
            _process.stop(self._proc)
            self._proc = None
        if self._account is not None:
            _remove_account(self.user)
            self._account = None

    def own(self, path: str) -> None:
        """Makes `path` (a folder or file under root) the login's."""
        os.chown(path, *self._account)

    # --- start ----------------------------------------------------------------------------
    def _start(self) -> None:
        empty = os.path.join(self.dir, "empty")
        for d in (self.root, empty):
            os.makedirs(d, exist_ok=True)
            os.chmod(d, 0o755)
        _remove_stale_accounts()
        self._make_account()
        out = os.path.join(self.dir, "vsftpd.out")
        last = "no free port"
        for _ in range(5):
            self.port = _process.free_port()
            if self.port + _PASSIVE_PORTS > 65535:
                continue
            conf = os.path.join(self.dir, "vsftpd.conf")
            with open(conf, "w") as f:
                f.write(_CONF.format(port=self.port, pasv_min=self.port + 1, pasv_max=self.port + _PASSIVE_PORTS,
                                     empty=empty, log=self.log_path))
            os.chmod(conf, 0o600)  # vsftpd reads only a configuration its own user owns
            self._proc = _process.start([VSFTPD, conf], out)
            try:
                _process.wait_banner(self._proc, self.port, b"220", out)
                return
            except RuntimeError as e:  # the port taken meanwhile, or vsftpd refused to run
                self._proc = None
                last = str(e)
        raise PeerUnavailable(f"vsftpd did not start: {last}")

    def _make_account(self) -> None:
        try:
            pwd.getpwnam(self.user)
            raise PeerUnavailable(f"an account named {self.user} exists already")
        except KeyError:
            pass
        made = subprocess.run(["useradd", "-M", "-d", self.root, "-s", "/bin/sh", "-c", _MARK, self.user],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if made.returncode != 0:
            raise PeerUnavailable(f"useradd failed: {made.stdout.strip()}")
        entry = pwd.getpwnam(self.user)
        self._account = (entry.pw_uid, entry.pw_gid)
        # The password goes to chpasswd on its input, never on a command line. Hashed with
        # SHA-512 crypt, a login costs the server a few milliseconds, where the system's default
        # (yescrypt) costs it 0.15 to 0.5 s: the same on both sides of a measurement, that would
        # only blur what the clients do.
        given = subprocess.run(["chpasswd", "-c", "SHA512"], input=f"{self.user}:{self.password}\n", text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if given.returncode != 0:
            raise PeerUnavailable(f"chpasswd failed: {given.stdout.strip()}")


def _remove_account(name: str) -> None:
    subprocess.run(["userdel", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _remove_stale_accounts() -> None:
    """Accounts of peers whose process has ended without removing them (a run killed)."""
    for entry in pwd.getpwall():
        pid = entry.pw_name[len(_PREFIX):]
        if entry.pw_gecos != _MARK or not entry.pw_name.startswith(_PREFIX) or not pid.isdigit():
            continue
        if not os.path.exists(f"/proc/{pid}"):
            _remove_account(entry.pw_name)
