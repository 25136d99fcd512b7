"""The interpreter exits cleanly while daemon threads are inside engine calls."""
import unittest

from tests.support.harness import run_fresh, temp_dir

SCRIPT = """
import os, sys, threading, time
import skygate
from tests.support.fakes.graph import FakeGraph, PatternContent
g = FakeGraph(valid_tokens=("at-1",)).start()
skygate.GRAPH_BASE_URL = g.base_url
e = skygate.OneDriveEngine()
e._save_tokens({"access_token": "at-1"})
g.add_file("/big.bin", content=PatternContent(300 * 1024 * 1024))
ok, items = e.list_folder("/")
item = [i for i in items if i.name == "big.bin"][0]
mode = sys.argv[1]
started = threading.Event()
if mode == "progress":
    target = lambda: e.download_item(item, os.path.join(os.environ["HOME"], "d"), lambda p, m: started.set())
elif mode == "plain":
    def target():
        started.set()
        e.download_item(item, os.path.join(os.environ["HOME"], "d"))
else:
    g.stall("/v1.0/me/drive/root/children", 3, then_answer=True)
    def target():
        started.set()
        e.list_folder("/")
threading.Thread(target=target, daemon=True).start()
started.wait(30)

print("bye", flush=True)
"""


class Shutdown(unittest.TestCase):
    def test_exit_while_daemon_threads_are_inside_engine_calls(self):
        for mode in ("progress", "plain", "listing"):
            with self.subTest(mode=mode):
                r = run_fresh(SCRIPT, home=temp_dir(self), args=[mode], timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                self.assertEqual(r.stdout.strip(), "bye")


if __name__ == "__main__":
    unittest.main()
