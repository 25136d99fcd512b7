"""_sftp_list against a real sshd on 127.0.0.1, reached through a PATH shim that points the
plain `ssh` at the test's key and accepts the test host key; and the failures of running ssh
itself (missing, never answering, handed an option-like user)."""
import os
import subprocess
import tempfile
import time
import unittest

import crosslink
from tests.support.harness import stub_program, temp_dir
from tests.support.peers.sshd import SshPeer


def target(port, user, host="127.0.0.1"):
    return crosslink.MultiCloudTarget(id="s1", name="SSH", provider="sftp", host_or_path=host, port=port,
                                      username=user, secret_or_token="kullanılmaz")


class WithPath(unittest.TestCase):
    def use_path(self, path):
        old = os.environ["PATH"]
        os.environ["PATH"] = path
        self.addCleanup(os.environ.__setitem__, "PATH", old)


class SftpListTest(WithPath):
    @classmethod
    def setUpClass(cls):
        cls.peer = SshPeer().__enter__()
        home = cls.peer.home
        for folder in ("Belge ler", "it's; $HOME `x`", "-R"):
            os.makedirs(os.path.join(home, folder))
        for name in ("a b.txt", ".gizli", os.path.join("it's; $HOME `x`", "iç.txt")):
            with open(os.path.join(home, name), "wb") as f:
                f.write(b"12345")
        os.symlink("it's; $HOME `x`", os.path.join(home, "kısayol"))
        subprocess.run(["chmod", "-R", "a+rX", home], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.peer.__exit__(None, None, None)

    def setUp(self):
        self.use_path(self.peer.bin_dir + os.pathsep + os.environ["PATH"])
        self.engine = crosslink.MultiCloudBridgeEngine(object())
        self.target = target(self.peer.port, self.peer.user)

    def test_login_folder(self):
        ok, entries = self.engine._sftp_list(self.target, "  ")
        self.assertIs(ok, True)
        by_name = {e.name: e for e in entries}
        self.assertEqual(sorted(by_name), ["-R", ".gizli", "Belge ler", "a b.txt", "it's; $HOME `x`", "kısayol"])
        self.assertEqual((by_name["kısayol"].path, by_name["kısayol"].is_folder), ("./kısayol", False))
        self.assertEqual(by_name["a b.txt"], crosslink.TargetFileItem("a b.txt", "./a b.txt", False, 5,
                                                                      by_name["a b.txt"].modified_str, ""))
        self.assertTrue(by_name["Belge ler"].is_folder)

    def test_absolute_folder_with_a_trailing_slash(self):
        ok, entries = self.engine._sftp_list(self.target, self.peer.home + "/")
        self.assertIs(ok, True)
        self.assertIn(self.peer.home + "/a b.txt", [e.path for e in entries])

    def test_folder_names_reach_ls_as_one_argument(self):
        ok, entries = self.engine._sftp_list(self.target, "it's; $HOME `x`")
        self.assertEqual((ok, [e.path for e in entries]), (True, ["it's; $HOME `x`/iç.txt"]))
        ok, entries = self.engine._sftp_list(self.target, "-R")  # a folder, not an option of ls
        self.assertEqual((ok, entries), (True, []))

    def test_a_link_to_a_folder_lists_the_folder(self):
        for folder in ("kısayol", self.peer.home + "/kısayol"):
            with self.subTest(folder=folder):
                ok, entries = self.engine._sftp_list(self.target, folder)
                self.assertEqual((ok, [e.path for e in entries]), (True, [folder + "/iç.txt"]))

    def test_missing_folder_gives_the_servers_text(self):
        ok, message = self.engine._sftp_list(self.target, "/yok/klasor")
        self.assertIs(ok, False)
        self.assertTrue(message.startswith("SFTP/SSH Hatası: ls: "), message)
        self.assertIn("/yok/klasor", message)

    def test_refused_login(self):
        ok, message = self.engine._sftp_list(target(self.peer.port, "root-değil"), "")
        self.assertIs(ok, False)
        self.assertTrue(message.startswith("SFTP/SSH Hatası: "), message)


class SshProgramTest(WithPath):
    def setUp(self):
        self.engine = crosslink.MultiCloudBridgeEngine(object())
        self.bin = temp_dir(self)

    def test_ssh_missing_from_path(self):
        self.use_path(self.bin)
        with self.assertRaises(FileNotFoundError):
            self.engine._sftp_list(target(22, "ali"), "/")

    def test_ssh_that_never_answers_is_stopped(self):
        pid_file = os.path.join(self.bin, "pid")
        stub_program(self.bin, "ssh", f"echo $$ > '{pid_file}'\nexec /bin/sleep 300\n")
        self.use_path(self.bin)
        with self.assertRaises(subprocess.TimeoutExpired) as cm:
            self.engine._sftp_list(target(22, "ali"), "/")
        self.assertEqual(cm.exception.timeout, 15)
        self.assertEqual(cm.exception.cmd[:3], ["ssh", "-p", "22"])
        with open(pid_file) as f:
            pid = int(f.read())
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)

    def test_empty_error_output_gives_the_key_message(self):
        stub_program(self.bin, "ssh", "exit 255\n")
        self.use_path(self.bin)
        self.assertEqual(self.engine._sftp_list(target(22, "ali"), "/"),
                         (False, "SFTP/SSH Hatası: SSH anahtar doğrulaması gerekli."))

    def test_arguments_and_warnings_on_success(self):
        args_file = os.path.join(self.bin, "args")
        stub_program(self.bin, "ssh", f"""printf '%s\\n' "$@" > '{args_file}'
echo 'Warning: Permanently added' >&2
printf 'total 4\\r\\n-rw-r--r-- 1 u u 3 Mar  5 14:07 x.txt\\r\\n'
""")
        self.use_path(self.bin)
        ok, entries = self.engine._sftp_list(target(0, "", host="sunucu"), "/srv/")
        self.assertEqual((ok, [(e.name, e.path) for e in entries]), (True, [("x.txt", "/srv/x.txt")]))
        with open(args_file) as f:
            self.assertEqual(f.read().splitlines(), ["-p", "22", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10",
                                                     "@sunucu", "ls -laH -- '/srv/'"])

    def test_option_like_user_or_host_never_reaches_ssh(self):
        args_file = os.path.join(self.bin, "args")
        stub_program(self.bin, "ssh", f"echo called > '{args_file}'\n")
        self.use_path(self.bin)
        for user, host in (("-oProxyCommand=touch /tmp/x", "h"), ("ali veli", "h"), ("ali", "-oProxyCommand=x"),
                           ("ali", "h x")):
            with self.subTest(user=user, host=host):
                with self.assertRaises(ValueError):
                    self.engine._sftp_list(target(22, user, host=host), "/")
        self.assertFalse(os.path.exists(args_file))

    def test_output_that_is_not_utf8(self):
        stub_program(self.bin, "ssh", "printf '\\377\\n'\n")
        self.use_path(self.bin)
        with self.assertRaises(UnicodeDecodeError):
            self.engine._sftp_list(target(22, "ali"), "/")


if __name__ == "__main__":
    unittest.main()
