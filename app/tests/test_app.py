"""The host application through the launcher, as a user runs it."""
import os
import shutil
import subprocess
import unittest

from tests.support.harness import MODULES, SOURCE, temp_dir

LAUNCHER = os.environ["SKY_TEST_LAUNCHER"]


def install_folder(test) -> str:
    """An installation folder as the install step lays it out: launcher, modules, app.py."""
    folder = temp_dir(test)
    shutil.copy2(LAUNCHER, os.path.join(folder, "launcher"))
    for name in os.listdir(MODULES):
        if name.endswith(".so"):
            shutil.copy2(os.path.join(MODULES, name), folder)
    shutil.copy2(os.path.join(SOURCE, "app", "app.py"), folder)
    return folder


class App(unittest.TestCase):
    def run_cli(self, *args, home=None):
        folder = install_folder(self)
        env = dict(os.environ, HOME=home or temp_dir(self))
        return subprocess.run([os.path.join(folder, "launcher"), *args], env=env, capture_output=True,
                              text=True, timeout=120)

    def test_help(self):
        r = self.run_cli("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("status", r.stdout)

    def test_status_shows_folder_and_sign_in_state(self):
        home = temp_dir(self)
        r = self.run_cli("status", home=home)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(os.path.join(home, ".config", "skorvin-cloud"), r.stdout)
        self.assertIn("OneDrive oturumu: kapalı", r.stdout)

    def test_unknown_command_fails(self):
        r = self.run_cli("no-such-command")
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    unittest.main()
