"""The local WebDAV server as the desktop meets it: a real "gio mount" of the share on a private
D-Bus session (gvfs), a folder listed and a file written in and copied out through the fake engine.

A new file is written with "gio save" (a plain PUT): "gio copy" onto a name the share does not
hold yet is refused by gvfs as "File is directory", because the server reports every path that
no listing confirms as an empty folder."""
import os
import shutil
import subprocess
import unittest

import crosslink
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import port_busy, stub_program, temp_dir

PORT = crosslink.WEBDAV_PORT
SHARE = f"dav://127.0.0.1:{PORT}/"

SCRIPT = """set -e
gio mount "$SHARE" < /dev/null
gio list "${SHARE}Docs/"
gio save "${SHARE}Docs/yeni.txt" < "$WORK/yeni.txt"
gio copy "${SHARE}Docs/a.txt" "$WORK/indirilen.txt"
gio mount -u "$SHARE"
"""


@unittest.skipUnless(shutil.which("dbus-run-session") and os.path.exists("/usr/bin/gio")
                     and os.path.exists("/usr/libexec/gvfsd-dav"), "gvfs or dbus-run-session is not installed")
@unittest.skipIf(port_busy(PORT), "the WebDAV port is in use")
class GioMount(unittest.TestCase):
    def test_list_write_and_read_through_a_real_mount(self):
        work = temp_dir(self)
        # The server's own mount request goes to a stand-in; the real gio runs below, on a
        # session bus of its own with its own home and runtime folders.
        stub_program(work, "gio", "exit 0\n")
        old_path = os.environ["PATH"]
        os.environ["PATH"] = work + os.pathsep + old_path
        self.addCleanup(os.environ.__setitem__, "PATH", old_path)
        engine = FakeEngine()
        engine.add_file("/Docs/a.txt", b"drive content")
        manager = crosslink.LocalMountManager(engine)
        self.addCleanup(manager.stop_webdav_server)
        ok, message = manager.start_webdav_server()
        self.assertTrue(ok, message)
        with open(os.path.join(work, "yeni.txt"), "wb") as f:
            f.write(b"local content")

        home = os.path.join(work, "home")
        run = os.path.join(work, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                                                "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_RUNTIME_DIR=run, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   GIO_USE_VOLUME_MONITOR="unix", PATH=old_path, SHARE=SHARE, WORK=work)
        done = subprocess.run(["dbus-run-session", "--", "sh", "-c", SCRIPT], env=env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("a.txt", done.stdout)
        with open(os.path.join(work, "indirilen.txt"), "rb") as f:
            self.assertEqual(f.read(), b"drive content")
        self.assertEqual(engine.files.get("/Docs/yeni.txt"), b"local content")


if __name__ == "__main__":
    unittest.main()
