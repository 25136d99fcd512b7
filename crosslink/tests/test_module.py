"""The crosslink module: its import, the names it takes from skygate, its constants, its
records and the frames of its two classes."""
import dataclasses
import pathlib
import unittest

import crosslink
import skygate
from tests.support.fakes.engine import FakeEngine
from tests.support.harness import run_fresh, temp_dir

SEVEN = ("CONFIG_DIR", "BackupProfile", "CloudItem", "OneDriveEngine", "classify_file_category",
         "format_size", "open_path")


class Import(unittest.TestCase):
    def test_names_taken_from_skygate_are_the_same_objects(self):
        for name in SEVEN:
            with self.subTest(name=name):
                self.assertIs(getattr(crosslink, name), getattr(skygate, name))

    def test_constants(self):
        self.assertEqual(crosslink.WEBDAV_PORT, 53685)
        for name, file_name in (("MULTICLOUD_FILE", "multicloud_targets.json"), ("MOUNT_STATE_FILE", "mount_state.json")):
            with self.subTest(name=name):
                value = getattr(crosslink, name)
                self.assertIsInstance(value, pathlib.Path)
                self.assertIs(type(value), type(skygate.CONFIG_DIR))
                self.assertEqual(value.parent, skygate.CONFIG_DIR)
                self.assertEqual(value.name, file_name)
        self.assertEqual(crosslink.DEFAULT_MOUNT_DIR, pathlib.Path.home() / "OneDrive_Skorvin")
        self.assertIsInstance(crosslink.DEFAULT_MOUNT_DIR, pathlib.Path)

    def test_one_module_object_per_process(self):
        import sys
        first = sys.modules.pop("crosslink")
        try:
            import crosslink as again
            self.assertIs(again, first)
            self.assertIs(again.MultiCloudTarget, first.MultiCloudTarget)
        finally:
            sys.modules["crosslink"] = first

    def test_second_interpreter_is_refused(self):
        r = run_fresh("""
            import os, sys, _testcapi
            import crosslink
            out = os.path.join(os.environ["HOME"], "sub.txt")
            # A subinterpreter that shares the process's extension state.
            code = (
                "try:\\n"
                "    import crosslink\\n"
                "    result = 'loaded'\\n"
                "except ImportError as e:\\n"
                "    result = 'refused: ' + str(e)\\n"
                f"open({out!r}, 'w').write(result)\\n"
            )
            _testcapi.run_in_subinterp(code)
            print(open(out).read())
            print(sys.modules["crosslink"] is crosslink)
        """, home=temp_dir(self))
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(r.stdout.split("\n")[:2],
                         ["refused: crosslink can be loaded in one interpreter of a process only", "True"])

    def test_failed_imports_leave_nothing_behind_and_can_be_retried(self):
        r = run_fresh("""
            import sys, types
            import skygate

            def attempt():
                try:
                    import crosslink
                except BaseException as e:
                    return e
                return None

            # skygate cannot be imported: the same error.
            sys.modules["skygate"] = None
            try:
                import skygate as direct
            except ImportError as e:
                expected = (type(e), str(e))
            e = attempt()
            print("halted", (type(e), str(e)) == expected, "crosslink" in sys.modules)

            # skygate lacks a name: an import error naming it.
            partial = types.ModuleType("skygate")
            for name in ("CONFIG_DIR", "BackupProfile", "CloudItem", "OneDriveEngine",
                         "classify_file_category", "format_size"):
                setattr(partial, name, getattr(skygate, name))
            sys.modules["skygate"] = partial
            e = attempt()
            print("missing", type(e).__name__, "open_path" in str(e), "crosslink" in sys.modules)

            sys.modules["skygate"] = skygate
            e = attempt()
            import crosslink
            print("retried", e, crosslink.open_path is skygate.open_path)
        """, home=temp_dir(self))
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(r.stdout.split("\n")[:3],
                         ["halted True False", "missing ImportError True False", "retried None True"])


def target(**kw):
    base = dict(id="t1", name="Ev", provider="ftp", host_or_path="nas.local")
    base.update(kw)
    return crosslink.MultiCloudTarget(**base)


class Records(unittest.TestCase):
    def test_fields_and_defaults(self):
        cases = (
            (crosslink.ExternalDiskInfo,
             ["name", "label", "model", "size_str", "avail_str", "use_pct", "mountpoint", "transport", "is_removable"],
             {}),
            (crosslink.MultiCloudTarget,
             ["id", "name", "provider", "host_or_path", "port", "username", "secret_or_token", "remote_root",
              "extra_json"],
             {"port": 0, "username": "", "secret_or_token": "", "remote_root": "/", "extra_json": ""}),
            (crosslink.TargetFileItem, ["name", "path", "is_folder", "size", "modified_str", "extra_id", "modified_ts"],
             {"size": 0, "modified_str": "", "extra_id": "", "modified_ts": 0.0}),
        )
        for cls, names, defaults in cases:
            with self.subTest(cls=cls.__name__):
                fields = dataclasses.fields(cls)
                self.assertEqual([f.name for f in fields], names)
                got = {f.name: f.default for f in fields if f.default is not dataclasses.MISSING}
                self.assertEqual(got, defaults)
                self.assertEqual(cls.__module__, "crosslink")
                required = [n for n in names if n not in defaults]
                values = [f"v{i}" for i in range(len(names))]
                self.assertEqual(cls(*values), cls(**dict(zip(names, values))))
                for bad in ((), values + ["extra"], values[:len(required) - 1]):
                    with self.assertRaises(TypeError):
                        cls(*bad)
                with self.assertRaises(TypeError):
                    cls(*values[:len(required)], no_such_field=1)

    def test_value_semantics(self):
        a = crosslink.TargetFileItem("a.txt", "/a.txt", False, 3)
        b = crosslink.TargetFileItem("a.txt", "/a.txt", False, 3)
        self.assertEqual(a, b)
        b.size = 4
        self.assertNotEqual(a, b)
        with self.assertRaises(TypeError):
            hash(a)
        with self.assertRaises(TypeError):
            _ = a < b
        disk = ["sdb1", "USB", "M", "1 GB", "1 GB", "1%", "/media/u", "usb", True]
        self.assertNotEqual(crosslink.ExternalDiskInfo(*disk), tuple(disk))

    def test_values_are_kept_as_given(self):
        t = target(port="21")
        self.assertEqual(t.port, "21")
        t.port = 2121
        self.assertEqual(t.port, 2121)

    def test_text_form_never_shows_the_secret(self):
        t = target(username="ayşe", secret_or_token="s3cr3t-ğ")
        text = repr(t)
        self.assertNotIn("s3cr3t", text)
        self.assertNotIn("secret_or_token", text)
        self.assertEqual(text, "MultiCloudTarget(id='t1', name='Ev', provider='ftp', host_or_path='nas.local', "
                               "port=0, username='ayşe', remote_root='/', extra_json='')")
        self.assertIn("TargetFileItem(name='a', path='/a', is_folder=True, size=0, modified_str='', extra_id='', "
                      "modified_ts=0.0)",
                      repr(crosslink.TargetFileItem("a", "/a", True)))

    def test_provider_label(self):
        cases = (
            ("usb_disk", "\U0001F50C USB / Harici Disk"),
            ("yandex_disk", "\u2601\uFE0F Yandex Disk"),
            ("webdav", "\U0001F310 Nextcloud / WebDAV"),
            ("ftp", "\U0001F5A5\uFE0F FTP / FTPS Sunucu"),
            ("sftp", "\U0001F512 SFTP / SSH Sunucu"),
            ("google_drive", "\u2601\uFE0F Google Drive"),
            ("FTP", "FTP"),
            ("", ""),
            ("\ud800x", "\ud800x"),
            (7, 7),
        )
        for provider, label in cases:
            with self.subTest(provider=provider):
                self.assertEqual(target(provider=provider).provider_label, label)
        with self.assertRaises(TypeError):
            target(provider=["ftp"]).provider_label
        with self.assertRaises(AttributeError):
            target().provider_label = "x"

    def test_size_human(self):
        cases = (
            (dict(is_folder=True, size=4096), "Klasör"),
            (dict(is_folder=1), "Klasör"),
            (dict(is_folder=False), "0 B"),
            (dict(is_folder=False, size=1536), "1.5 KB"),
            (dict(is_folder="", size=16 * 1024 ** 3), "16.00 GB"),
        )
        for fields, text in cases:
            with self.subTest(fields=fields):
                self.assertEqual(crosslink.TargetFileItem("n", "/n", **fields).size_human, text)
        with self.assertRaises(TypeError):
            crosslink.TargetFileItem("n", "/n", False, "12").size_human


class Classes(unittest.TestCase):
    def test_constructors_store_the_engine_object_unchanged(self):
        for cls in (crosslink.MultiCloudBridgeEngine, crosslink.LocalMountManager):
            with self.subTest(cls=cls.__name__):
                eng = FakeEngine()
                self.assertIs(cls(eng).onedrive, eng)
                self.assertIs(cls(onedrive=eng).onedrive, eng)
                self.assertEqual(eng.calls, [])
                with self.assertRaises(TypeError):
                    cls()

    def test_bridge_touches_nothing_when_made(self):
        crosslink.MultiCloudBridgeEngine(object())
        self.assertFalse(crosslink.MULTICLOUD_FILE.exists())


if __name__ == "__main__":
    unittest.main()
