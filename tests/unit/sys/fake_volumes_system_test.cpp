/*
 * Checks the test doubles for volume and system queries. FakeVolumes answers drive, space,
 * volume-path and storage queries from a list of FakeDrive records keyed by root. FakeSystem keeps
 * environment variables, a temp folder, two clocks and a message table, and each of these changes
 * only when a test sets it. The descriptor helpers build byte buffers that
 * storage_descriptor::read_u32 reads back at named offsets, so the builder and the reader must
 * agree on one layout. Each test builds its own fakes, so no state carries over between tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/fake_system.hpp"
#include "support/fake_volumes.hpp"

namespace kestrin {
namespace {

using test::FakeDrive;
using test::FakeSystem;
using test::FakeVolumes;

TEST(FakeVolumes, DescriptorBytesReadLikeTheWindowsStructures) {
    const auto bytes = test::make_device_descriptor(bus_type::usb, "SanDisk", "Ultra Fit");
    EXPECT_EQ(storage_descriptor::read_u32(bytes, storage_descriptor::bus_type_at), bus_type::usb);
    // The vendor and product fields hold byte offsets from the start of the buffer to
    // NUL-terminated texts, not the texts themselves.
    const auto vendor =
        storage_descriptor::read_u32(bytes, storage_descriptor::vendor_id_offset_at);
    const auto product =
        storage_descriptor::read_u32(bytes, storage_descriptor::product_id_offset_at);
    // read_u32 returns an optional, and this ASSERT guards the dereferences below.
    ASSERT_TRUE(vendor && product);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + *vendor), "SanDisk");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + *product), "Ultra Fit");

    // A text the device does not give has offset 0.
    const auto bare = test::make_device_descriptor(bus_type::nvme, "", "");
    EXPECT_EQ(storage_descriptor::read_u32(bare, storage_descriptor::vendor_id_offset_at), 0u);
    EXPECT_EQ(storage_descriptor::read_u32(bare, storage_descriptor::product_id_offset_at), 0u);
    // A four-byte read that would run past the end fails instead of reading out of range; starting
    // two bytes before the end leaves only two bytes.
    EXPECT_FALSE(storage_descriptor::read_u32(bare, bare.size() - 2));

    EXPECT_EQ(test::make_seek_penalty(true).at(storage_descriptor::incurs_seek_penalty_at), 1);
    EXPECT_EQ(test::make_seek_penalty(false).at(storage_descriptor::incurs_seek_penalty_at), 0);
    // The seek-penalty buffer is longer than 8 bytes, so it is more than the single flag byte.
    EXPECT_GT(test::make_seek_penalty(true).size(), 8u);
}

TEST(FakeVolumes, DrivesAnswerByRoot) {
    FakeDrive usb;
    usb.root = "E:\\";
    usb.type = drive_type::removable;
    usb.information = VolumeInformation{"STICK", "FAT32"};
    usb.space = DiskSpace{1, 2, 3};
    usb.storage =
        StorageQuery{true, test::make_device_descriptor(bus_type::usb, "V", "P"), std::nullopt};
    FakeDrive reader;
    reader.root = "F:\\";
    reader.type = drive_type::removable;
    reader.information = std::nullopt; // no card
    reader.storage = StorageQuery{};   // cannot be opened
    // The default FakeDrive is listed first and answers as C: with NTFS below, so the three drives
    // are C, E and F.
    FakeVolumes volumes({FakeDrive{}, usb, reader});

    // Bit n stands for drive letter 'A'+n: C is bit 2, E is bit 4 and F is bit 5, giving 4+16+32 =
    // 52.
    EXPECT_EQ(volumes.logical_drives(), (1u << 2) | (1u << 4) | (1u << 5));
    // Roots match without regard to case, and an unknown root answers no_root_dir instead of
    // failing.
    EXPECT_EQ(volumes.drive_type("e:\\"), drive_type::removable);
    EXPECT_EQ(volumes.drive_type("G:\\"), drive_type::no_root_dir);
    EXPECT_EQ(volumes.volume_information("E:\\").value.file_system, "FAT32");
    EXPECT_EQ(volumes.volume_information("C:\\").value.file_system, "NTFS");
    // A drive whose information is nullopt answers not_ready, as the reader with no card does.
    EXPECT_EQ(volumes.volume_information("F:\\").error, win_error::not_ready);
    // volume_information accepts only a root, but disk_space accepts any path on the drive,
    // including the extended-length form.
    EXPECT_FALSE(volumes.volume_information("E:\\sub\\").ok());
    EXPECT_EQ(volumes.disk_space("E:\\deep\\folder").value.free_to_caller, 1u);
    EXPECT_EQ(volumes.disk_space("\\\\?\\E:\\deep").value.total, 2u);
    EXPECT_FALSE(volumes.disk_space("Q:\\").ok());
    EXPECT_TRUE(volumes.query_storage('E').device_descriptor.has_value());
    // A default StorageQuery is not opened, which is the same answer an unknown letter gets.
    EXPECT_FALSE(volumes.query_storage('F').opened);
    EXPECT_FALSE(volumes.query_storage('Q').opened);

    // Setting the space to nullopt turns later space queries into not_ready; remove_drive also
    // matches the root case-insensitively.
    volumes.set_space("E:\\", std::nullopt);
    EXPECT_EQ(volumes.disk_space("E:\\").error, win_error::not_ready);
    volumes.remove_drive("e:\\");
    EXPECT_EQ(volumes.drive_type("E:\\"), drive_type::no_root_dir);

    // A path is cut back to its root, and "C:" gains its backslash. The extended-length prefix is
    // kept. An unknown letter gives file_not_found, an unknown share gives bad_netpath, and an
    // empty path fails.
    EXPECT_EQ(volumes.volume_path_name("C:\\x\\y").value, "C:\\");
    EXPECT_EQ(volumes.volume_path_name("C:").value, "C:\\");
    EXPECT_EQ(volumes.volume_path_name("\\\\?\\C:\\x").value, "\\\\?\\C:\\");
    EXPECT_EQ(volumes.volume_path_name("D:\\x").error, win_error::file_not_found);
    EXPECT_EQ(volumes.volume_path_name("\\\\srv\\s\\x").error, win_error::bad_netpath);
    EXPECT_FALSE(volumes.volume_path_name("").ok());
}

TEST(FakeSystem, EnvironmentKeepsUnsetApartFromEmpty) {
    FakeSystem system;
    EXPECT_FALSE(system.env("APPDATA").has_value());
    // Names are case-insensitive, and an empty value still counts as set; only nullopt unsets a
    // variable.
    system.set_env("AppData", "");
    ASSERT_TRUE(system.env("APPDATA").has_value());
    EXPECT_EQ(*system.env("appdata"), "");
    // Values are stored and returned byte for byte.
    system.set_env("APPDATA", "C:\\Users\\\xC3\xA9\\AppData");
    EXPECT_EQ(*system.env("APPDATA"), "C:\\Users\\\xC3\xA9\\AppData");
    system.set_env("APPDATA", std::nullopt);
    EXPECT_FALSE(system.env("APPDATA").has_value());

    // The temp folder has a default answer until a test scripts a failure in its place.
    EXPECT_EQ(system.temp_folder().value, "C:\\Temp\\");
    system.set_temp_folder(SysResult<std::string>::failure(win_error::access_denied));
    EXPECT_EQ(system.temp_folder().error, win_error::access_denied);
}

TEST(FakeSystem, ClocksMoveOnlyWhenTold) {
    FakeSystem system;
    const MonoTime start = system.monotonic_now();
    // The monotonic clock stands still until advance is called, and set_monotonic may move it
    // backwards.
    EXPECT_EQ(system.monotonic_now(), start);
    system.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(system.monotonic_now() - start, std::chrono::milliseconds(250));
    system.set_monotonic(start - std::chrono::seconds(1)); // a clock that reads earlier
    EXPECT_LT(system.monotonic_now(), start);

    // Unix seconds start at 1'700'000'000 unless a test sets them.
    EXPECT_EQ(system.unix_seconds(), 1'700'000'000u);
    system.set_unix_seconds(0);
    EXPECT_EQ(system.unix_seconds(), 0u);
}

TEST(FakeSystem, MessageTable) {
    FakeSystem system;
    // Message texts are kept verbatim, trailing CRLF included, and report error 0.
    system.set_message(5, "Access is denied.\r\n");
    system.set_invalid_message(6);
    EXPECT_EQ(system.system_message(5).text, "Access is denied.\r\n");
    EXPECT_EQ(system.system_message(5).error, 0u);
    // set_invalid_message marks the text as invalid UTF-16, and a code with no entry reports
    // mr_mid_not_found.
    EXPECT_FALSE(system.system_message(6).valid_utf16);
    EXPECT_EQ(system.system_message(7).error, win_error::mr_mid_not_found);
}

} // namespace
} // namespace kestrin
