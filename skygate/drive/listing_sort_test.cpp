/*
 * Tests of the listing order: sort_listing on whole item lists, ListingKeys against listing_order
 * over pages, and the threaded ListingOrder against listing_order on the same pages. listing_order
 * is first checked against a single ListingKeys holding every item, and then serves as the
 * reference for ListingOrder. Random pages come from seeded generators, so every case repeats
 * exactly.
 */
#include "skygate/drive/listing_sort.h"

#include <gtest/gtest.h>

#include <random>

using namespace skygate;
using namespace skygate::drive;

TEST(SortListing, FoldersFirstLowerCasedCodePointsStable) {
    std::vector<CloudItem> items;
    auto add = [&](const char* id, const char* name, bool folder) {
        CloudItem c;
        c.id = id;
        c.name = name;
        c.is_folder = folder;
        items.push_back(c);
    };
    add("1", "zeta", false);
    add("2", "Şule", false);
    add("3", "b", true);
    add("4", "Alpha", false);
    add("5", "alpha", false);
    add("6", "ALPHA", false);
    add("7", "çay", false);
    add("8", "Zebra", true);
    add("9", "İnce", false);  // lower-cases to "i̇nce": after "alpha", before "zeta"
    add("10", "Beta", false);
    sort_listing(items);
    std::vector<std::string> ids;
    for (const auto& c : items) ids.push_back(c.id);
    // Folders 3 and 8 lead ("b" before "zebra") and the three alphas keep their input order. "ç"
    // (U+00E7) and "ş" (U+015F) both come after "z" by code point, and U+00E7 is the smaller, so
    // "çay" precedes "şule".
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "8", "4", "5", "6", "10", "9", "1", "7", "2"}));
}

TEST(SortListing, NamesAlikeInTheirFirstBytes) {
    std::vector<CloudItem> items;
    for (const char* name : {"abcdefghZ", "ABCDEFGHa", "abcdefgh", "abcdefg\x01", "abcdefg", "abcdefgh\0", "ab"}) {
        CloudItem c;
        c.name = name;
        c.id = name;
        items.push_back(c);
    }
    // Rebuilt with an explicit length: passed as const char*, the literal stopped at its embedded
    // NUL and left a second "abcdefgh".
    items[5].name = std::string("abcdefgh\0", 9);
    sort_listing(items);
    std::vector<std::string> names;
    for (const auto& c : items) names.push_back(c.name);
    // A shorter name sorts before any longer name it begins, even one continued by a byte 0x00 or
    // 0x01. "ABCDEFGHa" lower-cases to "abcdefgha", which precedes "abcdefghz".
    EXPECT_EQ(names, (std::vector<std::string>{"ab", "abcdefg", "abcdefg\x01", "abcdefgh", std::string("abcdefgh\0", 9),
                                               "ABCDEFGHa", "abcdefghZ"}));
}

TEST(SortListing, KeysTakenPageByPageGiveTheOrderOfAllTogether) {
    const std::vector<std::pair<const char*, bool>> named = {
        {"zeta", false}, {"Şule", false}, {"b", true},   {"Alpha", false}, {"alpha", false},
        {"ALPHA", false}, {"çay", false}, {"Zebra", true}, {"alpha", true},  {"Beta", false}};
    ListingKeys all;
    std::vector<ListingKeys> pages(4);  // of 3, 0, 4 and 3 items: equal names across pages keep page order
    const std::size_t page_of[] = {0, 0, 0, 2, 2, 2, 2, 3, 3, 3};
    for (std::size_t i = 0; i < named.size(); ++i) {
        CloudItem c;
        c.name = named[i].first;
        c.is_folder = named[i].second;
        all.add(c);
        pages[page_of[i]].add(c);
    }
    EXPECT_EQ(listing_order(pages), all.order());
    // Folder "alpha" (8) leads the folders, then the files follow, with "çay" and "şule" last by
    // code point.
    EXPECT_EQ(all.order(), (std::vector<uint32_t>{8, 2, 7, 3, 4, 5, 9, 0, 6, 1}));
    EXPECT_TRUE(listing_order({}).empty());
}

namespace {

// Pages of random names: upper and lower case, non-ASCII, empty names, names equal across
// pages and names alike in many more than their first eight bytes; folders and files mixed.
std::vector<ListingKeys> random_pages(const std::vector<std::size_t>& sizes, unsigned seed) {
    std::mt19937 random(seed);
    const std::vector<std::string> parts = {"a", "B", "z", "ş", "Ş", "İ", "ç", "é", "日本", "_", " ", "0"};
    const std::vector<std::string> prefixes = {"", "", "Rapor 2024 Ocak ", "rapor 2024 ocak ", "ab"};
    std::vector<std::string> seen;  // names given before, for repeats
    std::vector<ListingKeys> pages(sizes.size());
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        for (std::size_t i = 0; i < sizes[p]; ++i) {
            CloudItem c;
            // The emptiness check keeps the modulo below from dividing by zero. About one name in
            // five repeats an earlier one, possibly from another page.
            if (!seen.empty() && random() % 5 == 0) {
                c.name = seen[random() % seen.size()];
            } else {
                c.name = prefixes[random() % prefixes.size()];
                for (unsigned n = random() % 4; n > 0; --n) c.name += parts[random() % parts.size()];
                // Only fresh names are remembered, so a repeat does not raise its own chance of
                // being drawn again.
                seen.push_back(c.name);
            }
            c.is_folder = random() % 4 == 0;
            pages[p].add(c);
        }
    }
    return pages;
}

}  // namespace

TEST(ListingOrder, GivesTheOrderOfAllPagesSortedAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
    };
    std::vector<Case> cases = {
        {"no pages", {}},
        {"pages without items", {0, 0, 0}},
        {"one page", {40}},
        {"empty pages between", {0, 7, 0, 0, 12, 0}},
        {"a power of two", {5, 9, 3, 8, 8, 1, 6, 2}},
        {"long pages", {3000, 5, 4500}},
    };
    std::mt19937 random(7);
    // With runs merged in pairs of equal page counts, 13 pages (binary 1101) leave runs of 8, 4
    // and 1 pages.
    for (std::size_t count : {13, 203}) {  // pages: runs of several sizes left at the end
        std::vector<std::size_t> sizes;
        for (std::size_t p = 0; p < count; ++p) sizes.push_back(random() % 60);
        cases.push_back({"many pages", sizes});
    }
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::vector<ListingKeys> pages = random_pages(c.sizes, seed++);
        // A fresh object is made per case, since finish() is called once.
        ListingOrder order;
        // add() takes its page by value, so each page is copied in and the originals remain for
        // listing_order.
        for (const ListingKeys& keys : pages) order.add(keys);
        EXPECT_EQ(order.finish(), listing_order(pages)) << c.what << ", " << c.sizes.size() << " pages";
    }
}

TEST(ListingOrder, GoesAwayUnfinished) {
    // Pages left behind, being taken in, or none at all: the thread stops and is joined.
    const std::vector<ListingKeys> pages = random_pages(std::vector<std::size_t>(64, 50), 3);
    // Nothing is asserted: the test passes when destroying each unfinished object returns instead
    // of hanging or crashing.
    for (std::size_t added : {0, 1, 64}) {
        ListingOrder order;
        for (std::size_t p = 0; p < added; ++p) order.add(pages[p]);
    }
}
