/*
 * Runs scan_removable_drives and used_share_text against TableProbe, a map of drive letters to
 * their type, label and space. Each probe call looks its letter up in the map.
 */
#include "crosslink/bridge/disks/removable_drives.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using crosslink::DiskInfo;
using crosslink::DriveProbe;

const char* const kDash = "\xE2\x80\x94";

// A table of drives standing in for the platform.
struct Drive {
    // Defaults to the removable type, so most rows need not give it.
    std::uint32_t type = 2;
    std::string label;
    std::optional<DriveProbe::Space> space;
    // Makes drive_type throw, as a platform failure in the middle of the scan would.
    bool type_throws = false;
};

class TableProbe : public DriveProbe {
public:
    explicit TableProbe(std::map<char, Drive> drives) : drives_(std::move(drives)) {}
    std::uint32_t logical_drives() override {
        std::uint32_t mask = 0;
        // Letter E sets bit 4, matching the bitmask a real probe returns.
        for (const auto& [letter, d] : drives_) mask |= 1U << (letter - 'A');
        return mask;
    }
    std::uint32_t drive_type(const std::string& root) override {
        const Drive& d = drives_.at(root[0]);
        if (d.type_throws) throw std::runtime_error("device gone");
        return d.type;
    }
    std::string volume_label(const std::string& root) override { return drives_.at(root[0]).label; }
    std::optional<Space> space(const std::string& root) override { return drives_.at(root[0]).space; }

private:
    std::map<char, Drive> drives_;
};

std::string fake_format(std::uint64_t n) { return std::to_string(n) + " B"; }

TEST(RemovableDrives, ListsRemovableDrivesInLetterOrder) {
    // C has type 3 and is skipped. E uses 12 of 16 GB, which gives 75%. F has no label and no
    // space, so it gets its letter and dashes. G's zero total formats as "0 B" with a dash share.
    TableProbe probe({
        {'C', {3, "Windows", DriveProbe::Space{100, 50}}},
        {'F', {2, "", std::nullopt}},
        {'E', {2, "BACKUP", DriveProbe::Space{16000000000ULL, 4000000000ULL}}},
        {'G', {2, "ZERO", DriveProbe::Space{0, 0}}},
    });
    auto drives = crosslink::scan_removable_drives(probe, fake_format);
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0], (DiskInfo{"E:", "BACKUP", "USB / Harici Disk", "16000000000 B", "4000000000 B", "75%",
                                   "E:\\", "USB", true}));
    EXPECT_EQ(drives[1], (DiskInfo{"F:", "F:", "USB / Harici Disk", kDash, kDash, kDash, "F:\\", "USB", true}));
    EXPECT_EQ(drives[2].use_pct, kDash);
    EXPECT_EQ(drives[2].size_str, "0 B");
}

TEST(RemovableDrives, AnErrorEndsTheScanKeepingEarlierDrives) {
    // F throws in drive_type, so the scan ends there: G is never reached and only E remains.
    TableProbe probe({{'E', {2, "A", DriveProbe::Space{8, 7}}}, {'F', {2, "B", std::nullopt, true}}, {'G', {2, "C", std::nullopt}}});
    auto drives = crosslink::scan_removable_drives(probe, fake_format);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].use_pct, "12%");  // 12.5 rounds to the even neighbour
}

TEST(RemovableDrives, UsedShareRoundsHalvesToEven) {
    EXPECT_EQ(crosslink::used_share_text(8, 7), "12%");
    // 37.5 rounds up to the even neighbour 38; 2 / 3 of 100 gives 67.
    EXPECT_EQ(crosslink::used_share_text(8, 5), "38%");  // 37.5
    EXPECT_EQ(crosslink::used_share_text(3, 1), "67%");
    EXPECT_EQ(crosslink::used_share_text(0, 0), kDash);
}

TEST(RemovableDrives, NoProbeOnThisSystem) { EXPECT_EQ(crosslink::platform_drive_probe(), nullptr); }

}  // namespace
