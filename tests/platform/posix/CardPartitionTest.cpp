/*
 * Tests FindCardPartition, which turns a mount-point folder into the partition mounted there,
 * against a fake system built in a temporary folder. The fake system is a sysfs-like tree holding
 * device sizes, partition starts, a removable flag and a USB serial, plus a table in mountinfo
 * format, and SystemView's sysRoot and mountInfoPath point at them. SetUp builds the tree once per
 * test. Each test then calls Mounts to write the table, using Line to format entries, so it
 * decides which folders count as mounted and from which device number. Results come back as a
 * variant holding either a CardPartition or a reason string.
 */
#include "platform/CardPartition.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <variant>

namespace {

namespace fs = std::filesystem;

// Device paths under sys/devices. kStick passes through the USB device folder 2-1, where SetUp
// puts the serial, so the serial lies on an ancestor of the disk folder rather than in it.
const std::string kStick =
    "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const std::string kSata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";

// Creates the missing parent folders first, because the tree is built from deep paths in one step;
// an existing file is overwritten.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A mount table and a sysfs-like tree in a temporary folder, with real folders as mount points:
// a USB stick (sdb, serial on its USB device) with two partitions, a SATA disk (sda, one
// partition), and a loop device that holds a file system on the whole of it.
class PartitionWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps runs from sharing one tree; TearDown removes the whole root.
        m_root = fs::temp_directory_path() / ("vexlorn-partition-" + std::to_string(random()));
        const fs::path sys = m_root / "sys";
        // Sizes and starts count 512-byte sectors, as the expectations multiply by 512: 15523840
        // sectors give a disk of 7948206080 bytes.
        WriteText(sys / "devices" / kStick / "size", "15523840\n");
        WriteText(sys / "devices" / kStick / "removable", "1\n");
        WriteText(sys / "devices" / "pci0000:00/0000:00:14.0/usb2/2-1/serial", "0123456789AB\n");
        // sdb1 starts at sector 2048 and holds 1048576 sectors, so it ends at sector 1050624,
        // where sdb2 starts.
        for (const auto& [name, start, size] :
             {std::tuple{"sdb1", "2048", "1048576"}, std::tuple{"sdb2", "1050624", "1000000"}}) {
            WriteText(sys / "devices" / kStick / name / "partition", "1\n");
            WriteText(sys / "devices" / kStick / name / "start", std::string(start) + "\n");
            WriteText(sys / "devices" / kStick / name / "size", std::string(size) + "\n");
        }
        WriteText(sys / "devices" / kSata / "size", "1000000000\n");
        WriteText(sys / "devices" / kSata / "removable", "0\n");
        WriteText(sys / "devices" / kSata / "sda1" / "partition", "1\n");
        WriteText(sys / "devices" / kSata / "sda1" / "size", "999000000\n");
        // loop3 gets no partition file and no removable file; the tests expect it to start at 0,
        // to be as large as its disk and to be not removable.
        WriteText(sys / "devices" / "virtual/block/loop3" / "size", "262144\n");
        fs::create_directories(sys / "dev" / "block");
        // sys/dev/block maps major:minor numbers, as they appear in the third mountinfo field, to
        // device folders through relative links.
        for (const auto& [number, path] :
             {std::pair{"8:16", kStick}, std::pair{"8:17", kStick + "/sdb1"},
              std::pair{"8:18", kStick + "/sdb2"}, std::pair{"8:1", kSata + "/sda1"},
              std::pair{"7:3", std::string("virtual/block/loop3")}})
            fs::create_symlink("../../devices/" + path, sys / "dev" / "block" / number);
        // Real folders serve as mount points. No folder named missing is made, so the refusal test
        // can use one that does not exist.
        for (const char* folder : {"card", "other", "bound", "disk", "loop", "plain"})
            fs::create_directories(m_root / folder);
        m_view.sysRoot = sys.string();
        m_view.mountInfoPath = (m_root / "mountinfo").string();
    }
    void TearDown() override { fs::remove_all(m_root); }

    void Mounts(const std::string& lines) { WriteText(m_view.mountInfoPath, lines); }
    std::string Folder(const char* name) const { return (m_root / name).string(); }
    // Formats one mountinfo line: mount id, parent id 1, major:minor, root "/", mount point,
    // per-mount options, one optional field, the "-" separator, then file system type, source and
    // super options.
    std::string Line(int id, const char* number, const char* folder, const char* options,
                     const char* type, const char* source, const char* superOptions) const {
        return std::to_string(id) + " 1 " + number + " / " + Folder(folder) + " " + options +
               " shared:1 - " + type + " " + source + " " + superOptions + "\n";
    }

    fs::path m_root;
    SystemView m_view;
};

// The per-mount options nosuid, nodev and relatime become MS_ flags, and rw adds none. The super
// options pass through as mount data without their leading rw. The root line is on sda1, another
// disk, so otherMounts stays empty.
TEST_F(PartitionWorld, FindsTheCardsPartitionItsPlaceAndHowItWasMounted) {
    Mounts("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" +
           Line(30, "8:17", "card", "rw,nosuid,nodev,relatime", "vfat", "/dev/sdb1",
                "rw,fmask=0022,dmask=0022,utf8,errors=remount-ro"));
    const auto found = FindCardPartition(Folder("card"), m_view);
    ASSERT_TRUE(std::holds_alternative<CardPartition>(found)) << std::get<std::string>(found);
    const CardPartition& card = std::get<CardPartition>(found);
    EXPECT_EQ(card.devicePath, "/dev/sdb1");
    EXPECT_EQ(card.startBytes, 2048u * 512);
    EXPECT_EQ(card.bytes, 1048576u * 512);
    EXPECT_EQ(card.diskBytes, 15523840ull * 512);
    EXPECT_EQ(card.diskSerial, "0123456789AB");
    EXPECT_TRUE(card.removable);
    EXPECT_EQ(card.fileSystemType, "vfat");
    EXPECT_EQ(card.mountFlags, static_cast<unsigned long>(MS_NOSUID | MS_NODEV | MS_RELATIME));
    EXPECT_EQ(card.mountData, "fmask=0022,dmask=0022,utf8,errors=remount-ro");
    EXPECT_TRUE(card.otherMounts.empty());
}

// otherMounts lists, in table order, the other mount points of the same disk: sdb2 and a second
// mount of the card's own sdb1. It leaves out the card folder itself and sda1 on the root.
TEST_F(PartitionWorld, NamesWhatElseOfTheSameDiskIsMounted) {
    Mounts("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" +
           Line(30, "8:17", "card", "rw", "vfat", "/dev/sdb1", "rw") +
           Line(31, "8:18", "other", "rw", "ext4", "/dev/sdb2", "rw") +
           Line(32, "8:17", "bound", "rw", "vfat", "/dev/sdb1", "rw"));
    const auto found = FindCardPartition(Folder("card"), m_view);
    ASSERT_TRUE(std::holds_alternative<CardPartition>(found));
    EXPECT_EQ(std::get<CardPartition>(found).otherMounts,
              (std::vector<std::string>{Folder("other"), Folder("bound")}));
}

TEST_F(PartitionWorld, AWholeDiskStartsAtZeroAndAFixedDiskIsNotRemovable) {
    Mounts(Line(40, "7:3", "loop", "rw", "ext4", "/dev/loop3", "rw") +
           Line(41, "8:1", "disk", "rw", "ext4", "/dev/sda1", "rw"));
    const auto loop = FindCardPartition(Folder("loop"), m_view);
    ASSERT_TRUE(std::holds_alternative<CardPartition>(loop));
    EXPECT_EQ(std::get<CardPartition>(loop).startBytes, 0u);
    EXPECT_EQ(std::get<CardPartition>(loop).bytes, 262144u * 512);
    EXPECT_EQ(std::get<CardPartition>(loop).diskBytes, 262144u * 512);
    EXPECT_FALSE(std::get<CardPartition>(loop).removable);
    const auto disk = FindCardPartition(Folder("disk"), m_view);
    ASSERT_TRUE(std::holds_alternative<CardPartition>(disk));
    EXPECT_FALSE(std::get<CardPartition>(disk).removable);
}

// Each folder fails for its own reason: other is not in this table, bound mounts the subtree
// /photos rather than the root of the file system, plain is on 0:45, which has no link under
// sys/dev/block, and missing does not exist.
TEST_F(PartitionWorld, RefusesWhatIsNoWholeFileSystemOnABlockDevice) {
    Mounts(Line(30, "8:17", "card", "rw", "vfat", "/dev/sdb1", "rw") + "50 1 8:17 /photos " +
           Folder("bound") + " rw - vfat /dev/sdb1 rw\n" +
           Line(51, "0:45", "plain", "rw", "tmpfs", "tmpfs", "rw"));
    for (const std::string& folder :
         {Folder("other"), Folder("bound"), Folder("plain"), Folder("missing")}) {
        const auto found = FindCardPartition(folder, m_view);
        EXPECT_TRUE(std::holds_alternative<std::string>(found)) << folder;
    }
}

}  // namespace
