"""Creating folders, moving items to the recycle bin, renaming and share links, against the fake Graph."""
import unittest

from tests.support.engine_case import EngineCase

NOT_SIGNED_IN = "Oturum açılmamış. Lütfen 'Hesap & Bağlantı' sekmesinden Microsoft OneDrive hesabınızı bağlayın."


class ItemOperations(EngineCase):
    def call(self, fn, *args, **kwargs):
        return self.run_in_thread(lambda: fn(*args, **kwargs))

    def test_create_folder_requests_and_messages(self):
        e = self.signed_in_engine()
        self.assertEqual(self.call(e.create_folder, "/", "  Fotoğraflar \t"),
                         (True, "'Fotoğraflar' klasörü OneDrive'da oluşturuldu."))
        req = self.graph.graph_requests()[-1]
        self.assertEqual((req.method, req.path), ("POST", "/v1.0/me/drive/root/children"))
        self.assertEqual(req.headers["Content-Type"], "application/json")
        self.assertEqual(req.body, b'{"name": "Foto\\u011fraflar", "folder": {}, '
                                   b'"@microsoft.graph.conflictBehavior": "rename"}')
        self.assertIsNotNone(self.graph.find("/Fotoğraflar"))

        self.assertTrue(self.call(e.create_folder, parent_path="/Fotoğraflar/", folder_name="2024")[0])
        self.assertEqual(self.graph.graph_requests()[-1].path,
                         "/v1.0/me/drive/root:/Foto%C4%9Fraflar:/children")
        # An existing name: the drive picks a free one, which the message names.
        self.assertEqual(self.call(e.create_folder, "/Fotoğraflar", "2024"),
                         (True, "'2024 1' klasörü OneDrive'da oluşturuldu."))
        self.assertEqual(self.graph.created_paths[-1], "/Fotoğraflar/2024 1")

    def test_refusals_come_back_as_the_transport_text(self):
        e = self.signed_in_engine()
        self.assertEqual(self.call(e.create_folder, "/", "   "),
                         (False, "Graph API Hatası (400): The name cannot be empty."))
        self.assertEqual(self.graph.graph_requests()[-1].json()["name"], "")
        self.assertEqual(self.call(e.create_folder, "/yok", "a"),
                         (False, "Graph API Hatası (404): The resource could not be found."))
        self.assertEqual(self.call(e.rename_item, "missing-id", "x"),
                         (False, "Graph API Hatası (404): The resource could not be found."))
        self.assertEqual(self.call(e.delete_item, "missing-id"),
                         (False, "Graph API Hatası (404): The resource could not be found."))

    def test_delete_and_rename(self):
        folder = self.graph.add_folder("/Klasör")
        self.graph.add_file("/Klasör/a.txt")
        doc = self.graph.add_file("/b.txt")
        e = self.signed_in_engine()
        self.assertEqual(self.call(e.delete_item, folder.id, "Klasör"),
                         (True, "'Klasör' OneDrive geri dönüşüm kutusuna taşındı."))
        req = self.graph.graph_requests()[-1]
        self.assertEqual((req.method, req.path, req.body), ("DELETE", f"/v1.0/me/drive/items/{folder.id}", b""))
        self.assertNotIn("Content-Type", req.headers)
        self.assertEqual(self.graph.recycle, [folder])
        self.assertEqual(self.call(e.rename_item, doc.id, " yeni ad.txt "),
                         (True, "Öğe adı ' yeni ad.txt ' olarak güncellendi."))
        req = self.graph.graph_requests()[-1]
        self.assertEqual((req.method, req.path, req.body),
                         ("PATCH", f"/v1.0/me/drive/items/{doc.id}", b'{"name": "yeni ad.txt"}'))
        self.assertEqual(self.graph.renames, [(doc.id, "yeni ad.txt")])
        self.assertEqual(self.call(e.delete_item, item_id=doc.id, item_name=""),
                         (True, f"'{doc.id}' OneDrive geri dönüşüm kutusuna taşındı."))

    def test_share_link(self):
        doc = self.graph.add_file("/p.pdf")
        e = self.signed_in_engine()
        ok, link = self.call(e.create_share_link, doc.id)
        self.assertTrue(ok, link)
        self.assertTrue(link.startswith(self.graph.url + "/s/"), link)
        req = self.graph.graph_requests()[-1]
        self.assertEqual((req.method, req.path), ("POST", f"/v1.0/me/drive/items/{doc.id}/createLink"))
        self.assertEqual(req.body, b'{"type": "view", "scope": "anonymous"}')
        for reply in ({}, {"link": {}}, {"link": {"webUrl": ""}}, {"link": "text"}, {"link": {"webUrl": None}}):
            with self.subTest(reply=reply):
                self.graph.share_link_reply = reply
                self.assertEqual(self.call(e.create_share_link, doc.id), (False, "Paylaşım bağlantısı oluşturulamadı."))

    def test_not_signed_in_sends_nothing(self):
        e = self.engine()
        for fn, args in ((e.create_folder, ("/", "a")), (e.delete_item, ("id",)), (e.rename_item, ("id", "n")),
                         (e.create_share_link, ("id",))):
            self.assertEqual(self.call(fn, *args), (False, NOT_SIGNED_IN))
        self.assertEqual(len(self.graph.requests), 0)


if __name__ == "__main__":
    unittest.main()
