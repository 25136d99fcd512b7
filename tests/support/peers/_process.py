"""Starting and stopping a peer server as a process of the test's own.

The server leads a session of its own (setsid), so a server that signals its process group
cannot reach the test runner; it is stopped by its PID and reaped.
"""
from __future__ import annotations

import socket
import subprocess
import time


def free_port() -> int:
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(argv: list[str], log_path: str, env: dict | None = None) -> subprocess.Popen:
    log = open(log_path, "wb")
    try:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, env=env)
    finally:
        log.close()


def wait_banner(proc: subprocess.Popen, port: int, prefix: bytes, log_path: str, seconds: float = 10) -> None:
    """Waits until the server on `port` greets with a line that begins with `prefix`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            with open(log_path, "rb") as f:
                raise RuntimeError(f"peer exited with {proc.returncode}: {f.read().decode(errors='replace')}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                if s.makefile("rb").readline().startswith(prefix):
                    return
        except OSError:
            pass
        time.sleep(0.05)
    stop(proc)
    raise RuntimeError(f"peer on port {port} not ready")


def stop(proc: subprocess.Popen, seconds: float = 5) -> None:
    """Terminates the server, kills it when it has not exited within `seconds`, and reaps it."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
