"""Runs one unittest file in a fresh interpreter with a temporary HOME.

The engine modules fix their folders when they are imported, so every suite gets a HOME of
its own; the built modules and the repository (for tests.support) are put on the path.

    run_suite.py --modules DIR --source REPO [--keyring] [--preload LIB] TEST_FILE

--preload loads LIB (the ThreadSanitizer runtime of an instrumented build) into the test
interpreter before anything else. The programs the suite starts (peers, stubs, the engines'
child processes) do not get it; the interpreters that import the built modules get it from
tests.support.harness.interpreter_env (SKY_TEST_PRELOAD names it).

The suite's temporary folder (TMPDIR) is a folder of its own; a suite that leaves anything in
it fails.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--modules", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--keyring", action="store_true")
    ap.add_argument("--preload")
    ap.add_argument("test_file")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="suite-")
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        # The suite's own temporary folder: whatever is left in it at the end was left by
        # this suite, however many others run at once.
        # Peers that run as another user (Apache) or check the modes on the way (sshd) make
        # their folders there, so both folders can be passed through by anyone.
        tmp = os.path.join(work, "tmp")
        os.makedirs(tmp)
        for folder in (work, tmp):
            os.chmod(folder, 0o755)
        env = dict(os.environ)
        env.update(
            HOME=home,
            PYTHONPATH=os.pathsep.join([args.modules, args.source]),
            PYTHONDONTWRITEBYTECODE="1",
            SKY_TEST_SOURCE=args.source,
            SKY_TEST_MODULES=args.modules,
            SKY_TEST_WORK=work,
            TMPDIR=tmp,
        )
        for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env.pop(var, None)
        test_dir, test_name = os.path.split(os.path.abspath(args.test_file))
        loader = (
            "import os, sys, unittest\n"
            "if os.environ.get('SKY_TEST_PRELOAD'):\n"
            "    for var in ('LD_PRELOAD', 'PYTHONMALLOC'):\n"
            "        os.environ.pop(var, None)\n"
            "suite = unittest.defaultTestLoader.discover(sys.argv[1], pattern=sys.argv[2], top_level_dir=sys.argv[1])\n"
            "result = unittest.TextTestRunner(verbosity=2).run(suite)\n"
            "sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)\n"
        )
        cmd = [sys.executable, "-c", loader, test_dir, test_name]
        if args.preload:
            # Python's own allocator hands out memory the runtime does not see; the plain one
            # lets it track every object's memory.
            env["SKY_TEST_PRELOAD"] = args.preload
            cmd = ["env", "LD_PRELOAD=" + args.preload, "PYTHONMALLOC=malloc"] + cmd
        if args.keyring:
            wrapper = os.path.join(args.source, "tests", "support", "with-keyring.sh")
            cmd = [wrapper, os.path.join(work, "keyring"), "test-password", "--"] + cmd
        else:
            # No Secret Service reachable: the engine falls back to its owner-only file.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-bus")
        status = subprocess.call(cmd, env=env, cwd=work)
        left = sorted(os.listdir(tmp))
        if left:
            print(f"the suite left {', '.join(left)} behind in its temporary folder", file=sys.stderr)
            return status or 1
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
