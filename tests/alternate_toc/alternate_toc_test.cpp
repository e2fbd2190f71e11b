// The drive-letter choice and the device-control table of contents, over
// stand-in drive letters; typed input comes from a file put in for stdin.
#include "app/options.h"
#include "app/run_sequence.h"
#include "disc/alternate_toc.h"
#include "disc/disc_toc.h"
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/stand_in_modules.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Mask and DriveType are plain functions and can carry no state, so their answers are kept here,
// where Choose sets them before each call.
DWORD mask = 0;
uint32_t cdLetters = 0;  // bit i: letter A + i is a CD-ROM drive
// The letters DriveType was asked about, in order, since Choose last cleared it.
std::vector<char> probed;

DWORD Mask() { return mask; }
unsigned DriveType(const char* root) {
  probed.push_back(root[0]);
  EXPECT_EQ(std::string(root + 1), ":\\");
  // Bit 0 is A, so D is bit 3. A letter outside cdLetters answers as a fixed disk, not as a
  // missing drive.
  return (cdLetters & (1u << (root[0] - 'A'))) != 0 ? DRIVE_CDROM : DRIVE_FIXED;
}

// Replaces stdin for the whole test process, so each choice has to put in its own input. The
// ASSERT leaves only this helper when it fails; the caller goes on.
void TypeInput(const std::string& typed) {
  std::string path = MakeTempDir("stdin") + "/typed";
  WriteFileBytes(path, typed);
  ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

struct Chosen {
  bool result;
  char letter;
  std::string console;
};

Chosen Choose(DWORD driveMask, uint32_t cds, const std::string& typed) {
  static const StandInDrives drives{Mask, DriveType, nullptr};
  SetStandInDrives(&drives);
  mask = driveMask;
  cdLetters = cds;
  probed.clear();
  // Starts as 0, which is no drive letter, so a choice that sets nothing shows in the result.
  char selectedDrive = 0;
  TypeInput(typed);
  testing::internal::CaptureStdout();
  bool result = ChooseCdDrive(&selectedDrive);
  Chosen chosen{result, selectedDrive, testing::internal::GetCapturedStdout()};
  SetStandInDrives(nullptr);
  return chosen;
}

// Turns capital letters into a drive mask: "CDF" sets bits 2, 3 and 5, which is 0x2C.
uint32_t Letters(const char* letters) {
  uint32_t bits = 0;
  for (const char* p = letters; *p != '\0'; ++p) {
    bits |= 1u << (*p - 'A');
  }
  return bits;
}

TEST(ChooseCdDrive, ListsTheDrivesAndTakesTheTypedChoice) {
  // C is in the mask but is a fixed disk, so it takes no number: D is 1 and F is 2.
  const std::string list = "1 : D:\\\r\n2 : F:\\\r\n\r\nPlease choose which CDROM to use.\r\n";
  struct Case {
    std::string typed;
    char letter;
  };
  // What a typed character picks is the prompt's business; here, only that
  // the pick is the letter listed under that number.
  const Case cases[] = {{"2\n", 'F'}, {"1\n", 'D'}, {"x\n", 'D'}};
  for (const Case& c : cases) {
    SCOPED_TRACE("typed [" + c.typed + "]");
    Chosen chosen = Choose(Letters("CDF"), Letters("DF"), c.typed);
    EXPECT_TRUE(chosen.result);
    EXPECT_EQ(chosen.letter, c.letter);
    EXPECT_BYTES_EQ(list, chosen.console);
  }
}

TEST(ChooseCdDrive, TakesASingleDriveWithoutAsking) {
  // The typed 2 is bait: if the prompt read it, the getchar below would no longer find it.
  Chosen chosen = Choose(Letters("CE"), Letters("E"), "2rest");
  EXPECT_TRUE(chosen.result);
  EXPECT_EQ(chosen.letter, 'E');
  EXPECT_EQ(chosen.console, "");
  EXPECT_EQ(std::getchar(), '2');  // nothing was read
}

TEST(ChooseCdDrive, ProbesOnlyLettersCToZThatAreInTheMask) {
  // A and B would be CD-ROM drives, but are never asked; E is not in the mask.
  Chosen chosen = Choose(Letters("ABCDFZ") | (1u << 26) | (1u << 31), Letters("ABEZ"), "");
  EXPECT_TRUE(chosen.result);
  EXPECT_EQ(chosen.letter, 'Z');
  // Bits 26 and 31 lie past Z; probing bit 26 would have added '[' to this list.
  EXPECT_EQ(std::string(probed.begin(), probed.end()), "CDFZ");
}

// The choice is one character, counted on from '0' in ASCII order: ':' follows '9' and stands for
// 10, ';' for 11 and '<' for 12. With D as drive 1, the tenth is M.
TEST(ChooseCdDrive, TenthAndEleventhDrivesAreChosenByTheCharactersAfterNine) {
  const uint32_t twelve = Letters("DEFGHIJKLMNO");
  EXPECT_EQ(Choose(twelve, twelve, ":").letter, 'M');
  EXPECT_EQ(Choose(twelve, twelve, ";").letter, 'N');
  EXPECT_EQ(Choose(twelve, twelve, "<").letter, 'O');
  EXPECT_EQ(Choose(twelve, twelve, "=").letter, 'D');  // a thirteenth is beyond the count
  Chosen chosen = Choose(twelve, twelve, "9");
  EXPECT_EQ(chosen.letter, 'L');
  EXPECT_NE(chosen.console.find("10 : M:\\\r\n11 : N:\\\r\n12 : O:\\\r\n"), std::string::npos);
}

// An empty mask and a mask without a CD-ROM drive fail with different messages.
TEST(ChooseCdDrive, ReportsNoDrives) {
  Chosen none = Choose(0, 0, "");
  EXPECT_FALSE(none.result);
  EXPECT_BYTES_EQ("Could not locate logical drives...aborting\r\n", none.console);
  Chosen noCd = Choose(Letters("CDE"), 0, "");
  EXPECT_FALSE(noCd.result);
  EXPECT_BYTES_EQ("Could not locate any CD-ROM drives.\r\n", noCd.console);
}

// A table the stand-in device gives: tracks 1 to 5 and a lead-out, with
// starts that make every case of the conversion.
BOOL GoodToc(char letter, BYTE* toc, DWORD length) {
  EXPECT_EQ(letter, 'D');
  // 804 bytes are a 4-byte header and 100 entries of 8 bytes.
  EXPECT_EQ(length, 804u);
  std::memset(toc, 0, length);
  // The header's first two bytes, 0x0032, are the length of what follows them: 2 bytes for the
  // first and last track and six entries of 8, 50 in all. In each entry byte 1 is the control,
  // byte 2 the track number, and the last three bytes are minute, second and frame.
  const BYTE answer[] = {
      0x00, 0x32, 1,    5, 0,    0x14, 1,    0,    0x00, 0x00, 0x02, 0x00,  // 00:02:00
      0,    0x10, 2,    0, 0x00, 0x00, 0x06, 0x0A,                          // 00:06:10
      0,    0x10, 3,    0, 0x00, 0x01, 0x00, 0x00,                          // 01:00:00
      0,    0x10, 4,    0, 0x07, 0x00, 0x02, 0x00,                          // byte 0 is not part of the time
      0,    0x10, 5,    0, 0x00, 0x00, 0x00, 0x00,                          // 00:00:00
      0,    0x10, 0xAA, 0, 0x00, 0x02, 0x03, 0x04,
  };
  std::memcpy(toc, answer, sizeof answer);
  return TRUE;
}
// Tracks 4 to 5 of a disc that starts at track 4, listed from the first entry.
BOOL FromTrackFourToc(char, BYTE* toc, DWORD length) {
  std::memset(toc, 0, length);
  // Length 0x001A is 26: the two track numbers and three entries of 8 bytes. Track 4 sits in entry
  // 0, so a track's number is not its place in the table.
  const BYTE answer[] = {
      0x00, 0x1A, 4,    5, 0,    0x14, 4,    0,    0x00, 0x00, 0x02, 0x00,  // 00:02:00
      0,    0x10, 5,    0, 0x00, 0x01, 0x02, 0x03,                          // 01:02:03
      0,    0x10, 0xAA, 0, 0x00, 0x10, 0x00, 0x00,                          // 16:00:00
  };
  std::memcpy(toc, answer, sizeof answer);
  return TRUE;
}
BOOL FailingToc(char, BYTE*, DWORD) { return FALSE; }
// Fills in just the first and last track numbers, which is enough for the table to be refused.
BOOL TrackZeroToc(char, BYTE* toc, DWORD) {
  toc[2] = 0;
  toc[3] = 2;
  return TRUE;
}
// First track 3, last track 2: a range that holds no track.
BOOL BackwardsToc(char, BYTE* toc, DWORD) {
  toc[2] = 3;
  toc[3] = 2;
  return TRUE;
}

// The table the alternate reader fills, as main holds it.
DiscTocImage DiscToc;

struct Read {
  bool result;
  std::string console;
  std::string err;
};

// Reads the table of drive D through the given device function and returns the result with both
// output streams. A null readToc stands for a device that cannot be opened.
Read ReadWith(BOOL (*readToc)(char, BYTE*, DWORD)) {
  // Not const, unlike the one in Choose, because each call puts its own readToc in.
  static StandInDrives drives{Mask, DriveType, nullptr};
  drives.readToc = readToc;
  SetStandInDrives(&drives);
  // Clears what the last test left, so that every byte checked afterwards comes from this read.
  std::memset(&DiscToc, 0, sizeof DiscToc);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool result = ReadTocDeviceIo('D', &DiscToc);
  Read read{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  EXPECT_EQ(OpenDeviceHandleCount(), 0u);  // closed on every way out
  SetStandInDrives(nullptr);
  return read;
}

// Every start is converted, then the table is checked as an ASPI one is:
// this one's track 4 starts before track 3.
TEST(ReadTocDeviceIo, ConvertsEveryTrackStartToAnLba) {
  // The read is refused, but the converted table stays in DiscToc, which lets the checks below
  // look at each start.
  Read read = ReadWith(GoodToc);
  EXPECT_FALSE(read.result);
  EXPECT_EQ(read.console,
            "Invalid table of contents: track 4 starts at sector 0, not after track 3 at sector 4350\r\n");
  // Big-endian LBAs, (minutes x 60 + seconds) x 75 + frames - 150: 00:06:10 is 460 - 150 = 310, or
  // 0x136, and 01:00:00 is 4500 - 150 = 4350, or 0x10FE. 00:00:00 gives -150, whose low byte is
  // 0x6A.
  const uint8_t expected[5][4] = {
      {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x01, 0x36}, {0x00, 0x00, 0x10, 0xFE},
      {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x6A},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(0, std::memcmp(DiscToc.TrackData[i].Address, expected[i], 4)) << "entry " << i;
  }
  EXPECT_EQ(EntryLba(DiscToc, 4), -150);
  // The lead-out too, where the last track ends: 02:03:04.
  EXPECT_EQ(EntryLba(DiscToc, 5), 2 * 4500 + 3 * 75 + 4 - 150);
  // The last track ends where the lead-out in entry 5 starts, at LBA 9079.
  EXPECT_EQ(TrackExtent(DiscToc, 4).end, 2 * 4500 + 3 * 75 + 4 - 150);
}

TEST(ReadTocDeviceIo, ConvertsTheEntriesWhereTheDeviceListsThem) {
  // Only entries 0 to 2 are in use here. An unused entry of zeros would become -150 if it were
  // converted, so zeros in entry 3 show that the conversion stopped at the lead-out.
  Read read = ReadWith(FromTrackFourToc);
  EXPECT_TRUE(read.result);
  EXPECT_EQ(EntryLba(DiscToc, TrackEntryIndex(DiscToc, 4)), 0);
  // 01:02:03 is 4653 frames, less 150: LBA 4503.
  EXPECT_EQ(EntryLba(DiscToc, TrackEntryIndex(DiscToc, 5)), 4500 + 2 * 75 + 3 - 150);
  EXPECT_EQ(TrackExtent(DiscToc, TrackEntryIndex(DiscToc, 5)).end, 16 * 4500 - 150);
  // Nothing past the lead-out is touched.
  EXPECT_EQ(0, std::memcmp(DiscToc.TrackData[3].Address, "\0\0\0\0", 4));
}

TEST(ReadTocDeviceIo, ReportsTheDeviceThatFailed) {
  // The first failure is in opening the device, the next in asking it for the table; each has its
  // own line on stdout and its own reason on stderr.
  Read notOpened = ReadWith(nullptr);
  EXPECT_FALSE(notOpened.result);
  EXPECT_BYTES_EQ("Error while trying to open device \\\\.\\D:\r\n", notOpened.console);
  EXPECT_BYTES_EQ("Drive D: no such drive\r\n", notOpened.err);

  // A stand-in device that refuses answers as a drive without a disc.
  Read refused = ReadWith(FailingToc);
  EXPECT_FALSE(refused.result);
  EXPECT_BYTES_EQ("Could not read TOC from device \\\\.\\D:\r\n", refused.console);
  EXPECT_BYTES_EQ("Drive D: no disc in the drive\r\n", refused.err);

  // Here the device answers, and the table is refused for its track range, with the numbers
  // printed as the header gave them.
  Read bad = ReadWith(TrackZeroToc);
  EXPECT_FALSE(bad.result);
  EXPECT_BYTES_EQ("Invalid table of contents: tracks 0 to 2\r\n", bad.console);

  // No track at all is no disc's table either, not an empty success.
  Read backwards = ReadWith(BackwardsToc);
  EXPECT_FALSE(backwards.result);
  EXPECT_BYTES_EQ("Invalid table of contents: tracks 3 to 2\r\n", backwards.console);
}

// In the form GetVersion uses: the low byte is major version 4, the next is minor version 10, and
// the set top bit marks the Windows 95 family.
DWORD Windows98() { return 0xC0000A04u; }

TEST(AlternateMethod, IsRefusedOnTheWindows95Family) {
  RunOptions options;
  options.UseAlternateMethod = true;
  SetStandInVersion(Windows98);
  testing::internal::CaptureStdout();
  ChosenDrive drive;
  EXPECT_FALSE(ChooseWayToDrive(options, &drive));
  EXPECT_BYTES_EQ(
      "You cannot dump the cue sheet using the alternate method if you are running\r\n"
      "Windows 95,98, or ME.  It is only supported under NT,2000, and XP.\r\n",
      testing::internal::GetCapturedStdout());
  // Takes the version away again, or later tests in this process would still be on Windows 98.
  SetStandInVersion(nullptr);
}

TEST(AlternateMethod, WithoutACdRomDriveTheRunEnds) {
  RunSpec launch;
  launch.args = {"-alt", "kelpa"};
  // Set but empty means a list with no drives, while unset would mean the machine's own drives and
  // make the result depend on where the test runs.
  launch.setEnv["VIRTUAL_CDROMS"] = "";
  launch.workDir = MakeTempDir("alt");
  RunResult r = RunMorvane(launch);
  EXPECT_EQ(r.status, 1);
  EXPECT_BYTES_EQ(
      "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"
      "Could not locate any CD-ROM drives.\r\n"
      "Could not initialize DEVICEIO system.  You'll have to try ASPI instead...\r\n",
      r.out);
  EXPECT_BYTES_EQ(
      "No CD drive: VIRTUAL_CDROMS=\"\" lists no disc image; list them "
      "(VIRTUAL_CDROMS=/path/game.cue:/path/other.iso) or unset it to use the machine's drives\r\n",
      r.err);
}

// Runs the program in dir with drives as its VIRTUAL_CDROMS list, entries separated by colons.
RunResult RunOnDrives(const std::vector<std::string>& args, const std::string& drives, const std::string& dir) {
  RunSpec launch;
  launch.args = args;
  launch.setEnv["VIRTUAL_CDROMS"] = drives;
  launch.workDir = dir;
  return RunMorvane(launch);
}

// The two ways to the table of contents must agree on the same disc.
TEST(AlternateMethod, WritesTheSameCueSheetAsTheAspiWay) {
  const std::string sample = BuildPath("sample/sample.cue");
  std::string altDir = MakeTempDir("alt");
  RunResult alt = RunOnDrives({"-alt", "kelpa"}, sample, altDir);
  EXPECT_EQ(alt.status, 0);
  EXPECT_BYTES_EQ(
      "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"
      "Creating cue sheet kelpa.cue...done!\r\n"
      "\r\nAll Done!\r\n",
      alt.out);
  EXPECT_EQ(alt.err, "");
  // The sheet is the one file left behind: the alternate way copies no track.
  EXPECT_EQ(NamesIn(altDir), std::vector<std::string>{"kelpa.cue"});  // no track file

  // A directory of its own, since both runs write a file named kelpa.cue.
  std::string aspiDir = MakeTempDir("aspi");
  RunResult aspi = RunOnDrives({"-cue", "kelpa"}, sample, aspiDir);
  EXPECT_EQ(aspi.status, 0) << aspi.out;
  EXPECT_BYTES_EQ(ReadFileBytes(aspiDir + "/kelpa.cue"), ReadFileBytes(altDir + "/kelpa.cue"));
  // Comparing the two sheets with each other would pass if both were wrong in the same way; the
  // golden file rules that out.
  EXPECT_BYTES_EQ(Golden("aspi/kelpa.cue"), ReadFileBytes(altDir + "/kelpa.cue"));
}

TEST(AlternateMethod, ADriveWithoutADiscEndsTheRun) {
  std::string dir = MakeTempDir("alt");
  // The entry "empty" is a drive with no disc in it. Being the only drive, it is taken as D
  // without a prompt, so no input is needed.
  RunResult r = RunOnDrives({"-alt", "kelpa"}, "empty", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_BYTES_EQ("Drive D: no disc in the drive\r\n", r.err);
  EXPECT_BYTES_EQ(
      "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"
      "Could not read TOC from device \\\\.\\D:\r\n"
      "Could not read TOC...aborting\r\n",
      r.out);
  // The run stops before the cue sheet is begun, so not even a partial file remains.
  EXPECT_TRUE(NamesIn(dir).empty());
}

TEST(AlternateMethod, TheTypedChoicePicksTheDrive) {
  std::string dir = MakeTempDir("alt");
  RunSpec launch;
  launch.args = {"-alt", "kelpa"};
  // Letters follow the order of the list: the empty drive is D and the sample disc is E.
  launch.setEnv["VIRTUAL_CDROMS"] = "empty:" + BuildPath("sample/sample.cue");
  launch.workDir = dir;
  // Picks E. Had D been used, the run would have ended with status 1 for want of a disc, so the
  // success below proves the choice was followed.
  launch.input = "2\n";
  RunResult r = RunMorvane(launch);
  EXPECT_EQ(r.status, 0);
  EXPECT_BYTES_EQ(
      "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"
      "1 : D:\\\r\n2 : E:\\\r\n\r\nPlease choose which CDROM to use.\r\n"
      "Creating cue sheet kelpa.cue...done!\r\n"
      "\r\nAll Done!\r\n",
      r.out);
}

}  // namespace
