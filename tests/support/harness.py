"""Shared pieces of the module test suites.

- `run_fresh(code, home=..., path=..., env=...)`: runs Python code in a new interpreter with
  the built modules importable, a HOME of its own (the modules fix their folders at import)
  and the given PATH; returns the completed process.
- `interpreter_env(base)`: the environment for any other new interpreter that imports the
  built modules.
- `stub_program(folder, name, script)`: writes an executable shell script (a fake opener or
  player) that tests put on PATH.
- `stub_on_path(test, name, script)`: such a stub, first on PATH while the test runs.
- `temp_dir()`: a temporary folder removed when the test ends.
- `private_mounts()` / `run_private(code, setup, ...)`: runs Python code like `run_fresh` in a
  mount namespace of its own, after the shell lines `setup` (mounting a small tmpfs, say);
  every mount ends with the process. `private_mounts()` tells why that is not possible here.
"""
import functools
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

MODULES = os.environ.get("SKY_TEST_MODULES", "")
SOURCE = os.environ.get("SKY_TEST_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))


def python_path() -> str:
    return os.pathsep.join(p for p in (MODULES, SOURCE) if p)


def interpreter_env(base: dict | None = None) -> dict:
    """`base` (default: this process's environment) with the built modules importable and, in a
    ThreadSanitizer build, its runtime preloaded (the instrumented modules cannot load without)."""
    e = dict(os.environ if base is None else base)
    e["PYTHONPATH"] = python_path()
    preload = os.environ.get("SKY_TEST_PRELOAD")
    if preload:
        e.update(LD_PRELOAD=preload, PYTHONMALLOC="malloc")
    return e


def run_fresh(code: str, home: str | None = None, path: str | None = None, env: dict | None = None,
              timeout: float = 60, args: list | None = None,
              prefix: list | None = None) -> subprocess.CompletedProcess:
    e = interpreter_env()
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
    interpreter = [sys.executable, "-c", textwrap.dedent(code)] + (args or [])
    if prefix and "LD_PRELOAD" in e:
        # The sanitizer's runtime goes to the interpreter only, not to the program before it.
        interpreter = ["env", "LD_PRELOAD=" + e.pop("LD_PRELOAD")] + interpreter
    return subprocess.run((prefix or []) + interpreter, env=e, capture_output=True, text=True, timeout=timeout)


# As root a mount namespace of its own is enough; otherwise a user namespace maps the user to
# root inside it, where the kernel allows that.
_NAMESPACES = (["unshare", "--mount", "--propagation", "private"],
               ["unshare", "--map-root-user", "--mount", "--propagation", "private"])


@functools.cache
def private_mounts() -> tuple[tuple[str, ...] | None, str]:
    """(the command prefix of a private mount namespace where a tmpfs can be mounted, "") or
    (None, why not)."""
    if not shutil.which("unshare"):
        return None, "unshare is not installed"
    probe = tempfile.mkdtemp(prefix="mount-probe-", dir=os.environ.get("SKY_TEST_WORK"))
    try:
        for ns in _NAMESPACES:
            r = subprocess.run(ns + ["sh", "-c", 'mount -t tmpfs -o size=64k tmpfs "$1"', "sh", probe],
                               capture_output=True, timeout=30)
            if r.returncode == 0:
                return tuple(ns), ""
        return None, "a tmpfs cannot be mounted in a private mount namespace here (needs root or user namespaces)"
    finally:
        shutil.rmtree(probe, ignore_errors=True)


def run_private(code: str, setup: str, **kwargs) -> subprocess.CompletedProcess:
    """`run_fresh` in a private mount namespace, after the shell lines `setup` (run with
    `set -e`; HOME is already the given home). Call only when `private_mounts()` allows it."""
    ns, why = private_mounts()
    if ns is None:
        raise unittest.SkipTest(why)
    wrapper = ["sh", "-c", "set -e\n" + textwrap.dedent(setup) + '\nexec "$@"', "sh"]
    return run_fresh(code, prefix=list(ns) + wrapper, **kwargs)


def stub_program(folder: str, name: str, script: str) -> str:
    p = os.path.join(folder, name)
    with open(p, "w") as f:
        f.write("#!/bin/sh\n" + textwrap.dedent(script))
    os.chmod(p, os.stat(p).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return p


def stub_on_path(test, name: str, script: str) -> str:
    """A stub program `name` in a new temporary folder put first on PATH for the test; returns
    the folder."""
    folder = temp_dir(test)
    stub_program(folder, name, script)
    old_path = os.environ["PATH"]
    os.environ["PATH"] = folder + os.pathsep + old_path
    test.addCleanup(os.environ.__setitem__, "PATH", old_path)
    return folder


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
