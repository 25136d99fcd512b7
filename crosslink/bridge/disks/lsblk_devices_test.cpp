/*
 * Feeds hand-written lsblk JSON trees to disks_from_lsblk and checks which mounted file systems
 * are kept, what each DiskInfo field becomes and the order of the result. Kept cases shown here: a
 * removable, hot-plugged or USB device, a mount under /mnt, and the root. Missing text fields
 * become kDash, and model and transport come from the nearest ancestor that has them.
 */
#include "crosslink/bridge/disks/lsblk_devices.h"

#include <gtest/gtest.h>

namespace {

using crosslink::DiskInfo;
using crosslink::disks_from_lsblk;

// The text the disk code puts in a field that has no value, written out as bytes.
const char* const kDash = "\xE2\x80\x94";

// The partition has no model, transport or label: the model is the disk's with trailing blanks
// trimmed, the transport is uppercased, and the label is the mount point's last component.
TEST(LsblkDevices, UsbStickPartitionTakesTheDisksModelAndTransport) {
    auto disks = disks_from_lsblk(R"({"blockdevices": [
      {"name": "sdb", "label": null, "size": "28.7G", "fsavail": null, "fsuse%": null, "mountpoint": null,
       "rm": true, "hotplug": true, "type": "disk", "model": "Ultra   ", "tran": "usb",
       "children": [
         {"name": "sdb1", "label": null, "size": "28.7G", "fsavail": "20G", "fsuse%": "30%",
          "mountpoint": "/media/user/STICK", "rm": true, "hotplug": true, "type": "part", "model": null, "tran": null}
       ]}
    ]})");
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0], (DiskInfo{"sdb1", "STICK", "Ultra", "28.7G", "20G", "30%", "/media/user/STICK", "USB", true}));
}

// /boot/efi, /home and [SWAP] are dropped: internal mounts that are neither the root nor under
// /mnt.
TEST(LsblkDevices, RootOnNvmeAndWhatIsLeftOut) {
    auto disks = disks_from_lsblk(R"({"blockdevices": [
      {"name": "nvme0n1", "label": null, "size": 512110190592, "fsavail": null, "fsuse%": null, "mountpoint": null,
       "rm": false, "hotplug": false, "type": "disk", "model": "Samsung SSD", "tran": "nvme",
       "children": [
         {"name": "nvme0n1p1", "mountpoint": "/boot/efi", "rm": false, "hotplug": false, "model": null, "tran": null,
          "children": [{"name": "inner", "mountpoint": "/mnt/inner", "rm": false, "hotplug": false}]},
         {"name": "nvme0n1p2", "label": null, "size": null, "fsavail": "10G", "fsuse%": null,
          "mountpoint": "/", "rm": false, "hotplug": false, "model": null, "tran": null},
         {"name": "nvme0n1p3", "mountpoint": "/home", "rm": false, "hotplug": false},
         {"name": "nvme0n1p4", "mountpoint": "[SWAP]", "rm": false, "hotplug": false}
       ]}
    ]})");
    // The partition's null size gives kDash even though the disk's size is a number.
    ASSERT_EQ(disks.size(), 2u);
    // /mnt/inner: external by its mount point, below a skipped /boot/efi partition.
    EXPECT_EQ(disks[0], (DiskInfo{"inner", "inner", "Samsung SSD", kDash, kDash, kDash, "/mnt/inner", "NVME", true}));
    // The root gets the fixed label "Sistem Diski" and keeps is_removable false.
    EXPECT_EQ(disks[1],
              (DiskInfo{"nvme0n1p2", "Sistem Diski", "Samsung SSD", kDash, "10G", kDash, "/", "NVME", false}));
}

// Model and transport are found three levels up, past null values in sda1 and luks. With every rm
// and hotplug false, only the USB transport marks the volume removable.
TEST(LsblkDevices, EncryptedStackInheritsFromTheTopDisk) {
    auto disks = disks_from_lsblk(R"({"blockdevices": [
      {"name": "sda", "model": "WD Passport", "tran": "usb", "rm": false, "hotplug": false, "children": [
        {"name": "sda1", "model": null, "tran": null, "rm": false, "hotplug": false, "children": [
          {"name": "luks", "model": null, "tran": null, "rm": false, "hotplug": false, "children": [
            {"name": "vg-data", "label": "DATA", "mountpoint": "/srv/data", "model": null, "tran": null,
             "rm": false, "hotplug": false, "size": 1024}
          ]}
        ]}
      ]}
    ]})");
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0], (DiskInfo{"vg-data", "DATA", "WD Passport", "1024", kDash, kDash, "/srv/data", "USB", true}));
}

TEST(LsblkDevices, FlagsAndFallbacks) {
    // "0"/"1" texts of older lsblk versions are false/true; an internal disk at /mnt2 counts
    // as external by the plain prefix test; no model or transport gives the fallbacks.
    auto disks = disks_from_lsblk(R"({"blockdevices": [
      {"name": "a", "mountpoint": "/data/a", "rm": "1", "hotplug": "0"},
      {"name": "b", "mountpoint": "/data/b", "rm": "0", "hotplug": "0"},
      {"name": "c", "mountpoint": "/mnt2", "rm": false, "hotplug": false},
      {"name": "d", "mountpoint": "/x", "rm": false, "hotplug": true}
    ]})");
    // Only b is dropped: both its flags read false and /data/b is neither the root nor under /mnt.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0], (DiskInfo{"a", "a", "USB / Harici Disk", kDash, kDash, kDash, "/data/a", "USB", true}));
    EXPECT_EQ(disks[1].name, "c");
    EXPECT_EQ(disks[2].name, "d");
}

TEST(LsblkDevices, SortsRemovableFirstThenByMountPoint) {
    auto disks = disks_from_lsblk(R"({"blockdevices": [
      {"name": "r", "mountpoint": "/", "rm": false},
      {"name": "b", "mountpoint": "/run/media/u/B", "rm": true},
      {"name": "a", "mountpoint": "/media/u/A", "rm": true}
    ]})");
    // The removable disks come first, /media before /run, and the root comes last although it is
    // listed first.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].mountpoint, "/media/u/A");
    EXPECT_EQ(disks[1].mountpoint, "/run/media/u/B");
    EXPECT_EQ(disks[2].mountpoint, "/");
    // An internal disk without model or transport gets the local-disk fallbacks, not the USB ones.
    EXPECT_EQ(disks[2].model, "Yerel Disk");
    EXPECT_EQ(disks[2].transport, "NVMe/SATA");
}

TEST(LsblkDevices, UnreadableInputKeepsWhatWasFound) {
    // Bad input never throws. The null entry ends the walk before b is reached, and the child 7
    // ends it after its parent a was recorded, so each of those cases keeps one disk.
    const struct {
        const char* json;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[1, 2]", 0},
        {R"({"other": []})", 0},
        {R"({"blockdevices": null})", 0},
        {R"({"blockdevices": {"name": "a"}})", 0},
        {R"({"blockdevices": [{"name": "a", "mountpoint": "/", "rm": false}, null,
                              {"name": "b", "mountpoint": "/media/b", "rm": true}]})", 1},
        {R"({"blockdevices": [{"name": "a", "mountpoint": "/", "rm": false, "children": [7]}]})", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(disks_from_lsblk(c.json).size(), c.count) << c.json;
}

}  // namespace
