"""Shared pieces of the module test suites.

- `run_fresh(code, home=..., path=..., env=...)`: runs Python code in a new interpreter with
  the built modules importable, a HOME of its own (the modules fix their folders at import)
  and the given PATH; returns the completed process.
- `stub_program(folder, name, script)`: writes an executable shell script (a fake opener or
  player) that tests put on PATH.
- `temp_dir()`: a temporary folder removed when the test ends.
"""
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import textwrap

MODULES = os.environ.get("SKY_TEST_MODULES", "")
SOURCE = os.environ.get("SKY_TEST_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))


def python_path() -> str:
    return os.pathsep.join(p for p in (MODULES, SOURCE) if p)


def run_fresh(code: str, home: str | None = None, path: str | None = None, env: dict | None = None,
              timeout: float = 60, args: list | None = None) -> subprocess.CompletedProcess:
    e = dict(os.environ)
    e["PYTHONPATH"] = python_path()
    if home is not None:
        e["HOME"] = home
    if path is not None:
        e["PATH"] = path
    if env:
        for k, v in env.items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)] + (args or []), env=e,
                          capture_output=True, text=True, timeout=timeout)


def stub_program(folder: str, name: str, script: str) -> str:
    p = os.path.join(folder, name)
    with open(p, "w") as f:
        f.write("#!/bin/sh\n" + textwrap.dedent(script))
    os.chmod(p, os.stat(p).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return p


def temp_dir(test) -> str:
    d = tempfile.mkdtemp(prefix="t-", dir=os.environ.get("SKY_TEST_WORK"))
    test.addCleanup(shutil.rmtree, d, True)
    return d


def port_busy(port: int) -> bool:
    """Whether another process holds `port` on 127.0.0.1 (for suites that need a fixed port)."""
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        return False
    except OSError:
        return True
    finally:
        s.close()
