// The drive inventory: VIRTUAL_CDROMS elements into ASPI addresses and
// letters, and the scan of srN nodes when it is not set.
#include "cdrom/inventory_build.h"
#include "cdrom/real_drives.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The one image in these tests that loads. Its path goes into an element list as it stands, and
// the slot built from it gives the same text back as its source.
const std::string kSample = BuildPath("sample/sample.cue");

// Six zero bytes are TEST UNIT READY, which moves no data, hence the null buffer of length 0. The
// status alone cannot tell an empty drive from one whose image failed to load: both give a check
// condition, and only the sense parts them.
uint8_t TestUnitReadyStatus(cdrom::Drive& drive) {
  const uint8_t cdb[6] = {};
  return drive.Execute(cdb, 6, nullptr, 0).status;
}

// One sample, eight "empty" and, past the skipped element, the sample again make ten slots.
// Targets 0 to 7 fill host adapter 0, so slot 8 is 1:0 with letter L and slot 9 is 1:1 with letter
// M.
TEST(Inventory, ElementsTakeAddressesAndLettersInOrder) {
  std::string list = kSample;
  for (int i = 0; i < 8; ++i) {
    list += ":empty";
  }
  list += "::" + kSample;  // an empty element is skipped
  std::string messages;
  std::vector<cdrom::DriveSlot> slots = cdrom::BuildInventory(list.c_str(), nullptr, "/nonexistent", &messages);
  EXPECT_EQ("", messages);
  ASSERT_EQ(10u, slots.size());
  for (size_t k = 0; k < slots.size(); ++k) {
    EXPECT_EQ(k / 8, slots[k].hostAdapter);
    EXPECT_EQ(k % 8, slots[k].target);
    EXPECT_EQ(0, slots[k].lun);
    EXPECT_EQ(static_cast<char>('D' + k), slots[k].letter);
    ASSERT_TRUE(slots[k].drive);
    // The skipped element uses up neither an address nor a letter: the second sample is slot 9,
    // not slot 10.
    const bool hasDisc = k == 0 || k == 9;
    EXPECT_EQ(hasDisc ? kSample : "empty", slots[k].source);
    EXPECT_EQ(hasDisc ? cdrom::kStatusGood : cdrom::kStatusCheckCondition, TestUnitReadyStatus(*slots[k].drive));
  }
}

// A list that is set but names nothing must not fall back to the scan that a null list starts. The
// directory is the real /dev, so a fallback could show up here as the machine's own drive.
TEST(Inventory, SetButEmptyMeansNoDrives) {
  for (const char* list : {"", ":", "::"}) {
    std::string messages;
    EXPECT_TRUE(cdrom::BuildInventory(list, nullptr, "/dev", &messages).empty()) << list;
    EXPECT_EQ("", messages);
  }
}

// A drive whose image does not load holds a disc it cannot read: not an
// empty drive, which would tell the user that no disc is in it.
TEST(Inventory, UnreadableImageIsOneLineAndADiscThatCannotBeRead) {
  const std::string dir = MakeTempDir("inventory");
  WriteFileBytes(dir + "/bad.cue", "FILE gone.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  const std::string list = dir + "/bad.cue:" + dir + "/missing.iso:" + kSample;
  std::string messages;
  std::vector<cdrom::DriveSlot> slots = cdrom::BuildInventory(list.c_str(), nullptr, "/dev", &messages);
  ASSERT_EQ(3u, slots.size());
  // The messages come in list order, and the third element adds none. The first names a line
  // because the sheet itself opened and its FILE did not; the second has no line because the image
  // itself is missing.
  EXPECT_EQ("Disc image " + dir + "/bad.cue, line 1: cannot open \"gone.bin\" (No such file or directory)\n" +
                "Disc image " + dir + "/missing.iso: cannot open it (No such file or directory)\n",
            messages);
  EXPECT_EQ(cdrom::kStatusCheckCondition, TestUnitReadyStatus(*slots[0].drive));
  EXPECT_EQ(cdrom::kStatusCheckCondition, TestUnitReadyStatus(*slots[1].drive));
  EXPECT_EQ(cdrom::kStatusGood, TestUnitReadyStatus(*slots[2].drive));
  uint32_t error = 0;
  uint8_t toc[804];
  EXPECT_FALSE(slots[0].drive->ReadTocMsf(toc, sizeof toc, &error));
  EXPECT_EQ(1785u, error);  // ERROR_UNRECOGNIZED_MEDIA
  const uint8_t testUnitReady[6] = {0};
  // The key is 02, as for an empty drive, but the code is 30/01 where an empty drive answers
  // 3A/00. A program can tell the two apart only by these last two bytes.
  cdrom::CommandResult answer = slots[1].drive->Execute(testUnitReady, sizeof testUnitReady, nullptr, 0);
  EXPECT_EQ(0x02, cdrom::SenseKey(answer));
  EXPECT_EQ(0x30, cdrom::SenseAsc(answer));
  EXPECT_EQ(0x01, cdrom::SenseAscq(answer));
}

// A null list selects the scan. A directory without srN names and a directory that does not exist
// both count as a machine without drives, which is no error, so neither call may add to the shared
// messages.
TEST(LinuxDrives, NoNodesMeansNoDrivesAndNoMessage) {
  const std::string dir = MakeTempDir("nodev");
  WriteFileBytes(dir + "/sda", "");
  std::string messages;
  EXPECT_TRUE(cdrom::BuildInventory(nullptr, nullptr, dir, &messages).empty());
  EXPECT_TRUE(cdrom::BuildInventory(nullptr, nullptr, dir + "/missing", &messages).empty());
  EXPECT_EQ("", messages);
}

TEST(LinuxDrives, NodesThatAreNoCdDriveArePassedOverInDeviceOrder) {
  const std::string dir = MakeTempDir("fakedev");
  WriteFileBytes(dir + "/sr10", "a plain file");
  ASSERT_EQ(0, symlink("/dev/null", (dir + "/sr2").c_str()));
  ASSERT_EQ(0, symlink((dir + "/nowhere").c_str(), (dir + "/sr0").c_str()));
  WriteFileBytes(dir + "/sr", "");
  WriteFileBytes(dir + "/srx", "");
  WriteFileBytes(dir + "/sr1a", "");
  std::string messages;
  EXPECT_TRUE(cdrom::BuildInventory(nullptr, nullptr, dir, &messages).empty());
  // The order is by number: sorted as text, sr10 would come before sr2, and by creation it would
  // come first. The names sr, srx and sr1a are not srN, so they are not even reported.
  EXPECT_EQ("CD drive " + dir + "/sr0 passed over: cannot open it (No such file or directory)\n" + "CD drive " + dir +
                "/sr2 passed over: not a CD drive\n" + "CD drive " + dir + "/sr10 passed over: not a CD drive\n",
            messages);
}

// What a user who has no drive is told: where the drives were looked for
// and what to do.
TEST(Inventory, NoDriveWordsSayWhereItLookedAndWhatToDo) {
  const std::string none = MakeTempDir("nodrive");
  const std::string one = MakeTempDir("nodrive-sr0");
  WriteFileBytes(one + "/sr0", "");
  const std::string images = "; or rip a disc image: VIRTUAL_CDROMS=/path/game.cue:/path/other.iso";
  const std::string group = "; to open one, be in the group cdrom (sudo adduser \"$USER\" cdrom, then log in again)";
  // With the variable set the words blame the list alone, though the directory passed does hold an
  // sr0. With it unset they name the directory and add the advice on the group and on images.
  EXPECT_EQ(
      "No CD drive: VIRTUAL_CDROMS=\"::\" lists no disc image; list them "
      "(VIRTUAL_CDROMS=/path/game.cue:/path/other.iso) or unset it to use the machine's drives",
      cdrom::NoDriveWords("::", one));
  EXPECT_EQ("No CD drive: looked for the CD drives " + none + "/sr0, " + none +
                "/sr1, ... and there are none (is a drive attached? dmesg | grep -i cd)" + group + images,
            cdrom::NoDriveWords(nullptr, none));
  // Here an sr0 exists but is a plain file, so the words point back to the messages of the scan
  // instead of asking whether a drive is attached.
  EXPECT_EQ("No CD drive: looked for the CD drives " + one + "/sr0, " + one +
                "/sr1, ... and could use none (see above why)" + group + images,
            cdrom::NoDriveWords(nullptr, one));
}

}  // namespace
