// The process-wide inventory, read from VIRTUAL_CDROMS once. Its own test
// program, since the first call fixes the drives for the whole process.
#include "cdrom/inventory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Checks the drive list from inside and from outside: the first test sets the variable and asks in
// this process, the second launches inventory_probe and compares its output and exit status. The
// first must set the list before its first call for the drives, since a later setting has no
// effect. The second needs a new process per case, because its two cases want different lists.
TEST(ProcessInventory, DrivesFollowVirtualCdroms) {
  const std::string list = "empty:" + BuildPath("sample/sample.cue");
  ASSERT_EQ(0, setenv("VIRTUAL_CDROMS", list.c_str(), 1));
  ASSERT_EQ(2u, cdrom::Drives().size());
  ASSERT_EQ(0, setenv("VIRTUAL_CDROMS", "", 1));
  EXPECT_EQ(2u, cdrom::Drives().size());
  // Letters run from D and the middle number of the address from 0, both in list order, so the
  // second entry is E at 0:1:0.
  cdrom::Drive* e = cdrom::DriveWithLetter('E');
  ASSERT_TRUE(e);
  EXPECT_EQ(e, cdrom::DriveAtAddress(0, 1, 0));
  EXPECT_EQ(cdrom::Drives()[0].drive.get(), cdrom::DriveWithLetter('D'));
  EXPECT_EQ(nullptr, cdrom::DriveWithLetter('F'));
  EXPECT_EQ(nullptr, cdrom::DriveWithLetter('C'));
  EXPECT_EQ(nullptr, cdrom::DriveAtAddress(0, 2, 0));
  EXPECT_EQ(nullptr, cdrom::DriveAtAddress(1, 0, 0));
  EXPECT_EQ(nullptr, cdrom::DriveAtAddress(0, 1, 1));
  uint8_t toc[804];
  uint32_t error = 0;
  EXPECT_TRUE(e->ReadTocMsf(toc, sizeof toc, &error));
  EXPECT_EQ(4, toc[3]);
}

}  // namespace

namespace {

// A broken image and a bad timing are reported once however often the
// inventory is asked for.
TEST(ProcessInventory, BrokenImageIsReportedOnceOnStandardError) {
  const std::string dir = MakeTempDir("probe");
  WriteFileBytes(dir + "/bad.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\n");
  RunSpec launch;
  launch.setEnv["VIRTUAL_CDROMS"] = dir + "/bad.cue:empty:" + BuildPath("sample/sample.cue");
  launch.setEnv["VIRTUAL_CDROM_TIMING"] = "1000;48";
  RunResult result = RunCommand(BuildPath("tests/inventory_probe"), launch);
  EXPECT_EQ(0, result.status);
  // The broken image keeps its place as D without a disc, so the entries after it keep their
  // letters and addresses.
  const std::string drives = "0:0:0 D " + dir + "/bad.cue no disc\n0:1:0 E empty no disc\n0:2:0 F " +
                             BuildPath("sample/sample.cue") + " disc\n";
  EXPECT_EQ(drives + drives, result.out);
  EXPECT_EQ(
      "VIRTUAL_CDROM_TIMING=1000;48 is not CMD_US,SPEED (for example 1000,48): virtual drives take no time\n"
      "Disc image " +
          dir + "/bad.cue, line 2: track 01 has no INDEX 01\n",
      result.err);

  launch.setEnv["VIRTUAL_CDROMS"] = "";
  launch.setEnv.erase("VIRTUAL_CDROM_TIMING");
  result = RunCommand(BuildPath("tests/inventory_probe"), launch);
  // With no drives the probe says nothing and exits with 3.
  EXPECT_EQ(3, result.status);
  EXPECT_EQ("", result.out + result.err);
}

}  // namespace
