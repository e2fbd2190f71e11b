// Loading the ASPI manager, scanning for CD-ROM devices and the choice at
// the prompt, against stand-in managers.
#include "disc/aspi.h"
#include "disc/aspi_transport.h"
#include "disc/disc_toc.h"
#include "disc/drive_prompt.h"
#include "stand_in_manager.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Standard input of this process from now on: exactly these bytes.
void TypeInput(const std::string& bytes) {
  static const std::string dir = MakeLastingTempDir("aspi-input");
  std::string path = dir + "/typed";
  WriteFileBytes(path, bytes);
  ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

struct Choice {
  bool result;
  std::string out;
};

// The drive of the last choice.
AspiDrive drive;

Choice Choose() {
  drive = AspiDrive{};
  testing::internal::CaptureStdout();
  bool result = ChooseAspiDevice(&drive);
  return Choice{result, testing::internal::GetCapturedStdout()};
}

void AddCdRoms(std::initializer_list<AspiAddress> addresses) {
  for (const AspiAddress& address : addresses) {
    Manager().deviceTypes[address] = DTYPE_CDROM;
  }
}

bool Selected(const AspiAddress& address) {
  const CdDevice& device = drive.SelectedDevice;
  return device.HostAdapter == std::get<0>(address) && device.Target == std::get<1>(address) &&
         device.Lun == std::get<2>(address);
}

TEST(ManagerStatus, EachStatusByteGivesItsMessages) {
  const std::string aborting = "ASPI error - aborting\r\n";
  const std::string error = "Error initializing ASPI.\r\n";
  struct Case {
    uint32_t supportInfo;
    std::string out;
  } cases[] = {
      {0x0000E100, "Old ASPI manager." + aborting},
      {0x0000E200, "ASPI for Windows does not support real mode.\r\n" + aborting},
      {0x0000E300, "Could not find the ASPI manager.\r\n" + aborting},
      {0x00000000, error + aborting},
      {0x0000E400, error + aborting},
      {0x00000200, error + aborting},
      {0x00000400, error + aborting},
      {0x0000E000, error + aborting},
      {0x0000FF00, error + aborting},
      {0x00000001, error + aborting},  // status 0 with one host adapter: only bits 8-15 count
      {0x000001E1, ""},                // status 1, whatever bits 0-7 hold
      {0xFFFF0100, ""},                // status 1, host adapter count 0, high bits set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.supportInfo);
    InstallStandInManager();
    Manager().supportInfo = c.supportInfo;
    AddCdRoms({{0, 1, 0}});
    Choice choice = Choose();
    EXPECT_BYTES_EQ(c.out, choice.out);
    EXPECT_EQ(c.out.empty(), choice.result);
    // A manager that failed its test is never asked about devices.
    EXPECT_EQ(c.out.empty(), !Manager().queried.empty());
  }
}

TEST(ManagerStatus, MissingLibraryOrEntryPoint) {
  InstallMissingManager();
  Choice choice = Choose();
  EXPECT_FALSE(choice.result);
  EXPECT_BYTES_EQ("ASPI error - aborting\r\n", choice.out);

  for (int missing = 0; missing < 2; ++missing) {
    SCOPED_TRACE(missing);
    InstallStandInManager();
    (missing == 0 ? Manager().exportsSupportInfo : Manager().exportsSend) = false;
    AddCdRoms({{0, 0, 0}});
    choice = Choose();
    EXPECT_FALSE(choice.result);
    EXPECT_BYTES_EQ("Could not initialize ASPI layer.  Check your ASPI settings.\r\nASPI error - aborting\r\n",
                    choice.out);
    EXPECT_TRUE(Manager().queried.empty());
  }
}

// When no event can be made, the start-up test says so, and a request is not sent without its event.
TEST(ManagerStatus, NoEventObject) {
  InstallStandInManager();
  AddCdRoms({{0, 0, 0}});
  int out[2];
  ASSERT_EQ(0, pipe(out));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    RefuseNewEvents(TRUE);
    bool chosen = ChooseAspiDevice(&drive);
    drive.SelectedDevice = CdDevice{0, 0, 0};
    unsigned char sector[2352];
    RequestOutcome readOutcome, tocOutcome;
    bool read = drive.ReadSector(16, SectorForm::UserData, sector, &readOutcome);
    DiscTocImage toc;
    bool tocRead = ReadTocAspi(drive, &toc, &tocOutcome);
    std::fflush(stdout);
    bool nothingSent = Manager().requestsAsSent.empty() && !readOutcome.sent && !tocOutcome.sent;
    _exit(!chosen && !read && !tocRead && nothingSent ? 0 : 1);
  }
  close(out[1]);
  std::string printed;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_BYTES_EQ("Could not create the event object.\r\nASPI error - aborting\r\n", printed);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(Scan, NoCdRomDevice) {
  InstallStandInManager();
  Manager().deviceTypes[{0, 0, 0}] = 0;  // a disk
  Manager().deviceTypes[{2, 3, 0}] = 1;  // a tape
  Choice choice = Choose();
  EXPECT_FALSE(choice.result);
  EXPECT_BYTES_EQ("Could not locate any CD-ROM drives.  Perhaps ASPI is not installed correctly.\r\n", choice.out);
  EXPECT_EQ(512u, Manager().queried.size());
}

TEST(Scan, QueryBlockAsSent) {
  InstallStandInManager();
  AddCdRoms({{0, 0, 0}});
  Choose();
  ASSERT_EQ(512u, Manager().queriesAsSent.size());
  const SRB_GDEVBlock& query = Manager().queriesAsSent[8 * 8 * 5 + 8 * 6 + 7];
  const uint8_t expected[12] = {1, 0, 5, 0, 0, 0, 0, 0, 6, 7, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, &query, sizeof expected));
}

// The first five in scan order; the sixth and later are never asked for.
TEST(Scan, SevenDevicesGiveTheFirstFive) {
  InstallStandInManager();
  AddCdRoms({{7, 7, 7}, {0, 0, 3}, {3, 1, 0}, {0, 5, 0}, {1, 2, 0}, {3, 0, 7}, {0, 0, 0}});
  TypeInput("5\n");
  Choice choice = Choose();
  EXPECT_TRUE(choice.result);
  EXPECT_BYTES_EQ(
      "1 : Host Adaptor-0, Target-0, Lun-0\r\n"
      "2 : Host Adaptor-0, Target-0, Lun-3\r\n"
      "3 : Host Adaptor-0, Target-5, Lun-0\r\n"
      "4 : Host Adaptor-1, Target-2, Lun-0\r\n"
      "5 : Host Adaptor-3, Target-0, Lun-7\r\n"
      "\r\nPlease choose which CDROM to use.\r\n",
      choice.out);
  EXPECT_TRUE(Selected({3, 0, 7}));
  ASSERT_FALSE(Manager().queried.empty());
  EXPECT_EQ(AspiAddress(3, 0, 7), Manager().queried.back());
  EXPECT_EQ(3u * 64 + 7 + 1, Manager().queried.size());
}

// The adapter count of the support word does not limit the scan, and one
// device is taken without a prompt or any read of standard input.
TEST(Scan, OneDeviceOnHostAdapterSix) {
  for (uint32_t supportInfo : {0x0100u, 0x0101u, 0x0106u}) {
    SCOPED_TRACE(supportInfo);
    InstallStandInManager();
    Manager().supportInfo = supportInfo;
    AddCdRoms({{6, 2, 1}});
    TypeInput("2\n");
    Choice choice = Choose();
    EXPECT_TRUE(choice.result);
    EXPECT_BYTES_EQ("", choice.out);
    EXPECT_TRUE(Selected({6, 2, 1}));
    EXPECT_EQ('2', std::getchar());
  }
}

// Only an answer of SS_COMP with type 5 counts: a query left pending past
// its bound (aborted, and said), a failed one that still filled in a type,
// and other device types are passed over.
TEST(Scan, AnswersPassedOver) {
  InstallStandInManager();
  SetRequestBounds(std::chrono::milliseconds(0), std::chrono::milliseconds(50));
  Manager().pendingQueries.insert({0, 1, 0});
  Manager().deviceTypes[{0, 2, 0}] = 0;
  Manager().deviceTypes[{0, 3, 0}] = 4;  // a write-once device
  AddCdRoms({{5, 0, 0}});
  testing::internal::CaptureStderr();
  Choice choice = Choose();
  EXPECT_BYTES_EQ(
      "Host Adaptor-0, Target-1, Lun-0: the ASPI manager did not answer the device query in 0.05 s; left out\r\n",
      testing::internal::GetCapturedStderr());
  SetRequestBounds(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  EXPECT_TRUE(choice.result);
  EXPECT_BYTES_EQ("", choice.out);
  EXPECT_TRUE(Selected({5, 0, 0}));
  EXPECT_EQ(512u, Manager().queried.size());
  EXPECT_EQ(1u, Manager().aborted.size());
}

// A query answered later, within its bound, counts as answered then.
TEST(Scan, QueryAnsweredLaterCounts) {
  InstallStandInManager();
  Manager().pendingQueries.insert({1, 2, 3});
  std::thread answer;
  Manager().onPendingQuery = [&](SRB_GDEVBlock* query) {
    answer = std::thread([query] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      __atomic_store_n(&query->SRB_Status, SS_COMP, __ATOMIC_RELEASE);
    });
  };
  Choice choice = Choose();
  answer.join();
  EXPECT_TRUE(choice.result);
  EXPECT_TRUE(Selected({1, 2, 3}));
  EXPECT_TRUE(Manager().aborted.empty());
}

// The one prompt of both drive choices: only the first character typed
// counts, and one that picks no listed drive picks the first, which a line
// on standard error names.
TEST(Prompt, TypedCharacterChoosesTheDrive) {
  const std::string first = ": drive 1, D:\\, is used\r\n";
  struct Case {
    unsigned count;
    std::string typed;
    unsigned chosen;
    int nextUnread;
    std::string said;  // on standard error
  } cases[] = {
      {3, "3\n", 3, '\n', ""},
      {3, "0\n", 1, '\n', "'0' picks none of the 3 drives" + first},
      {3, "4\n", 1, '\n', "'4' picks none of the 3 drives" + first},
      {3, "c\n", 1, '\n', "'c' picks none of the 3 drives" + first},
      {3, "\x01", 1, EOF, "Character 0x01 picks none of the 3 drives" + first},
      {3, "\n", 1, EOF, "No drive was typed" + first},
      {3, "", 1, EOF, "No drive was typed" + first},
      {3, "23\n", 2, '3', ""},
      {3, "2", 2, EOF, ""},
      {2, "2\n", 2, '\n', ""},
      // Past nine drives the characters after '9' go on counting.
      {12, ":", 10, EOF, ""},
      {12, "<", 12, EOF, ""},
      {12, "=", 1, EOF, "'=' picks none of the 12 drives" + first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " drives, typed " + Visible(c.typed));
    TypeInput(c.typed);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    unsigned chosen = PromptForDrive(c.count, "D:\\");
    EXPECT_BYTES_EQ(c.said, testing::internal::GetCapturedStderr());
    EXPECT_BYTES_EQ("\r\nPlease choose which CDROM to use.\r\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(c.chosen, chosen);
    EXPECT_EQ(c.nextUnread, std::getchar());
  }
}

// The list goes before the prompt, in table order; the choice is an entry.
TEST(Prompt, ListsTheDevicesAndTakesTheChosenOne) {
  struct Case {
    std::string typed;
    AspiAddress chosen;
    std::string said;
  } cases[] = {
      {"3\n", {2, 0, 0}, ""},
      {"x", {0, 4, 0}, "'x' picks none of the 3 drives: drive 1, Host Adaptor-0, Target-4, Lun-0, is used\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.typed));
    InstallStandInManager();
    AddCdRoms({{0, 4, 0}, {1, 1, 1}, {2, 0, 0}});
    TypeInput(c.typed);
    testing::internal::CaptureStderr();
    Choice choice = Choose();
    EXPECT_BYTES_EQ(c.said, testing::internal::GetCapturedStderr());
    EXPECT_TRUE(choice.result);
    EXPECT_BYTES_EQ(
        "1 : Host Adaptor-0, Target-4, Lun-0\r\n"
        "2 : Host Adaptor-1, Target-1, Lun-1\r\n"
        "3 : Host Adaptor-2, Target-0, Lun-0\r\n"
        "\r\nPlease choose which CDROM to use.\r\n",
        choice.out);
    EXPECT_TRUE(Selected(c.chosen));
  }
}

}  // namespace
