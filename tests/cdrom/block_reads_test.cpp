// READ (10) and (12) in the block length that MODE SELECT sets, as every
// drive reads, and the older drives that read no other way: without READ
// CD, wanting density 0x82 for 2352-byte blocks; and XA Mode 2 sectors as
// READ CD hands them over by their form.
#include "cdrom/virtual_drive.h"
#include "drive_commands.h"
#include "disc_image/sector.h"
#include "disc_image/test_images.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cdrom::CommandResult;
using cdrom::VirtualDrive;

// The LBA goes big-endian into bytes 2-5 and the count into bytes 7-8: Read10(4, 3) ends in 00 00
// 00 04 00 00 03 00. The count is in blocks, so the bytes that come back depend on the block
// length last set by ModeSelect.
std::vector<uint8_t> Read10(uint32_t lba, uint16_t count) {
  return {0x28,
          0,
          static_cast<uint8_t>(lba >> 24),
          static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8),
          static_cast<uint8_t>(lba),
          0,
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count),
          0};
}

// MODE SELECT (10 or 6) of one block descriptor; listLength cut shorter
// when not 0.
CommandResult ModeSelect(VirtualDrive& drive, bool ten, uint8_t density, uint32_t length, size_t listLength = 0) {
  // The mode parameter header is 8 bytes in the 10-byte command and 4 in the 6-byte one. Its last
  // byte is the low byte of the block descriptor length, 8 for the single descriptor that follows.
  std::vector<uint8_t> list(ten ? 8 : 4, 0);
  list[ten ? 7 : 3] = 8;
  // Density code, three bytes of block count left at 0, a reserved byte, then the block length in
  // three bytes, high byte first: 2352 is 00 09 30.
  const std::vector<uint8_t> descriptor = {density,
                                           0,
                                           0,
                                           0,
                                           0,
                                           static_cast<uint8_t>(length >> 16),
                                           static_cast<uint8_t>(length >> 8),
                                           static_cast<uint8_t>(length)};
  list.insert(list.end(), descriptor.begin(), descriptor.end());
  // 0 stands for the whole list, 16 or 12 bytes, so this helper cannot send an empty one.
  if (listLength == 0) {
    listLength = list.size();
  }
  // 0x10 in byte 1 is the PF bit. The list length stands in the command as well as in the call
  // below, so a shortened list is short in both.
  std::vector<uint8_t> cdb =
      ten ? std::vector<uint8_t>{0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(listLength), 0}
          : std::vector<uint8_t>{0x15, 0x10, 0, 0, static_cast<uint8_t>(listLength), 0};
  return drive.ExecuteOut(cdb.data(), cdb.size(), list.data(), listLength);
}

// Data track 1 (LBA 0-4, Mode 1), audio track 2 (5-9).
class BlockReads : public testing::Test {
 protected:
  // The remarks must stand before the first FILE line. A second call in one test points dir_ at
  // the newer directory.
  std::unique_ptr<VirtualDrive> Disc(const std::string& remarks) {
    dir_ = MakeTempDir("block-reads");
    test_images::WriteMode1File(dir_ + "/data.bin", 5, 6, true, 0);
    test_images::WriteAudioFile(dir_ + "/audio.bin", 5, 7);
    WriteFileBytes(dir_ + "/disc.cue", remarks +
                                           "FILE data.bin BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                                           "FILE audio.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    return OpenDrive(dir_ + "/disc.cue");
  }
  static std::string UserData(uint32_t lba) { return test_images::PatternSector(6, lba).substr(0, 2048); }
  // data.bin holds only 2048 bytes a sector, so the sync, header and error correction that a
  // 2352-byte read returns have to be built here for comparison.
  static std::string RawData(int32_t lba) {
    uint8_t raw[2352];
    disc_image::BuildMode1Sector(lba, reinterpret_cast<const uint8_t*>(UserData(lba).data()), raw);
    return std::string(reinterpret_cast<char*>(raw), sizeof raw);
  }
  // The audio pattern counts from the start of its own track: Audio(9) is pattern sector 4. An LBA
  // below 5 would wrap around.
  static std::string Audio(uint32_t lba) { return test_images::PatternSector(7, lba - 5); }
  // Cut to what was transferred, because the tests reuse one buffer and bytes of an earlier read
  // may follow.
  static std::string Bytes(const std::vector<uint8_t>& data, const CommandResult& r) {
    return std::string(data.begin(), data.begin() + static_cast<long>(r.transferred));
  }
  std::string dir_;
};

TEST_F(BlockReads, BlockLengthAsModeSelectSetsIt) {
  for (const char* remark : {"", "REM MORVANE_DRIVE NO_READ_CD\n"}) {
    SCOPED_TRACE(remark);
    std::unique_ptr<VirtualDrive> drive = Disc(remark);
    std::vector<uint8_t> data(3 * 2352);
    CommandResult r = Send(*drive, Read10(1, 2), &data);
    ASSERT_EQ("good", Sense(r));
    EXPECT_TRUE(UserData(1) + UserData(2) == Bytes(data, r));
    // The read stops at the track change with sector 4 already delivered, so the sense is an error
    // and yet 2048 bytes count as transferred.
    r = Send(*drive, Read10(4, 2), &data);  // into the audio
    EXPECT_EQ("05/64/00", Sense(r));
    EXPECT_TRUE(UserData(4) == Bytes(data, r));

    // With 2352-byte blocks the same crossing succeeds, since data and audio sectors are both
    // handed over whole.
    ASSERT_EQ("good", Sense(ModeSelect(*drive, true, 0x00, 2352)));
    r = Send(*drive, Read10(4, 3), &data);
    ASSERT_EQ("good", Sense(r));
    EXPECT_TRUE(RawData(4) + Audio(5) + Audio(6) == Bytes(data, r));
    r = Send(*drive, {0xA8, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0}, &data);  // READ (12)
    EXPECT_TRUE(Audio(9) == Bytes(data, r));
    // LBA 9 is the disc's last sector, so the second block lies out of range.
    EXPECT_EQ("05/21/00", Sense(Send(*drive, Read10(9, 2), &data)));

    // Set back with the 6-byte command, which shows that both forms change the same block length.
    ASSERT_EQ("good", Sense(ModeSelect(*drive, false, 0x00, 2048)));
    r = Send(*drive, Read10(0, 1), &data);
    EXPECT_TRUE(UserData(0) == Bytes(data, r));
    EXPECT_EQ(std::string(remark).empty() ? "good" : "05/20/00", Sense(Send(*drive, ReadCdCdb(5, 1, 1, 0xF8), &data)));
  }
}

TEST_F(BlockReads, ModeSelectRefusals) {
  std::unique_ptr<VirtualDrive> usual = Disc("");
  std::unique_ptr<VirtualDrive> old = Disc("REM MORVANE_DRIVE NO_READ_CD\nREM MORVANE_DRIVE DENSITY_82\n");
  struct Case {
    const char* what;
    VirtualDrive* drive;
    bool ten;
    uint8_t density;
    uint32_t length;
    size_t listLength;
    const char* sense;
  } cases[] = {
      {"density 0x82 on a drive that wants 0", usual.get(), true, 0x82, 2352, 0, "05/26/00"},
      {"density 0 on a drive that wants 0x82", old.get(), true, 0x00, 2352, 0, "05/26/00"},
      {"density 0x82", old.get(), false, 0x82, 2352, 0, "good"},
      {"2048 with density 0", old.get(), true, 0x00, 2048, 0, "good"},
      {"2340-byte blocks", usual.get(), true, 0x00, 2340, 0, "05/26/00"},
      {"a list shorter than its descriptor", usual.get(), true, 0x00, 2352, 12, "05/1A/00"},
      {"a list shorter than its header", usual.get(), false, 0x00, 2352, 3, "05/1A/00"},
  };
  // The cases run in order on two shared drives, and an accepted one leaves its block length set;
  // that is harmless here because only the sense is compared. A list of 12 ends halfway through
  // the descriptor (8 + 4 bytes), one of 3 inside the 4-byte header.
  for (const Case& c : cases) {
    EXPECT_EQ(c.sense, Sense(ModeSelect(*c.drive, c.ten, c.density, c.length, c.listLength))) << c.what;
  }
  std::vector<uint8_t> data(2352);
  const uint8_t unknown[6] = {0x0A, 0, 0, 0, 1, 0};  // WRITE (6)
  EXPECT_EQ("05/20/00", Sense(usual->ExecuteOut(unknown, 6, data.data(), 512)));
}

// Track 3 of the CD-Extra disc is XA Mode 2: Form 1 sectors of its file
// system, and one Form 2 sector among them.
TEST(XaSectors, ReadCdByForm) {
  const std::string dir = MakeTempDir("xa");
  const int32_t form2 = test_images::kCdExtraDataStart + 20;
  test_images::CdExtraDisc disc;
  std::string output;
  ASSERT_TRUE(test_images::WriteCdExtraDisc(dir, {form2}, &disc, &output)) << output;
  std::unique_ptr<VirtualDrive> drive = OpenDrive(disc.cue);
  const std::string iso = ReadFileBytes(disc.iso);
  const std::string raw = ReadFileBytes(disc.data);
  const int32_t form1 = test_images::kCdExtraDataStart + 16;  // the primary volume descriptor
  // The raw file starts at the track's first sector, so the LBA is made relative to the track
  // before it is scaled by 2352.
  auto rawOf = [&](int32_t lba) {
    return raw.substr(static_cast<size_t>(lba - test_images::kCdExtraDataStart) * 2352, 2352);
  };
  struct Case {
    int32_t lba;
    // Expected sector type of READ CD: 0 any, 2 Mode 1, 3 Mode 2 without form, 4 Form 1, 5 Form 2.
    uint8_t type;
    // Byte 9 of the command, which picks the parts of the sector: 0x10 user data, 0x40 subheader,
    // 0xF8 everything. 0x58 adds subheader, user data and error correction, 8 + 2048 + 280 = 2336
    // bytes, starting after the 16 bytes of sync and header.
    uint8_t fields;
    const char* sense;
    std::string bytes;
  } cases[] = {
      {form1, 4, 0x10, "good", iso.substr(16 * 2048, 2048)},
      {form1, 2, 0x10, "05/64/00", ""},
      {form1, 5, 0x10, "05/64/00", ""},
      {form1, 3, 0x10, "good", iso.substr(16 * 2048, 2048)},
      {form1, 0, 0xF8, "good", rawOf(form1)},
      {form1, 4, 0x40, "good", rawOf(form1).substr(16, 8)},
      {form1, 4, 0x58, "good", rawOf(form1).substr(16, 2336)},
      {form2, 5, 0x10, "good", test_images::PatternSector(42, form2).substr(0, 2324)},
      {form2, 4, 0x10, "05/64/00", ""},
      {form2, 2, 0x10, "05/64/00", ""},
      {form2, 5, 0xF8, "good", rawOf(form2)},
      {300, 4, 0x10, "05/64/00", ""},  // audio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lba) + ", type " + std::to_string(c.type) + ", fields " + std::to_string(c.fields));
    std::vector<uint8_t> data(2352);
    const CommandResult r = Send(*drive, ReadCdCdb(c.lba, 1, c.type, c.fields), &data);
    EXPECT_EQ(c.sense, Sense(r));
    // A refused read expects an empty string, so this also checks that nothing was transferred.
    EXPECT_TRUE(c.bytes == std::string(data.begin(), data.begin() + static_cast<long>(r.transferred)));
  }
  // Its file system counts from LBA 0: the volume ends at the disc's end.
  std::vector<uint8_t> pvd(2048);
  ASSERT_EQ("good", Sense(Send(*drive, Read10(static_cast<uint32_t>(form1), 1), &pvd)));
  EXPECT_EQ("CD001", std::string(pvd.begin() + 1, pvd.begin() + 6));
  // Bytes 80-83 hold the volume size in sectors, low byte first. It equals the lead-out's LBA and
  // not the track's length.
  EXPECT_EQ(static_cast<uint32_t>(disc.leadOut), pvd[80] | pvd[81] << 8 | pvd[82] << 16 | pvd[83] << 24);
  EXPECT_EQ(disc.leadOut, drive->Image()->LeadOut());
  // The whole track as a rip of its Form 1 user data reads it: the file
  // system's sectors, up to the Form 2 one.
  std::string track;
  int refused = 0;
  std::vector<uint8_t> data(2048);
  for (int32_t lba = test_images::kCdExtraDataStart; lba < disc.leadOut; ++lba) {
    const CommandResult r = Send(*drive, ReadCdCdb(lba, 1, 4, 0x10), &data);
    if (r.status != cdrom::kStatusGood) {
      EXPECT_EQ(form2, lba);
      EXPECT_EQ("05/64/00", Sense(r));
      ++refused;
      // Each turn adds exactly 2048 bytes, so track.size() is the offset of the refused sector in
      // the image. Filling the gap from there keeps later sectors aligned for the final
      // comparison.
      track += iso.substr(track.size(), 2048);
      continue;
    }
    track.append(data.begin(), data.end());
  }
  // Without this count, a drive that wrongly delivered the Form 2 sector would never reach the
  // checks in the refusal branch.
  EXPECT_EQ(1, refused);
  EXPECT_TRUE(iso == track);
}

}  // namespace
