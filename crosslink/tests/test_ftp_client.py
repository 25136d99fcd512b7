"""The FTP operations of MultiCloudBridgeEngine against a real FTP server on 127.0.0.1
(pyftpdlib): listing, upload, download, logins and the refusals that happen before anything is
sent. The server's passive replies name 127.0.0.2, where nothing listens: every data
connection must go to the control connection's address."""
import ftplib
import os
import socket
import threading
import unittest

import crosslink
from tests.support.harness import temp_dir
from tests.support.peers.ftp import FtpPeer


def target(port, user="user", password="pw", host="127.0.0.1"):
    return crosslink.MultiCloudTarget(id="f1", name="Sunucu", provider="ftp", host_or_path=host, port=port,
                                      username=user, secret_or_token=password)


class FtpClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = FtpPeer.for_class(cls)
        root = cls.peer.root
        os.makedirs(os.path.join(root, "docs", "Alt Klasör"))
        with open(os.path.join(root, "docs", "iki  boşluk "), "wb") as f:
            f.write(b"12345")
        with open(os.path.join(root, "docs", "a.txt"), "wb") as f:
            f.write(b"merhaba")
        os.symlink("a.txt", os.path.join(root, "docs", "bağ"))

    def setUp(self):
        self.engine = crosslink.MultiCloudBridgeEngine(object())
        self.target = target(self.peer.port)

    def commands_since(self, mark):
        return [line.split("<- ", 1)[1] for line in self.peer.log()[mark:].splitlines() if "<- " in line]

    def test_listing_keeps_names_links_and_server_order(self):
        for path in ("docs/", "/docs", "docs"):
            with self.subTest(path=path):
                ok, entries = self.engine._ftp_list(self.target, path)
                self.assertIs(ok, True)
                by_name = {e.name: e for e in entries}
                self.assertEqual(sorted(by_name), ["Alt Klasör", "a.txt", "bağ", "iki  boşluk "])
                self.assertEqual(by_name["iki  boşluk "],
                                 crosslink.TargetFileItem("iki  boşluk ", "/docs/iki  boşluk ", False, 5,
                                                          by_name["iki  boşluk "].modified_str, ""))
                self.assertTrue(by_name["Alt Klasör"].is_folder)
                self.assertEqual(by_name["Alt Klasör"].path, "/docs/Alt Klasör")
                self.assertEqual((by_name["bağ"].path, by_name["bağ"].is_folder), ("/docs/bağ", False))
                self.assertRegex(by_name["a.txt"].modified_str, r"^\w{3} \d{2} (\d{2}:\d{2}|\d{4})$")

    def test_a_long_listing_keeps_every_entry_and_the_servers_order(self):
        # Long enough to be made into records in several batches while it arrives.
        folder = os.path.join(self.peer.root, "çok")
        os.makedirs(folder, exist_ok=True)
        for i in range(1300):
            with open(os.path.join(folder, f"dosya {i:04d}"), "wb") as f:
                f.write(b"x" * (i % 700))
        try:
            ok, entries = self.engine._ftp_list(self.target, "/çok")
            self.assertIs(ok, True)
            self.assertEqual([e.name for e in entries], sorted(os.listdir(folder)))  # the server's order
            for e in entries:
                self.assertEqual((e.path, e.is_folder, e.size), (f"/çok/{e.name}", False, int(e.name[6:]) % 700))
        finally:
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)

    def test_listing_of_the_root_changes_to_it_then_lists(self):
        mark = len(self.peer.log())
        ok, entries = self.engine._ftp_list(self.target, "")
        self.assertEqual((ok, [e.path for e in entries]), (True, ["/docs"]))
        commands = self.commands_since(mark)
        self.assertEqual(commands[commands.index("CWD /"):], ["CWD /", "TYPE A", "PASV", "LIST", "QUIT"])

    def test_missing_folder_raises_the_servers_reply(self):
        with self.assertRaises(ftplib.error_perm) as cm:
            self.engine._ftp_list(self.target, "/yok")
        self.assertTrue(str(cm.exception).startswith("550 "), str(cm.exception))

    def test_wrong_password_raises_the_servers_reply(self):
        with self.assertRaises(ftplib.error_perm) as cm:
            self.engine._ftp_list(target(self.peer.port, password="yanlış"), "/")
        self.assertEqual(str(cm.exception), "530 Authentication failed.")

    def test_anonymous_login_for_a_blank_user(self):
        ok, entries = self.engine._ftp_list(target(self.peer.port, user="  ", password=""), "/docs")
        self.assertIs(ok, True)
        self.assertIn("a.txt", [e.name for e in entries])
        self.assertIn("USER 'anonymous' logged in.", self.peer.log())

    def test_upload_into_a_missing_folder(self):
        tmp = temp_dir(self)
        local = os.path.join(tmp, "rapor 1.txt")
        with open(local, "wb") as f:
            f.write(b"\x00\x01binary\r\n" * 1000)
        result = self.engine._ftp_upload_file(self.target, local, "yeni klasör/")
        self.assertEqual(result, (True, "'rapor 1.txt' FTP sunucusuna yüklendi."))
        with open(os.path.join(self.peer.root, "yeni klasör", "rapor 1.txt"), "rb") as f:
            self.assertEqual(f.read(), b"\x00\x01binary\r\n" * 1000)
        # an existing folder is simply entered; the file is replaced
        with open(local, "wb") as f:
            f.write(b"ikinci")
        self.assertIs(self.engine._ftp_upload_file(self.target, local, "/yeni klasör")[0], True)
        with open(os.path.join(self.peer.root, "yeni klasör", "rapor 1.txt"), "rb") as f:
            self.assertEqual(f.read(), b"ikinci")

    def test_upload_into_a_folder_that_cannot_be_made_fails(self):
        tmp = temp_dir(self)
        local = os.path.join(tmp, "kayıp.txt")
        with open(local, "wb") as f:
            f.write(b"x")
        mark = len(self.peer.log())
        with self.assertRaises(ftplib.error_perm):
            self.engine._ftp_upload_file(self.target, local, "/iki/seviye")
        # the refused MKD ends the upload: no second CWD, nothing stored anywhere
        commands = self.commands_since(mark)
        self.assertEqual(commands[commands.index("CWD /iki/seviye"):], ["CWD /iki/seviye", "MKD /iki/seviye", "QUIT"])
        self.assertFalse(os.path.exists(os.path.join(self.peer.root, "kayıp.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.peer.root, "iki")))

    def test_upload_of_a_missing_local_file(self):
        with self.assertRaises(FileNotFoundError) as cm:
            self.engine._ftp_upload_file(self.target, os.path.join(temp_dir(self), "yok.txt"), "/docs")
        self.assertTrue(cm.exception.filename.endswith("yok.txt"))

    def test_a_listed_link_is_fetched_by_its_own_name(self):
        ok, entries = self.engine._ftp_list(self.target, "/docs")
        link = next(e for e in entries if e.name == "bağ")
        dest = os.path.join(temp_dir(self), "bağ")
        self.assertIs(self.engine._ftp_download_file(self.target, link.path, dest)[0], True)
        with open(dest, "rb") as f:
            self.assertEqual(f.read(), b"merhaba")

    def test_download_into_a_new_folder_chain(self):
        dest = os.path.join(temp_dir(self), "a", "b", "kopya.txt")
        result = self.engine._ftp_download_file(self.target, "/docs/a.txt", dest)
        self.assertEqual(result, (True, "'kopya.txt' FTP sunucusundan indirildi."))
        with open(dest, "rb") as f:
            self.assertEqual(f.read(), b"merhaba")

    def test_refused_download_keeps_the_existing_file(self):
        tmp = temp_dir(self)
        dest = os.path.join(tmp, "eski.txt")
        with open(dest, "wb") as f:
            f.write("eski içerik".encode())
        with self.assertRaises(ftplib.error_perm):
            self.engine._ftp_download_file(self.target, "/docs/yok.txt", dest)
        with open(dest, "rb") as f:
            self.assertEqual(f.read(), "eski içerik".encode())
        self.assertEqual(os.listdir(tmp), ["eski.txt"])  # no temporary file left behind

    def test_line_breaks_are_refused_before_anything_is_sent(self):
        tmp = temp_dir(self)
        local = os.path.join(tmp, "a\r\nDELE docs")
        with open(local, "wb") as f:
            f.write(b"x")
        mark = len(self.peer.log())
        calls = [
            lambda: self.engine._ftp_list(self.target, "docs\r\nDELE docs/a.txt"),
            lambda: self.engine._ftp_upload_file(self.target, local, "/docs"),
            lambda: self.engine._ftp_upload_file(self.target, os.path.join(tmp, "x"), "/d\nx"),
            lambda: self.engine._ftp_download_file(self.target, "/docs/a.txt\r\nDELE x", os.path.join(tmp, "d")),
            lambda: self.engine._ftp_list(target(self.peer.port, password="pw\r\nDELE x"), "/"),
            lambda: self.engine._ftp_list(target(self.peer.port, user="user\nx"), "/"),
        ]
        for call in calls:
            with self.assertRaises(ValueError):
                call()
        self.assertNotIn("session opened", self.peer.log()[mark:])
        self.assertTrue(os.path.exists(os.path.join(self.peer.root, "docs", "a.txt")))

    def test_connect_returns_an_open_session(self):
        session = self.engine._connect_ftp(self.target)
        session.quit()
        session.quit()  # a second end is harmless
        with self.engine._connect_ftp(self.target):
            pass
        with self.assertRaises(ftplib.error_perm):
            self.engine._connect_ftp(target(self.peer.port, password="yanlış"))

    def test_unreachable_server(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
            with self.assertRaises(ConnectionRefusedError):
                self.engine._ftp_list(target(port), "/")


class GilTest(unittest.TestCase):
    def test_the_gil_is_released_while_waiting_for_the_server(self):
        # The server thread needs the GIL to answer; a call that kept it would wait its full
        # time-out and end with TimeoutError instead of seeing the connection closed.
        engine = crosslink.MultiCloudBridgeEngine(object())
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)

            def close_first_connection():
                conn, _ = server.accept()
                conn.close()

            t = threading.Thread(target=close_first_connection, daemon=True)
            t.start()
            with self.assertRaises(EOFError):
                engine._ftp_list(target(server.getsockname()[1]), "/")
            t.join(5)


if __name__ == "__main__":
    unittest.main()
