// A disc of two sessions: the tables a drive gives of it, the gap between
// the sessions that it does not read, and the drive layer, which keeps
// every read out of that gap.
#include "cdrom/virtual_drive.h"
#include "disc_sessions.h"
#include "drive_commands.h"
#include "served_drive.h"
#include "disc_image/test_images.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>

namespace {

using cdrom::CommandResult;
using cdrom::VirtualDrive;
using test_images::kTwoSessionDataStart;
using test_images::kTwoSessionFirstLeadOut;
using test_images::kTwoSessionLeadOut;

std::unique_ptr<VirtualDrive> TwoSessionDrive(test_images::TwoSessionDisc* written = nullptr) {
  test_images::TwoSessionDisc disc = test_images::WriteTwoSessionDisc(MakeTempDir("two_sessions"));
  if (written) {
    *written = disc;
  }
  return OpenDrive(disc.cue);
}

// Session 1: tracks 1 (0) and 2 (300), lead-out 600 (00:10:00); session 2:
// track 3 at 12000 (02:42:00), lead-out 12300 (02:46:00).
const char* kFullToc =
    "00 65 01 02"
    "  01 10 00 A0 00 00 00 00 01 00 00  01 10 00 A1 00 00 00 00 02 00 00  01 10 00 A2 00 00 00 00 00 0A 00"
    "  01 10 00 01 00 00 00 00 00 02 00  01 10 00 02 00 00 00 00 00 06 00"
    "  02 14 00 A0 00 00 00 00 03 00 00  02 14 00 A1 00 00 00 00 03 00 00  02 14 00 A2 00 00 00 00 02 2E 00"
    "  02 14 00 03 00 00 00 00 02 2A 00";

TEST(TwoSessions, EachTocFormatDescribesTheSessions) {
  std::unique_ptr<VirtualDrive> drive = TwoSessionDrive();
  const std::vector<uint8_t> full = Hex(kFullToc);
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> answer;
  } cases[] = {
      // Every track, and the last session's lead-out: the gap does not show.
      {"format 0", ReadTocCdb(false, 0, 804),
       Hex("00 22 01 03  00 10 01 00 00 00 00 00  00 10 02 00 00 00 01 2C  00 14 03 00 00 00 2E E0"
           "  00 14 AA 00 00 00 30 0C")},
      {"format 1", ReadTocCdb(false, 0, 804, 1), Hex("00 0A 01 02  00 14 03 00 00 00 2E E0")},
      {"format 1 in MSF", ReadTocCdb(true, 0, 804, 1), Hex("00 0A 01 02  00 14 03 00 00 02 2A 00")},
      {"format 2", ReadTocCdb(true, 0, 804, 2), full},
      {"format 2 cut by the allocation length", ReadTocCdb(true, 0, 20, 2),
       std::vector<uint8_t>(full.begin(), full.begin() + 20)},
      {"format 2 from session 2", ReadTocCdb(true, 2, 804, 2),
       Hex("00 2E 01 02"
           "  02 14 00 A0 00 00 00 00 03 00 00  02 14 00 A1 00 00 00 00 03 00 00  02 14 00 A2 00 00 00 00 02 2E 00"
           "  02 14 00 03 00 00 00 00 02 2A 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data(820, 0xEE);
    CommandResult r = drive->Execute(c.cdb.data(), c.cdb.size(), data.data(), 804);
    ASSERT_EQ("good", Sense(r));
    EXPECT_EQ(c.answer, std::vector<uint8_t>(data.begin(), data.begin() + r.transferred));
    EXPECT_EQ(0xEE, data[r.transferred]);
  }
  std::vector<uint8_t> data(804);
  EXPECT_EQ("05/24/00", Sense(Send(*drive, ReadTocCdb(true, 3, 804, 2), &data)));
}

// Every sector of the gap fails as a medium error, whatever type was asked
// for; a READ CD that runs into it moves the sectors before it.
TEST(TwoSessions, TheGapHoldsNoReadableSector) {
  std::unique_ptr<VirtualDrive> drive = TwoSessionDrive();
  std::vector<uint8_t> data(4 * 2352);
  struct Case {
    int32_t lba;
    uint32_t count;
    uint8_t type;
    std::string sense;
    size_t transferred;
  } cases[] = {
      {kTwoSessionFirstLeadOut - 1, 1, 1, "good", 2352}, {kTwoSessionFirstLeadOut, 1, 1, "03/11/00", 0},
      {kTwoSessionFirstLeadOut, 1, 0, "03/11/00", 0},    {kTwoSessionDataStart - 150, 1, 2, "03/11/00", 0},
      {kTwoSessionDataStart - 1, 1, 2, "03/11/00", 0},   {kTwoSessionFirstLeadOut - 2, 4, 1, "03/11/00", 2 * 2352},
      {kTwoSessionDataStart, 1, 2, "good", 2048},        {kTwoSessionLeadOut, 1, 2, "05/21/00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "LBA " << c.lba << " x" << c.count << " type " << int(c.type));
    CommandResult r = Send(*drive, ReadCdCdb(c.lba, c.count, c.type, c.type == 2 ? 0x10 : 0xF8), &data);
    EXPECT_EQ(c.sense, Sense(r));
    EXPECT_EQ(c.transferred, r.transferred);
  }
}

// A drive below the layer that notes every sector a READ CD asks for.
class Watched : public cdrom::Drive {
 public:
  explicit Watched(cdrom::Drive& drive) : drive_(drive) {}
  std::function<CommandResult(const uint8_t* cdb)> refuse;  // a scripted answer, or a good status to pass on

  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      commands.emplace_back(cdb, cdb + cdbLength);
    }
    if (refuse) {
      CommandResult scripted = refuse(cdb);
      if (scripted.status != cdrom::kStatusGood) {
        return scripted;
      }
    }
    return drive_.Execute(cdb, cdbLength, data, dataLength);
  }
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    return drive_.ReadTocMsf(toc, length, errorCode);
  }
  // READ CDs that asked for any sector of [first, end); with onlySingle,
  // those of one sector.
  size_t ReadsInto(uint32_t first, uint32_t end, bool onlySingle = false) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t count = 0;
    for (const std::vector<uint8_t>& c : commands) {
      if (c[0] != 0xBE) {
        continue;
      }
      const uint32_t lba = scsi::GetBe32(&c[2]);
      const uint32_t sectors = scsi::GetBe24(&c[6]);
      count += lba < end && lba + sectors > first && (!onlySingle || sectors == 1);
    }
    return count;
  }
  std::vector<std::vector<uint8_t>> commands;

 private:
  cdrom::Drive& drive_;
  std::mutex lock_;
};

// Through the layer, with read-ahead and without: the last track of
// session 1 ends at its lead-out with 05/21/00, the data track of session 2
// reads whole, and no READ CD reaches the drive for a sector of the gap.
TEST(TwoSessions, TheLayerEndsATrackAtItsSessionsLeadOut) {
  for (bool readAhead : {true, false}) {
    SCOPED_TRACE(readAhead ? "read-ahead" : "no read-ahead");
    test_images::TwoSessionDisc disc;
    std::unique_ptr<VirtualDrive> virtualDrive = TwoSessionDrive(&disc);
    Watched watched(*virtualDrive);
    drive_layer::LayerOptions options;
    options.readAhead = readAhead;
    options.tell = [](const std::string& line) { ADD_FAILURE() << line; };
    drive_layer::ServedDrive served(watched, disc.cue, options);

    std::vector<uint8_t> toc(804);
    ASSERT_EQ("good", Sense(Send(served, ReadTocCdb(false, 0, 804), &toc)));
    std::string stop;
    const std::string track2 = ReadLikeARip(served, 300, kTwoSessionDataStart, false, &stop);
    EXPECT_EQ("05/21/00 at 600", stop);
    EXPECT_TRUE(ReadFileBytes(disc.music).substr(300 * 2352) == track2);
    const std::string track3 = ReadLikeARip(served, kTwoSessionDataStart, 999999, true, &stop);
    EXPECT_EQ("05/21/00 at 12300", stop);
    EXPECT_TRUE(ReadFileBytes(disc.data) == track3);
    EXPECT_EQ(0u, watched.ReadsInto(kTwoSessionFirstLeadOut, kTwoSessionDataStart));
    // The last block before the gap ends at the lead-out: none is refused
    // for running into the gap and read again sector by sector.
    if (readAhead) {
      EXPECT_EQ(0u, watched.ReadsInto(300, kTwoSessionFirstLeadOut, true));
    }
  }
}

// How the layer learns the gap from drives that answer the formats
// differently: the full table, only format 1, neither. A drive that knows
// no sessions is read as a disc of one, and the program then meets the
// drive's own refusal in the gap. The tables are asked for in the bytes
// MMC gives them: format 2 in MSF for 6,538 bytes (a table of 99 sessions
// with their mode-5 points), then format 1 in LBA form for its 12.
TEST(TwoSessions, TheLayerLearnsTheGapAsTheDriveDescribesIt) {
  const std::string program = "43 00 00 00 00 00 00 03 24 00";
  const std::string fullToc = "43 02 02 00 00 00 00 19 8A 00";
  const std::string sessionInfo = "43 00 01 00 00 00 00 00 0C 00";
  struct Case {
    const char* name;
    bool refuseFullToc, refuseSessionInfo;
    std::string stop;
    std::vector<std::string> readTocs;  // every READ TOC that reached the drive
  } cases[] = {
      {"full table", false, false, "05/21/00 at 600", {program, fullToc}},
      {"format 1 only", true, false, "05/21/00 at 600", {program, fullToc, sessionInfo}},
      {"neither", true, true, "03/11/00 at 600", {program, fullToc, sessionInfo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VirtualDrive> virtualDrive = TwoSessionDrive();
    Watched watched(*virtualDrive);
    watched.refuse = [&c](const uint8_t* cdb) {
      const uint8_t format = cdb[0] == 0x43 ? cdb[2] & 0x0F : 0;
      if ((format == 2 && c.refuseFullToc) || (format == 1 && c.refuseSessionInfo)) {
        return cdrom::CheckCondition(0x05, 0x24, 0x00);
      }
      return CommandResult{};
    };
    drive_layer::LayerOptions options;
    options.readAhead = false;
    options.tell = [](const std::string&) {};
    options.pacing.sleep = [](std::chrono::milliseconds) {};
    drive_layer::ServedDrive served(watched, "two.cue", options);
    std::vector<uint8_t> toc(804);
    ASSERT_EQ("good", Sense(Send(served, ReadTocCdb(false, 0, 804), &toc)));
    std::string stop;
    ReadLikeARip(served, 590, kTwoSessionDataStart, false, &stop);
    EXPECT_EQ(c.stop, stop);
    EXPECT_EQ("good", Sense(Send(served, ReadCdCdb(kTwoSessionDataStart, 1, 2, 0x10), &toc)));
    std::vector<std::string> readTocs;
    for (const std::vector<uint8_t>& command : watched.commands) {
      if (command[0] == 0x43) {
        readTocs.push_back(HexText(command));
      }
    }
    EXPECT_EQ(c.readTocs, readTocs);
  }
}

// Answers that describe no gap, or only part of one, leave the reads as
// they are; format 1 of a third session gives the later, shorter gap.
TEST(TwoSessions, TablesThatDescribeNoWholeGap) {
  drive_layer::DiscSessions sessions;
  const std::vector<uint8_t> full = Hex(kFullToc);
  ASSERT_TRUE(drive_layer::SessionsFromFullToc(full.data(), full.size(), &sessions));
  ASSERT_EQ(1u, sessions.gaps.size());
  EXPECT_EQ(600u, sessions.gaps[0].first);
  EXPECT_EQ(12000u, sessions.gaps[0].end);
  EXPECT_EQ(10u, drive_layer::ReadableRun(sessions, 590));
  EXPECT_EQ(0u, drive_layer::ReadableRun(sessions, 11999));
  EXPECT_EQ(UINT32_MAX, drive_layer::ReadableRun(sessions, 12000));

  // Cut before session 2's first track: its start is unknown.
  EXPECT_TRUE(drive_layer::SessionsFromFullToc(full.data(), full.size() - 11, &sessions));
  EXPECT_TRUE(sessions.gaps.empty());
  EXPECT_FALSE(drive_layer::SessionsFromFullToc(full.data(), 10, &sessions));
  const std::vector<uint8_t> oneSession = Hex("00 0A 01 01  00 10 01 00 00 00 00 00");
  EXPECT_TRUE(drive_layer::SessionsFromSessionInfo(oneSession.data(), oneSession.size(), &sessions));
  EXPECT_TRUE(sessions.gaps.empty());
  const std::vector<uint8_t> third = Hex("00 0A 01 03  00 14 05 00 00 00 4E 20");
  EXPECT_TRUE(drive_layer::SessionsFromSessionInfo(third.data(), third.size(), &sessions));
  ASSERT_EQ(1u, sessions.gaps.size());
  EXPECT_EQ(20000u - 6900u, sessions.gaps[0].first);
  EXPECT_EQ(20000u, sessions.gaps[0].end);
}

}  // namespace
