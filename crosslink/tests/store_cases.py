"""What both target-store suites check, with and without a Secret Service."""
import json
import os
import stat

import crosslink

SECRETS_FILE = crosslink.MULTICLOUD_FILE.parent / "multicloud_secrets.json"


def target(id="t1", secret="", **kw):
    fields = dict(id=id, name="Yedek diski ğüşıöç 🚀", provider="webdav", host_or_path="https://dav.example/x",
                  port=8443, username="ayşe", secret_or_token=secret, remote_root="/Kök/alt", extra_json='{"k": "ü"}')
    fields.update(kw)
    return crosslink.MultiCloudTarget(**fields)


def mode(path) -> int:
    return stat.S_IMODE(os.stat(path).st_mode)


def file_text() -> str:
    with open(crosslink.MULTICLOUD_FILE, encoding="utf-8") as f:
        return f.read()


def write_file(value) -> None:
    text = value if isinstance(value, str) else json.dumps(value, indent=2, ensure_ascii=False)
    with open(crosslink.MULTICLOUD_FILE, "w", encoding="utf-8") as f:
        f.write(text)


def forget() -> None:
    """No targets and no secrets of them left (a save of no targets removes their secrets)."""
    try:
        crosslink.MultiCloudBridgeEngine(None).save_targets([])
    except OSError:
        pass
    for p in (crosslink.MULTICLOUD_FILE, SECRETS_FILE):
        try:
            os.remove(p)
        except FileNotFoundError:
            pass


class StoreCases:
    """Mixed into a TestCase of each suite."""

    def setUp(self):
        super().setUp()
        self.bridge = crosslink.MultiCloudBridgeEngine(None)
        self.addCleanup(forget)
        forget()

    def test_round_trip_of_every_field_in_order(self):
        targets = [target("a", "gizli-ğ-🔑"), target("b", port="21", provider="ftp"), target("c", remote_root="/")]
        self.bridge.save_targets(targets)
        self.assertEqual(self.bridge.load_targets(), targets)
        self.assertEqual(targets[0].secret_or_token, "gizli-ğ-🔑")  # the caller's records are unchanged
        expected = [dict((f, getattr(t, f)) for f in
                         ("id", "name", "provider", "host_or_path", "port", "username", "secret_or_token",
                          "remote_root", "extra_json")) for t in targets]
        for e in expected:
            e["secret_or_token"] = ""
        self.assertEqual(file_text(), json.dumps(expected, indent=2, ensure_ascii=False))
        self.assertIn("ğüşıöç 🚀", file_text())
        self.assertEqual(mode(crosslink.MULTICLOUD_FILE), 0o600)

    def test_empty_list(self):
        self.bridge.save_targets(())
        self.assertEqual(file_text(), "[]")
        self.assertEqual(self.bridge.load_targets(), [])

    def test_partial_loads(self):
        good = {"id": "a", "name": "n", "provider": "ftp", "host_or_path": "h"}
        cases = (
            ("missing file", None, []),
            ("empty", "", []),
            ("not json", "[{", []),
            ("not utf-8", b"\xff\xfe[]", []),
            ("object", {"id": "a"}, []),
            ("empty object", {}, []),
            ("string", "\"abc\"", []),
            ("number", "5", []),
            ("null", "null", []),
            ("second lacks name", [good, {"id": "b", "provider": "p", "host_or_path": "h"}, good], ["a"]),
            ("second has a key more", [good, dict(good, id="b", colour="mavi")], ["a"]),
            ("second is a list", [good, ["b"]], ["a"]),
        )
        for label, content, ids in cases:
            with self.subTest(label):
                forget()
                if isinstance(content, bytes):
                    with open(crosslink.MULTICLOUD_FILE, "wb") as f:
                        f.write(content)
                elif content is not None:
                    write_file(content)
                self.assertEqual([t.id for t in self.bridge.load_targets()], ids)

    def test_values_are_taken_as_they_are(self):
        write_file([{"id": "a", "name": "n", "provider": "ftp", "host_or_path": "h", "port": "21"}])
        [t] = self.bridge.load_targets()
        self.assertEqual(t.port, "21")
        self.assertEqual((t.username, t.remote_root, t.secret_or_token), ("", "/", ""))

    def test_secret_in_the_file_moves_out_on_the_next_save(self):
        write_file([{"id": "a", "name": "n", "provider": "ftp", "host_or_path": "h", "secret_or_token": "eski-şifre"}])
        [t] = self.bridge.load_targets()
        self.assertEqual(t.secret_or_token, "eski-şifre")
        self.bridge.save_targets([t])
        self.assertNotIn("eski-şifre", file_text())
        self.assertEqual(self.bridge.load_targets()[0].secret_or_token, "eski-şifre")
        self.assertSecretKept("a", "eski-şifre")

    def test_mode_after_a_save_over_a_wider_file(self):
        write_file("[]")
        os.chmod(crosslink.MULTICLOUD_FILE, 0o644)
        self.bridge.save_targets([target()])
        self.assertEqual(mode(crosslink.MULTICLOUD_FILE), 0o600)

    def test_refused_saves_leave_the_file(self):
        self.bridge.save_targets([target("a", "s")])
        before = file_text()
        for bad in ([target("b"), "not a target"], [target("b", extra_json=object())], [target("b", name=float("nan"))],
                    [target("b", secret=5)]):
            with self.subTest(bad=bad):
                with self.assertRaises((TypeError, ValueError)):
                    self.bridge.save_targets(bad)
                self.assertEqual(file_text(), before)
        with self.assertRaises(TypeError):
            self.bridge.save_targets(5)

    def test_gone_and_emptied_secrets_are_removed(self):
        self.bridge.save_targets([target("a", "s-a"), target("b", "s-b"), target("c", "s-c")])
        self.bridge.save_targets([target("b", "")])
        for id in ("a", "b", "c"):
            self.assertSecretGone(id)
        self.assertEqual(self.bridge.load_targets()[0].secret_or_token, "")

    def test_later_target_of_one_id_decides(self):
        self.bridge.save_targets([target("a", "birinci"), target("a", "ikinci")])
        self.assertEqual([t.secret_or_token for t in self.bridge.load_targets()], ["ikinci", "ikinci"])

    def test_save_errors_reach_the_caller(self):
        if os.geteuid() == 0:
            self.skipTest("root writes anywhere")
        folder = crosslink.MULTICLOUD_FILE.parent
        self.addCleanup(os.chmod, folder, stat.S_IMODE(os.stat(folder).st_mode))
        os.chmod(folder, 0o500)
        with self.assertRaises(PermissionError):
            self.bridge.save_targets([target()])
