// The layer over virtual drives that misbehave as real ones do: a drive
// that cannot pick out sectors by type must answer as one that can, and a
// disc changed during a rip must not be read on as if it were the first.
#include "served_drive.h"
#include "told_layer.h"

#include "cdrom/virtual_drive.h"
#include "disc_image/test_images.h"
#include "scsi/mmc.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<cdrom::VirtualDrive> OpenDrive(const std::string& sheet) {
  disc_image::LoadError error;
  std::unique_ptr<disc_image::DiscImage> image = disc_image::DiscImage::Open(sheet, &error);
  EXPECT_TRUE(image) << disc_image::DescribeLoadError(error);
  return std::make_unique<cdrom::VirtualDrive>(std::move(image));
}

Bytes ReadCd(uint32_t lba, uint8_t type, uint8_t fields) {
  Bytes cdb(scsi::kReadCdLength, 0);
  cdb[0] = scsi::kOpReadCd;
  scsi::SetExpectedSectorType(cdb.data(), type);
  scsi::PutBe32(cdb.data() + 2, lba);
  cdb[8] = 1;
  cdb[9] = fields;
  return cdb;
}
const Bytes kReadToc = {scsi::kOpReadToc, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};

// Status and sense as "good" or "05/64/00", then the whole buffer, which
// was filled with a mark first.
struct Answer {
  std::string sense;
  Bytes buffer;
};

Answer Send(cdrom::Drive& drive, const Bytes& cdb, size_t length = 2352) {
  Answer answer{"", Bytes(length, 0xA5)};
  const cdrom::CommandResult result = drive.Execute(cdb.data(), cdb.size(), answer.buffer.data(), length);
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", cdrom::SenseKey(result), cdrom::SenseAsc(result),
                cdrom::SenseAscq(result));
  answer.sense = result.status == cdrom::kStatusGood ? "good" : text;
  return answer;
}

// Writes the files every disc below is made of into dir.
void WriteFiles(const std::string& dir) {
  test_images::WriteAudioFile(dir + "/audio.bin", 400, 1);
  test_images::WriteMode1File(dir + "/data.iso", 300, 2, true, 0);
  test_images::WriteMode1File(dir + "/other.iso", 310, 3, true, 0);
}

const std::string kDataThenAudio =
    "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
    "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";

TEST(UnfilteredDrive, AnswersAsADriveThatFilters) {
  const std::string dir = MakeTempDir("unfiltered_drive");
  WriteFiles(dir);
  const struct {
    const char* what;
    std::string sheet;
    std::vector<uint32_t> unreadable;  // where a drive reading any type meets the scratch before the type
  } discs[] = {
      // The data track's pause is of its own mode: read as audio it is noise.
      {"audio, then data after its pause",
       "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"data.iso\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
       {}},
      {"pressed: data, then audio whose pause is audio", kDataThenAudio, {}},
      {"track at once: two run-out sectors, then the pause",
       "REM MORVANE_UNREADABLE 298-299\n" + kDataThenAudio,
       {298, 299}},
      {"sectors of the other mode inside the data track", "REM MORVANE_OTHER_MODE 20-22 299\n" + kDataThenAudio, {}},
  };
  const char* behaviours[] = {"UNFILTERED_AUDIO", "UNTYPED_DATA"};
  const struct {
    uint8_t type, fields;
    size_t length;
  } reads[] = {
      {scsi::kCddaSectorType, scsi::kFieldsWholeSector, 2352},
      {scsi::kMode1SectorType, scsi::kFieldUserData, 2048},
      {scsi::kMode1SectorType, scsi::kFieldsWholeSector, 2352},
  };
  for (const auto& disc : discs) {
    WriteFileBytes(dir + "/filters.cue", disc.sheet);
    std::unique_ptr<cdrom::VirtualDrive> filtering = OpenDrive(dir + "/filters.cue");
    for (const char* behaviour : behaviours) {
      WriteFileBytes(dir + "/awkward.cue", std::string("REM MORVANE_DRIVE ") + behaviour + "\n" + disc.sheet);
      std::unique_ptr<cdrom::VirtualDrive> awkward = OpenDrive(dir + "/awkward.cue");
      for (const auto& read : reads) {
        for (bool readAhead : {false, true}) {
          SCOPED_TRACE(std::string(disc.what) + ", " + behaviour + ", type " + std::to_string(read.type) +
                       (readAhead ? ", read ahead" : ""));
          ToldLayer layer(*awkward, readAhead);
          size_t refused = 0;
          for (uint32_t lba = 0; lba < 700; ++lba) {
            const Bytes cdb = ReadCd(lba, read.type, read.fields);
            const Answer expected = Send(*filtering, cdb, read.length);
            const Answer served = Send(layer.drive, cdb, read.length);
            const bool scratch = std::count(disc.unreadable.begin(), disc.unreadable.end(), lba) > 0;
            if (!(scratch && served.sense == "03/11/00")) {
              ASSERT_EQ(expected.sense, served.sense) << "sector " << lba;
            }
            ASSERT_TRUE(expected.buffer == served.buffer) << "sector " << lba << ": the bytes differ";
            refused += expected.sense == "05/64/00";
          }
          EXPECT_LT(0u, refused);  // each disc has sectors that a typed read refuses
          const bool learns =
              std::string(behaviour) == (read.type == scsi::kCddaSectorType ? "UNFILTERED_AUDIO" : "UNTYPED_DATA");
          ASSERT_EQ(learns ? 1u : 0u, layer.told.size());
          if (learns) {
            EXPECT_EQ(read.type == scsi::kCddaSectorType
                          ? "the drive D: cannot pick out audio sectors: its audio is read as sectors of any type"
                          : "the drive D: cannot pick out data sectors: its data is read as sectors of any type",
                      layer.told[0]);
          }
        }
      }
    }
  }
}

// The disc is changed once the drive has read 100 sectors. The same disc
// put back is a reset and reading goes on; another disc, or none, fails
// that read and every one after, at once. So does another pressing, whose
// table is the same: the data sectors read before (the data track's
// sector 16, the last one read) are read again and differ.
TEST(DiscChange, ReadsOfAnotherDiscFail) {
  const std::string dir = MakeTempDir("disc_change");
  WriteFiles(dir);
  WriteFileBytes(dir + "/other.cue", "FILE \"other.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
  WriteFileBytes(dir + "/first.cue", kDataThenAudio);
  // Pressings of the same table: one with another sector 16, one whose
  // sectors from 96 on differ (the last read before the change, read ahead
  // or not), and one that differs only where nothing was read yet.
  const std::string data = ReadFileBytes(dir + "/data.iso");
  auto pressing = [&](const std::string& name, size_t from, size_t to) {
    std::string bytes = data;
    for (size_t sector = from; sector < to; ++sector) {
      bytes[sector * 2048 + 100] ^= 0x55;
    }
    WriteFileBytes(dir + "/" + name + ".iso", bytes);
    std::string sheet = kDataThenAudio;
    sheet.replace(sheet.find("data.iso"), 8, name + ".iso");
    WriteFileBytes(dir + "/" + name + ".cue", sheet);
  };
  pressing("descriptor", 16, 17);
  pressing("late", 96, 300);
  pressing("unread", 250, 300);
  const std::string otherData =
      "the disc in the drive D: was changed for one with the same table of contents but not sector ";
  std::unique_ptr<cdrom::VirtualDrive> unchanged = OpenDrive(dir + "/first.cue");
  const struct {
    const char* what;
    std::string putIn;  // the remark's disc
    bool readsOn;
  } cases[] = {
      {"the same disc put back", " \"changing.cue\"", true},
      {"another disc", " \"other.cue\"", false},
      {"the disc taken out", "", false},
      {"another pressing, its sector 16 other", " \"descriptor.cue\"", false},
      {"another pressing, its last sector read other", " \"late.cue\"", false},
      // What it cannot tell: only sectors read before are compared.
      {"another pressing, other only where nothing was read", " \"unread.cue\"", true},
  };
  for (const auto& c : cases) {
    for (bool readAhead : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (readAhead ? ", read ahead" : ""));
      WriteFileBytes(dir + "/changing.cue", "REM MORVANE_DISC_CHANGE 100" + c.putIn + "\n" + kDataThenAudio);
      std::unique_ptr<cdrom::VirtualDrive> changing = OpenDrive(dir + "/changing.cue");
      ToldLayer layer(*changing, readAhead);
      // Up to sector 250 the last pressing is the first disc.
      std::unique_ptr<cdrom::VirtualDrive> reference =
          c.putIn.find("unread") != std::string::npos ? OpenDrive(dir + "/unread.cue") : nullptr;
      ASSERT_EQ("good", Send(layer.drive, kReadToc, 804).sense);
      uint32_t firstFailed = 0;
      for (uint32_t lba = 0; lba < 300; ++lba) {
        const Bytes cdb = ReadCd(lba, scsi::kMode1SectorType, scsi::kFieldUserData);
        const Answer served = Send(layer.drive, cdb, 2048);
        if (served.sense == "good") {
          ASSERT_EQ(0u, firstFailed) << "sector " << lba << " read after sector " << firstFailed << " failed";
          ASSERT_TRUE(Send(reference ? *reference : *unchanged, cdb, 2048).buffer == served.buffer) << "sector " << lba;
        } else {
          ASSERT_EQ("06/28/00", served.sense) << "sector " << lba;
          if (firstFailed == 0) {
            firstFailed = lba;
          }
        }
      }
      if (c.readsOn) {
        EXPECT_EQ(0u, firstFailed);
        EXPECT_TRUE(layer.told.empty());
        continue;
      }
      // Read ahead, the drive has read a block past the sector the program
      // is at when the change comes.
      if (readAhead) {
        EXPECT_LE(100u, firstFailed);
        EXPECT_GT(100u + 32, firstFailed);
      } else {
        EXPECT_EQ(100u, firstFailed);
      }
      ASSERT_EQ(1u, layer.told.size());
      const std::string which(c.putIn.find("descriptor") != std::string::npos ? "16"
                              : c.putIn.find("late") != std::string::npos     ? (readAhead ? "" : "99")
                                                                              : "");
      if (c.putIn.find("descriptor") != std::string::npos || c.putIn.find("late") != std::string::npos) {
        EXPECT_EQ(0u, layer.told[0].find(otherData + which)) << layer.told[0];
        EXPECT_NE(std::string::npos, layer.told[0].find(" read before: its reads fail from here on"));
      } else {
        EXPECT_EQ("the disc in the drive D: was changed: its reads fail from here on", layer.told[0]);
      }
      // Each later read fails at once: the drive is not asked.
      EXPECT_EQ("06/28/00", Send(layer.drive, ReadCd(0, scsi::kMode1SectorType, scsi::kFieldUserData), 2048).sense);
    }
  }
}

}  // namespace

namespace {

// Passes commands on, noting the first sector and count of every READ CD.
class ReadLog : public cdrom::Drive {
 public:
  explicit ReadLog(cdrom::Drive& drive) : drive_(drive) {}
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    if (cdb[0] == scsi::kOpReadCd) {
      reads.emplace_back(scsi::GetBe32(cdb + 2), scsi::GetBe24(cdb + 6));
    }
    return drive_.Execute(cdb, cdbLength, data, dataLength);
  }
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    return drive_.ReadTocMsf(toc, length, errorCode);
  }

 private:
  cdrom::Drive& drive_;
};

Bytes ReadCdOf(uint32_t lba, uint32_t count) {
  Bytes cdb = ReadCd(lba, scsi::kMode1SectorType, scsi::kFieldUserData);
  scsi::PutBe24(cdb.data() + 6, count);
  return cdb;
}

}  // namespace

// A read that the drive calls good but that brings fewer bytes is read
// again in pieces no larger than what arrived whole, until every sector has
// come; a sector that still comes short fails the read, after the sectors
// before it, instead of reaching the caller as zeros.
TEST(ShortTransfers, ReadAgainInPiecesOrFailed) {
  const std::string dir = MakeTempDir("short_transfers");
  WriteFiles(dir);
  WriteFileBytes(dir + "/plain.cue", kDataThenAudio);
  std::unique_ptr<cdrom::VirtualDrive> plain = OpenDrive(dir + "/plain.cue");
  const Answer whole = Send(*plain, ReadCdOf(0, 10), 10 * 2048);
  ASSERT_EQ("good", whole.sense);
  const struct {
    const char* remark;
    std::string sense;
    size_t sectorsRight;  // how many sectors of the answer are the disc's
    std::vector<std::pair<uint32_t, uint32_t>> reads;
  } cases[] = {
      {"REM MORVANE_DRIVE SHORT_TRANSFER\n", "good", 10, {{0, 10}, {5, 5}, {7, 2}, {8, 1}, {9, 1}}},
      // Sector 3 always comes short: the layer gives up on it at one sector,
      // then the read as a whole is repeated as an aborted command is.
      {"REM MORVANE_SHORT 3\n", "0B/4B/00", 3, {{0, 10}, {3, 3}, {3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remark);
    WriteFileBytes(dir + "/short.cue", c.remark + kDataThenAudio);
    std::unique_ptr<cdrom::VirtualDrive> awkward = OpenDrive(dir + "/short.cue");
    ReadLog log(*awkward);
    ToldLayer layer(log, false);
    const Answer served = Send(layer.drive, ReadCdOf(0, 10), 10 * 2048);
    EXPECT_EQ(c.sense, served.sense);
    EXPECT_TRUE(std::equal(whole.buffer.begin(), whole.buffer.begin() + c.sectorsRight * 2048, served.buffer.begin()));
    ASSERT_LE(c.reads.size(), log.reads.size());
    EXPECT_EQ(c.reads, decltype(c.reads)(log.reads.begin(), log.reads.begin() + c.reads.size()));
    EXPECT_EQ(std::vector<std::string>{"the drive D: delivered fewer bytes than asked with a good status: such reads "
                                       "are read again in smaller pieces"},
              layer.told);
  }
}

// A recovered error brings good data: kept, and said once. A sector that
// the drive calls out of range though the table puts it inside the disc is
// a read error, not the disc's end; past the lead-out, or before the table
// was read, the drive's answer stands.
TEST(DriveAnswers, RecoveredKeptOutOfRangeInsideTheDiscIsAReadError) {
  const std::string dir = MakeTempDir("drive_answers");
  WriteFiles(dir);
  WriteFileBytes(dir + "/plain.cue", kDataThenAudio);
  WriteFileBytes(dir + "/odd.cue", "REM MORVANE_RECOVERED 2 4\nREM MORVANE_OUT_OF_RANGE 100\n" + kDataThenAudio);
  std::unique_ptr<cdrom::VirtualDrive> plain = OpenDrive(dir + "/plain.cue");
  std::unique_ptr<cdrom::VirtualDrive> odd = OpenDrive(dir + "/odd.cue");
  for (bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead);
    ToldLayer layer(*odd, readAhead);
    EXPECT_EQ("05/21/00", Send(layer.drive, ReadCdOf(100, 1), 2048).sense);
    ASSERT_EQ("good", Send(layer.drive, kReadToc, 804).sense);
    for (uint32_t lba = 0; lba < 8; ++lba) {
      const Answer served = Send(layer.drive, ReadCdOf(lba, 1), 2048);
      EXPECT_EQ("good", served.sense) << lba;
      EXPECT_TRUE(Send(*plain, ReadCdOf(lba, 1), 2048).buffer == served.buffer) << lba;
    }
    EXPECT_EQ("03/11/00", Send(layer.drive, ReadCdOf(100, 1), 2048).sense);
    EXPECT_EQ("05/21/00", Send(layer.drive, ReadCdOf(5000, 1), 2048).sense);
    EXPECT_EQ((std::vector<std::string>{
                  "the drive D: recovered a read with its own retries or correction: its data is kept",
                  "the drive D: calls sectors out of range that lie inside the disc: they are read errors"}),
              layer.told);
  }
}
