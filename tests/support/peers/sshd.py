"""A real SSH server (OpenSSH's sshd) on 127.0.0.1 for the tests, and a PATH shim that makes
a plain `ssh` use it.

    with SshPeer() as peer:    # peer.port, peer.user, peer.home, peer.bin_dir
        os.environ["PATH"] = peer.bin_dir + os.pathsep + os.environ["PATH"]
        ...                            # ssh -p PORT USER@127.0.0.1 logs in with the peer's key

Run as root, the server admits a login account of its own, made for the run (home folder
`peer.home`, shell /bin/sh) and removed after; otherwise only the invoking account can log in.
Keys are made for the run; the shim's client configuration accepts the host key and never asks.
Its files live in a folder of its own under the system's temporary folder, which the login
account can search (a test's private temporary folder is 0700), removed after.
"""
from __future__ import annotations

import getpass
import os
import secrets
import shutil
import subprocess
import tempfile

from tests.support.peers import _process


class SshPeer:
    def __init__(self):
        self.dir = ""
        self.bin_dir = ""
        self.port = 0
        self.user = ""
        self.home = ""
        self._made_user = False
        self._proc = None

    def _account(self) -> None:
        if os.getuid() != 0:
            self.user = getpass.getuser()
            self.home = os.path.expanduser("~")
            return
        self.user = "xlssh" + secrets.token_hex(4)
        self.home = os.path.join(self.dir, "home")
        os.makedirs("/run/sshd", exist_ok=True)
        subprocess.run(["useradd", "-M", "-d", self.home, "-s", "/bin/sh", self.user], check=True)
        self._made_user = True
        # useradd leaves the account locked ("!"), which sshd refuses even for keys
        subprocess.run(["usermod", "-p", "*", self.user], check=True)
        os.makedirs(self.home)
        subprocess.run(["chown", self.user + ":", self.home], check=True)

    def __enter__(self) -> "SshPeer":
        self.dir = tempfile.mkdtemp(prefix="sshd-")
        os.chmod(self.dir, 0o755)  # sshd reads authorized_keys as the login user
        self.bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(self.bin_dir)
        d = self.dir
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", key, "-f", os.path.join(d, key)],
                           check=True)
        os.link(os.path.join(d, "client_key.pub"), os.path.join(d, "authorized_keys"))
        try:
            self._account()
            self.port = _process.free_port()
            with open(os.path.join(d, "sshd_config"), "w") as f:
                f.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {d}/host_key\nPidFile {d}/sshd.pid\n"
                        f"AuthorizedKeysFile {d}/authorized_keys\nAuthenticationMethods publickey\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                        "PermitRootLogin prohibit-password\nPrintMotd no\nLogLevel VERBOSE\n")
            with open(os.path.join(d, "ssh_config"), "w") as f:
                f.write(f"Host *\n  IdentityFile {d}/client_key\n  IdentitiesOnly yes\n"
                        "  UserKnownHostsFile /dev/null\n  GlobalKnownHostsFile /dev/null\n"
                        "  StrictHostKeyChecking no\n  LogLevel ERROR\n")
            shim = os.path.join(self.bin_dir, "ssh")
            with open(shim, "w") as f:
                f.write(f"#!/bin/sh\nexec /usr/bin/ssh -F {d}/ssh_config \"$@\"\n")
            os.chmod(shim, 0o755)
            log = os.path.join(d, "sshd.log")
            # sshd re-executes itself per connection: it needs its absolute path
            self._proc = _process.start(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(d, "sshd_config")], log)
            _process.wait_banner(self._proc, self.port, b"SSH-", log)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc) -> None:
        if self._proc is not None:
            _process.stop(self._proc)
        if self._made_user:
            subprocess.run(["userdel", self.user], check=False, stderr=subprocess.DEVNULL)
            self._made_user = False
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
