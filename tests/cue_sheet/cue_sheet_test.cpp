/*
 * Checks the sheet text, console output and result of WriteCueSheet against tables of contents
 * built by hand. Each test fills the one global table with FillToc, and PlanTracks turns that
 * table into the plan that is written out. FillToc has to run first, because the table otherwise
 * still holds an earlier test's tracks. Comparisons are byte for byte, so the CR LF line ends
 * count too.
 */
#include "disc/disc_toc.h"
#include "output/cue_sheet.h"
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

DiscTocImage DiscToc;

struct Track {
  uint8_t adrControl;
  int32_t lba;
};

// The table as a drive gives it: the tracks' entries from the first byte of
// the table on, in order, then the lead-out's.
void FillToc(uint8_t first, uint8_t last, std::initializer_list<Track> tracks) {
  std::memset(&DiscToc, 0, sizeof DiscToc);
  DiscToc.FirstTrack = first;
  DiscToc.LastTrack = last;
  // The entries start after the four-byte header, whose last two bytes are the first and last
  // track numbers.
  uint8_t* entry = reinterpret_cast<uint8_t*>(&DiscToc) + 4;
  uint8_t number = first;
  for (const Track& t : tracks) {
    // Going through unsigned keeps the two's complement bits of a negative address: -150 is stored
    // big-endian as FF FF FF 6A.
    uint32_t a = static_cast<uint32_t>(t.lba);
    const uint8_t bytes[8] = {0,
                              t.adrControl,
                              number++,
                              0,
                              static_cast<uint8_t>(a >> 24),
                              static_cast<uint8_t>(a >> 16),
                              static_cast<uint8_t>(a >> 8),
                              static_cast<uint8_t>(a)};
    std::memcpy(entry, bytes, 8);
    entry += 8;
  }
  // The lead-out goes under track number AA at address 0x000F0000 (983040), beyond every track
  // start used here.
  const uint8_t leadOut[8] = {0, 0x10, 0xAA, 0, 0, 0x0F, 0, 0};
  std::memcpy(entry, leadOut, 8);
}

struct Written {
  bool result;
  std::string console;
  std::string file;
};

Written Write(const std::string& dir, const std::string& prefix) {
  std::string cueName = dir + "/" + prefix + ".cue";
  testing::internal::CaptureStdout();
  bool result = WriteCueSheet(cueName.c_str(), PlanTracks(DiscToc, prefix.c_str()));
  Written w{result, testing::internal::GetCapturedStdout(), ""};
  // With no file on disk, the text stays empty, just as for an empty file; a test that must tell
  // them apart checks FileExists itself.
  if (FileExists(cueName)) {
    w.file = ReadFileBytes(cueName);
  }
  return w;
}

TEST(CueSheet, ListsEveryTrackWithItsFileModeAndStart) {
  std::string dir = MakeTempDir("cue");
  // Track 2 is copy-permitted audio (0x12): still audio. Track 4 starts
  // before 00:02:00 in a converted table, so it prints as the disc's start.
  FillToc(1, 5, {{0x14, 0}, {0x12, 300}, {0x10, 4500}, {0x10, -150}, {0x10, 999}});
  // The older file is longer than the new sheet, so any of it left after the new end would fail
  // the comparison.
  WriteFileBytes(dir + "/demo.cue",
                 "an older sheet, longer than the new one will be "
                 "....................................................................................................."
                 "..................................................................................");
  Written w = Write(dir, "demo");
  EXPECT_TRUE(w.result);
  EXPECT_BYTES_EQ("Creating cue sheet " + dir + "/demo.cue...done!\r\n", w.console);
  EXPECT_BYTES_EQ(Golden("cue_sheet/demo.cue"), w.file);
}

TEST(CueSheet, TwoDigitTrackNumbersAndTracksNotFromOne) {
  std::string dir = MakeTempDir("cue");
  FillToc(9, 11, {{0x10, 100000}, {0x14, 150000}, {0x10, 333332}});
  Written w = Write(dir, "x");
  EXPECT_TRUE(w.result);
  EXPECT_BYTES_EQ(Golden("cue_sheet/tracks9to11.cue"), w.file);
}

TEST(CueSheet, EmptyWalkWritesAnEmptyFile) {
  std::string dir = MakeTempDir("cue");
  // A last track below the first leaves no track to walk; the lead-out is then the table's only
  // entry.
  FillToc(3, 2, {});
  Written w = Write(dir, "demo");
  EXPECT_TRUE(w.result);
  EXPECT_TRUE(FileExists(dir + "/demo.cue"));
  EXPECT_EQ(w.file, "");
  EXPECT_BYTES_EQ("Creating cue sheet " + dir + "/demo.cue...done!\r\n", w.console);
}

TEST(CueSheet, ReportsAFileThatCannotBeOpened) {
  FillToc(1, 1, {{0x14, 0}});
  // The folders in between are never created, so opening the file fails.
  std::string missing = MakeTempDir("cue") + "/no/such/folder/demo.cue";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteCueSheet(missing.c_str(), PlanTracks(DiscToc, "demo")));
  EXPECT_BYTES_EQ(missing + ": No such file or directory\r\n", testing::internal::GetCapturedStderr());
  EXPECT_BYTES_EQ("Creating cue sheet " + missing + "...Could not open " + missing + " for writing\r\n",
                  testing::internal::GetCapturedStdout());
}

}  // namespace
