"""The children of a drive folder as a file-sharing front reads them (folder_entries), against
the fake Graph: entry tuples in the drive's order over every page, and the ways it ends."""
import unittest

from tests.support.engine_case import EngineCase
from tests.support.fakes.graph import FakeGraph


class FolderEntries(EngineCase):
    def entries(self, engine, path):
        return self.run_in_thread(lambda: engine.folder_entries(path))

    def test_every_page_in_the_drive_order(self):
        self.graph.add_file("/P/a.jpg", b"12345", modified="2024-05-01T12:34:56Z", created="2024-01-02T03:04:05Z",
                            file_modified="2020-01-02T03:04:05Z")
        self.graph.add_folder("/P/B")
        for n in range(5):
            self.graph.add_file(f"/P/f{n}.txt")
        self.graph.page_size = 2
        ok, entries = self.entries(self.signed_in_engine(), "/P")
        self.assertTrue(ok, entries)
        self.assertEqual([e[1] for e in entries], ["a.jpg", "B"] + [f"f{n}.txt" for n in range(5)])
        a = self.graph.item("/P/a.jpg")
        self.assertEqual(entries[0], (a.id, "a.jpg", False, 5, 1577934245, 1704164645, f'"{{{a.id}}},{a.version}"',
                                      "image/jpeg", ""))
        self.assertEqual(entries[1][2], True)
        reqs = self.graph.graph_requests()
        self.assertEqual(len(reqs), 4)
        self.assertTrue(reqs[0].path.startswith("/v1.0/me/drive/root:/P:/children?$top=1000&$select=id,name,"),
                        reqs[0].path)

    def test_how_it_ends(self):
        for n in range(3):
            self.graph.add_file(f"/F/{n}.txt")
        self.graph.add_folder("/E")
        self.graph.page_size = 2
        e = self.signed_in_engine()
        self.assertEqual(self.entries(e, "/nope"), (True, None))
        self.assertEqual(self.entries(e, "/E"), (True, []))
        # A missing folder is told by the first page only; a later page's 404 is a failure.
        self.graph.fail_next(lambda r: "$skiptoken" in r.path, 404)
        ok, message = self.entries(e, "/F")
        self.assertEqual((ok, message[:22]), (False, "Graph API Hatası (404)"))
        self.graph.fail_next(lambda r: "$skiptoken" in r.path, 503)
        self.assertEqual(self.entries(e, "/F"), (False, "Graph API Hatası (503): Service unavailable"))

        other = FakeGraph().start()
        self.addCleanup(other.stop)
        self.graph.next_links_to(other.url)
        ok, message = self.entries(e, "/F")
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Graph API Hatası: sonraki sayfa adresi"), message)
        self.assertEqual(len(other.requests), 0)

        self.graph.loop_next_link()
        self.graph.requests.clear()
        ok, message = self.entries(e, "/F")
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Graph API Hatası: sonraki sayfa adresi"), message)
        self.assertEqual(len(self.graph.requests), 1)


if __name__ == "__main__":
    unittest.main()
