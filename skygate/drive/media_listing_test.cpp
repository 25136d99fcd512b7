/*
 * Tests gather_media_items over FakeDrive, a map from paths to canned listings that logs every
 * path asked for, so a test can check both the items returned and which folders were listed.
 * Helpers build items whose path joins parent and name. Cases cover root and sub-folder failures,
 * the 24-media threshold, the exact-root rule, filters, depth and ordering.
 */
#include "skygate/drive/media_listing.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

using namespace skygate;
using drive::FolderListing;

namespace {

CloudItem file(const std::string& parent, const std::string& name, double ts, const std::string& category) {
    CloudItem i;
    i.id = parent + "/" + name;
    i.name = name;
    // Under the root the path is just "/" plus the name, without a doubled slash.
    i.path = (parent == "/" ? "" : parent) + "/" + name;
    i.modified_ts = ts;
    i.category = category;
    return i;
}
CloudItem photo(const std::string& parent, const std::string& name, double ts = 0.0) {
    return file(parent, name, ts, "Fotoğraf");
}
CloudItem video(const std::string& parent, const std::string& name, double ts = 0.0) {
    return file(parent, name, ts, "Video");
}
CloudItem folder(const std::string& name) {
    // Folders are always made at the root, so a deeper one needs its path set afterwards.
    CloudItem i = file("/", name, 0.0, "Klasör");
    i.is_folder = true;
    return i;
}

// A drive made of folder listings; remembers which paths were listed, in order.
struct FakeDrive {
    std::map<std::string, FolderListing> folders;
    std::vector<std::string> listed;

    // insert_or_assign lets a test replace a path's listing.
    void put(const std::string& path, std::vector<CloudItem> items) { folders.insert_or_assign(path, std::move(items)); }
    void fail(const std::string& path, const std::string& message) { folders.insert_or_assign(path, common::failed(message)); }

    FolderListing run(const std::string& filter, const std::string& path) {
        return drive::gather_media_items(
            [this](const std::string& p) {
                listed.push_back(p);
                auto it = folders.find(p);
                // A path without a canned listing fails, so a sub-folder never put behaves like a
                // missing one.
                return it == folders.end() ? FolderListing(common::failed("Graph API Hatası (404): yok")) : it->second;
            },
            filter, path);
    }
};

std::vector<std::string> names(const FolderListing& r) {
    std::vector<std::string> out;
    for (const auto& i : *r) out.push_back(i.name);
    // The result is dereferenced, so callers assert ok() first.
    return out;
}

}  // namespace

TEST(MediaListing, CommonFolderNamesUseDefaultLowerCasing) {
    struct Case {
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"Pictures", true},       {"RESIMLER", true},        {"RESİMLER", false},  // dotted capital İ
        {"Camera Roll", true},    {"KAMERA RULOSU", true},   {"FOTOĞRAFLAR", true},
        {"Videolar", true},       {"Photos ", false},        {"Work", false},
        {"camera  roll", false},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(drive::is_common_media_dir(c.name), c.match) << c.name;
}

TEST(MediaListing, RootFailureAndSubFolderFailure) {
    FakeDrive d;
    d.fail("/", "Ağ Bağlantı Hatası: reddedildi");
    auto r = d.run("all", "/");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Ağ Bağlantı Hatası: reddedildi");

    FakeDrive ok;
    ok.put("/", {folder("Gone"), folder("Pictures"), photo("/", "a.jpg", 5)});
    // The failing "/Gone" is skipped, but "/Pictures" still contributes, and b.jpg (7) comes
    // before a.jpg (5).
    ok.fail("/Gone", "Graph API Hatası (404): itemNotFound");
    ok.put("/Pictures", {photo("/Pictures", "b.jpg", 7)});
    r = ok.run("all", "/");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names(r), (std::vector<std::string>{"b.jpg", "a.jpg"}));
}

TEST(MediaListing, FewMediaThresholdDecidesPerSubFolder) {
    // The first sub-folder brings 40 videos: later folders with other names are passed over,
    // a common media folder name is still searched.
    FakeDrive d;
    // The root holds one photo, so "/Bulk" is listed (1 ≤ 24). After that, 41 are gathered:
    // "/Work" is passed over and "/Camera Roll" is listed for its name, giving 40 + 1 + 1 = 42
    // items.
    std::vector<CloudItem> root = {folder("Bulk"), folder("Work"), folder("Camera Roll"), photo("/", "p.jpg", 1)};
    d.put("/", root);
    std::vector<CloudItem> bulk;
    for (int i = 0; i < 40; ++i) bulk.push_back(video("/Bulk", "v" + std::to_string(i) + ".mp4", 100 + i));
    d.put("/Bulk", bulk);
    d.put("/Work", {photo("/Work", "w.jpg", 9)});
    d.put("/Camera Roll", {photo("/Camera Roll", "c.jpg", 2)});
    auto r = d.run("all", "/");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(d.listed, (std::vector<std::string>{"/", "/Bulk", "/Camera Roll"}));
    EXPECT_EQ(r->size(), 42u);

    // 24 gathered: the next folder is still searched; 25: it is not.
    for (int have : {24, 25}) {
        FakeDrive t;
        std::vector<CloudItem> items = {folder("Docs")};
        for (int i = 0; i < have; ++i) items.push_back(photo("/", "p" + std::to_string(i) + ".png"));
        t.put("/", items);
        t.put("/Docs", {});
        (void)t.run("all", "/");
        // With 24 photos, 24 > 24 is false and "/Docs" is listed; with 25, only the root is.
        EXPECT_EQ(t.listed.size(), have == 24 ? 2u : 1u) << have;
    }
}

TEST(MediaListing, OnlyTheExactRootLooksIntoSubFolders) {
    // None of these equals "/" exactly, so "/Pictures" is never listed even though it is put.
    for (const char* path : {"", "//", "/Albums"}) {
        FakeDrive d;
        d.put(path, {folder("Pictures"), photo("/", "a.jpg")});
        d.put("/Pictures", {photo("/Pictures", "deep.jpg")});
        auto r = d.run("all", path);
        ASSERT_TRUE(r.ok()) << path;
        EXPECT_EQ(d.listed, std::vector<std::string>{path});
        EXPECT_EQ(names(r), std::vector<std::string>{"a.jpg"});
    }
}

TEST(MediaListing, FiltersAndNoDeeperDescent) {
    FakeDrive d;
    // c.pdf has category "Belge" and is dropped by every filter.
    d.put("/", {folder("Pictures"), photo("/", "a.jpg", 3), video("/", "b.mp4", 4), file("/", "c.pdf", 9, "Belge")});
    CloudItem inner = folder("Inner");
    inner.path = "/Pictures/Inner";
    // Inner is a folder inside "/Pictures". Sub-folders are listed one level down only, so its
    // photo, the newest of all, never appears.
    d.put("/Pictures", {inner, video("/Pictures", "d.mov", 1)});
    d.put("/Pictures/Inner", {photo("/Pictures/Inner", "hidden.jpg", 50)});
    struct Case {
        const char* filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all", {"b.mp4", "a.jpg", "d.mov"}},
        {"photo", {"a.jpg"}},
        {"video", {"b.mp4", "d.mov"}},
        {"Photo", {"b.mp4", "a.jpg", "d.mov"}},  // exact comparison: keeps both kinds
    };
    for (const auto& c : cases) {
        auto r = d.run(c.filter, "/");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(names(r), c.expected) << c.filter;
    }
    // listed holds the paths of all four runs.
    for (const auto& p : d.listed) EXPECT_NE(p, "/Pictures/Inner");
}

TEST(MediaListing, StableNewestFirstWithUnknownTimesLast) {
    FakeDrive d;
    d.put("/", {folder("Photos"), photo("/", "t0-a.jpg", 0.0), photo("/", "same-1.jpg", 10), photo("/", "old.jpg", 1),
                photo("/", "same-2.jpg", 10)});
    d.put("/Photos", {photo("/Photos", "same-3.jpg", 10), photo("/Photos", "t0-b.jpg", 0.0),
                      photo("/Photos", "new.jpg", 20)});
    auto r = d.run("all", "/");
    ASSERT_TRUE(r.ok());
    // Time 0 is the smallest, so unknown times fall last. The three files at 10 keep gathering
    // order, with root items before those of "/Photos".
    EXPECT_EQ(names(r), (std::vector<std::string>{"new.jpg", "same-1.jpg", "same-2.jpg", "same-3.jpg", "old.jpg",
                                                  "t0-a.jpg", "t0-b.jpg"}));
}
