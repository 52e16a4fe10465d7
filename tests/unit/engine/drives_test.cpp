/*
 * Tests how drives are surveyed and described. query_drive sorts one root into a kind and a
 * default label, using its drive type and storage query. enumerate_drives leaves out drives it
 * cannot use and marks the one named by the SystemDrive variable. drive_brief falls back on the
 * root text when the volumes do not know the root, and device_string reads the strings of a device
 * descriptor. Each test builds FakeDrive values, hands them to FakeVolumes with a FakeSystem, and
 * checks the answer for one root or for the whole list.
 */
#include "engine/drives.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"
#include "support/fake_volumes.hpp"

namespace kestrin {
namespace {

using test::FakeDrive;
using test::FakeSystem;
using test::FakeVolumes;
using test::make_device_descriptor;
using test::make_seek_penalty;

// A nullopt bus leaves out the device descriptor and a nullopt seek penalty leaves out that
// answer, so each test can choose which parts of the query the device gives back. The vendor and
// product text is always empty here.
StorageQuery storage(std::optional<std::uint32_t> bus, std::optional<bool> seek_penalty,
                     bool opened = true) {
    StorageQuery q;
    q.opened = opened;
    if (bus) {
        q.device_descriptor = make_device_descriptor(*bus, "", "");
    }
    if (seek_penalty) {
        q.seek_penalty = make_seek_penalty(*seek_penalty);
    }
    return q;
}

// The cases show the order of precedence. Remote, cdrom and ramdisk types decide the kind whatever
// the bus says. A removable type wins over a SATA bus, and a fixed type with a USB bus still
// counts as usb. A letterless mount root with a USB bus and a seek penalty is expected as ssd.
// Without a seek-penalty answer the kind is ssd, while a seek penalty with no descriptor gives
// hdd.
TEST(DriveSurvey, KindDecisionTable) {
    struct Case {
        const char* what;
        const char* root;
        std::uint32_t type;
        StorageQuery query;
        DriveKind kind;
        const char* label; // the default label of that kind (the volume has none)
    };
    const Case cases[] = {
        {"mapped share", "N:\\", drive_type::remote, storage(bus_type::usb, true),
         DriveKind::network, "Network Drive"},
        {"optical drive", "E:\\", drive_type::cdrom, storage(std::nullopt, std::nullopt),
         DriveKind::cd, "CD Drive"},
        {"ram disk", "R:\\", drive_type::ramdisk, storage(std::nullopt, std::nullopt),
         DriveKind::ram, "Local Disk"},
        {"mount folder without letter", "\\\\?\\Volume{1}\\", drive_type::fixed,
         storage(bus_type::usb, true), DriveKind::ssd, "Local Disk"},
        {"removable, device not opened", "F:\\", drive_type::removable,
         storage(std::nullopt, std::nullopt, false), DriveKind::usb, "USB Drive"},
        {"fixed, device not opened", "F:\\", drive_type::fixed,
         storage(std::nullopt, std::nullopt, false), DriveKind::ssd, "Local Disk"},
        {"usb stick", "F:\\", drive_type::removable, storage(bus_type::usb, std::nullopt),
         DriveKind::usb, "USB Drive"},
        {"usb disk reported fixed", "F:\\", drive_type::fixed, storage(bus_type::usb, true),
         DriveKind::usb, "USB Drive"},
        {"sd card", "F:\\", drive_type::removable, storage(bus_type::sd, std::nullopt),
         DriveKind::sd, "SD Card"},
        {"mmc card", "F:\\", drive_type::removable, storage(bus_type::mmc, std::nullopt),
         DriveKind::sd, "SD Card"},
        {"disk image", "F:\\", drive_type::fixed, storage(bus_type::virtual_bus, true),
         DriveKind::virtual_disk, "Local Disk"},
        {"file-backed image", "F:\\", drive_type::fixed,
         storage(bus_type::file_backed_virtual, std::nullopt), DriveKind::virtual_disk,
         "Local Disk"},
        {"nvme", "F:\\", drive_type::fixed, storage(bus_type::nvme, true), DriveKind::nvme,
         "Local Disk"},
        {"removable sata", "F:\\", drive_type::removable, storage(bus_type::sata, false),
         DriveKind::usb, "USB Drive"},
        {"rotating disk", "F:\\", drive_type::fixed, storage(bus_type::sata, true), DriveKind::hdd,
         "Local Disk"},
        {"solid-state disk", "F:\\", drive_type::fixed, storage(bus_type::sata, false),
         DriveKind::ssd, "Local Disk"},
        {"seek penalty not answered", "F:\\", drive_type::fixed,
         storage(bus_type::sata, std::nullopt), DriveKind::ssd, "Local Disk"},
        {"no descriptor, seek penalty", "F:\\", drive_type::fixed, storage(std::nullopt, true),
         DriveKind::hdd, "Local Disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDrive d;
        d.root = c.root;
        d.type = c.type;
        // The volume label is empty, so each expected label is the default label of the kind that
        // was chosen.
        d.information = VolumeInformation{"", "NTFS"};
        d.storage = c.query;
        FakeVolumes volumes({d});
        FakeSystem system;
        const auto info = query_drive(volumes, system, c.root);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->label, c.label);
    }
}

TEST(DriveSurvey, ShortSeekPenaltyAnswerDoesNotCount) {
    FakeDrive d;
    d.root = "F:\\";
    d.storage = storage(bus_type::sata, std::nullopt);
    // This seek-penalty answer is too short to be read. It must give the same ssd result as the
    // "seek penalty not answered" case, not the result for a false answer.
    d.storage.seek_penalty = std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}; // 8 bytes only
    FakeVolumes volumes({d});
    FakeSystem system;
    EXPECT_EQ(query_drive(volumes, system, "F:\\")->kind, DriveKind::ssd);
}

// DiskSpace{111, 999, 222} is expected to give free 111 and total 999, and the third value appears
// in no expectation. The root keeps the case it was given while the letter comes out in upper
// case. The blanks around vendor and product are trimmed and one blank joins them.
TEST(DriveSurvey, DescribesADrive) {
    FakeDrive d;
    d.root = "c:\\";
    d.information = VolumeInformation{"Work", "NTFS"};
    d.space = DiskSpace{111, 999, 222};
    d.storage.device_descriptor = make_device_descriptor(bus_type::sata, "  ACME ", "Disk 9  ");
    FakeVolumes volumes({d});
    FakeSystem system;
    system.set_env("SystemDrive", "c:");
    const auto info = query_drive(volumes, system, "c:\\");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->root, "c:\\");
    EXPECT_EQ(info->letter, "C");
    EXPECT_EQ(info->label, "Work");
    EXPECT_EQ(info->fs, "NTFS");
    EXPECT_EQ(info->total, 999u);
    EXPECT_EQ(info->free, 111u); // available to the caller, not the volume's free total
    EXPECT_EQ(info->model, "ACME Disk 9");
    EXPECT_TRUE(info->system);
}

// A single blank joins vendor and product only when both are non-empty. One empty part gives the
// other part alone, and two empty parts give an empty model.
TEST(DriveSurvey, ModelHasNoStrayBlank) {
    struct Case {
        const char* vendor;
        const char* product;
        const char* model;
    };
    const Case cases[] = {{"", "Stick", "Stick"}, {"Vendor", "", "Vendor"}, {"", "", ""}};
    for (const Case& c : cases) {
        FakeDrive d;
        d.root = "F:\\";
        d.storage.device_descriptor = make_device_descriptor(bus_type::sata, c.vendor, c.product);
        FakeVolumes volumes({d});
        FakeSystem system;
        EXPECT_EQ(query_drive(volumes, system, "F:\\")->model, c.model);
    }
}

// The removable drive with no volume information and the drive of type no_root_dir are dropped.
// The drive with no space answer is kept, with both free and total set to zero. The kept drives
// come back in the order the volumes listed them.
TEST(DriveSurvey, UnusableDrivesAreLeftOut) {
    FakeDrive reader; // a card reader without a card
    reader.root = "F:\\";
    reader.type = drive_type::removable;
    reader.information.reset();
    FakeDrive odd;
    odd.root = "G:\\";
    odd.type = drive_type::no_root_dir;
    FakeDrive c;
    c.root = "C:\\";
    FakeDrive no_space;
    no_space.root = "H:\\";
    no_space.space.reset();
    FakeVolumes volumes({reader, odd, c, no_space});
    FakeSystem system;
    const auto drives = enumerate_drives(volumes, system);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].root, "C:\\");
    EXPECT_FALSE(drives[0].system); // no SystemDrive set
    EXPECT_EQ(drives[1].root, "H:\\");
    EXPECT_EQ(drives[1].free, 0u);
    EXPECT_EQ(drives[1].total, 0u);
}

// When the volumes do not know a root, a UNC root gives the network kind with no letter. A
// lettered root keeps its letter as typed, "q", with the unknown kind, and an empty root gives an
// empty brief. A known drive fills in its letter, label and kind from the survey.
TEST(DriveSurvey, BriefFallsBackOnTheRootText) {
    FakeVolumes volumes(std::vector<FakeDrive>{});
    FakeSystem system;
    const DriveBrief share = drive_brief(volumes, system, "\\\\srv\\share\\");
    EXPECT_EQ(share, (DriveBrief{"\\\\srv\\share\\", "", "", DriveKind::network}));
    const DriveBrief gone = drive_brief(volumes, system, "q:\\");
    EXPECT_EQ(gone, (DriveBrief{"q:\\", "q", "", DriveKind::unknown}));
    const DriveBrief empty = drive_brief(volumes, system, "");
    EXPECT_EQ(empty, (DriveBrief{"", "", "", DriveKind::unknown}));

    FakeDrive usb;
    usb.root = "F:\\";
    usb.type = drive_type::removable;
    usb.information = VolumeInformation{"STICK", "FAT32"};
    usb.storage = storage(bus_type::usb, std::nullopt);
    FakeVolumes one({usb});
    EXPECT_EQ(drive_brief(one, system, "F:\\"), (DriveBrief{"F:\\", "F", "STICK", DriveKind::usb}));
}

// The arguments are the bytes, the count of valid bytes and the offset. From offset 1 the text
// runs " Ab " up to the NUL and is trimmed to "Ab". From offset 6 there is no NUL, so reading goes
// on to the valid length, and the byte 0xFF comes out as the UTF-8 replacement character.
TEST(DriveSurvey, DeviceString) {
    const std::vector<std::uint8_t> d = {'x', ' ', 'A', 'b', ' ', 0, 'C', 'D', 0xFF, 'E'};
    EXPECT_EQ(device_string(d, d.size(), 0), ""); // offset 0: not given
    EXPECT_EQ(device_string(d, d.size(), 1), "Ab");
    EXPECT_EQ(device_string(d, d.size(), 6), "CD\xEF\xBF\xBD"
                                             "E"); // no NUL: up to the end
    EXPECT_EQ(device_string(d, 8, 6), "CD");       // only the valid bytes
    EXPECT_EQ(device_string(d, 6, 6), "");         // offset at the end
}

// SystemDrive "c:" matches the root "C:\" even though the case differs, while D: stays unmarked.
TEST(DriveSurvey, SystemDriveIgnoresCaseAndNeedsALetter) {
    FakeDrive c;
    c.root = "C:\\";
    FakeDrive d;
    d.root = "D:\\";
    FakeVolumes volumes({c, d});
    FakeSystem system;
    system.set_env("SystemDrive", "c:");
    const auto drives = enumerate_drives(volumes, system);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_TRUE(drives[0].system);
    EXPECT_FALSE(drives[1].system);
}

} // namespace
} // namespace kestrin
