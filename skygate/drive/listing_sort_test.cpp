#include "skygate/drive/listing_sort.h"

#include <gtest/gtest.h>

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
    items[5].name = std::string("abcdefgh\0", 9);
    sort_listing(items);
    std::vector<std::string> names;
    for (const auto& c : items) names.push_back(c.name);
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
    EXPECT_EQ(all.order(), (std::vector<uint32_t>{8, 2, 7, 3, 4, 5, 9, 0, 6, 1}));
    EXPECT_TRUE(listing_order({}).empty());
}
