// The Windows build against a real drive: morvane.exe with our WNASPI32.DLL
// and lame_enc.dll, under Wine, in a QEMU guest whose kernel drives the
// CD-ROM drive that Wine maps to D: (the sample disc served by tcmu-drive
// through the kernel's SCSI target). The guest runs the host's own files
// (boot_wine_guest.sh); one boot serves every case (guest_cases.sh), and
// each test reads what one case left behind. Each rip is held against the
// same rip by the Linux build from the virtual drive over the same disc.
#include "support/golden.h"
#include "support/guest_suite.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTestDir = MORVANE_WINDOWS_DRIVE_DIR;

// The READ CD commands that the drive answered, from its back end's log
// ("MS be 04 00 00 17 70 00 00 0d f8 00 00 -> good 30576").
struct LoggedRead {
  unsigned lba = 0;
  unsigned sectors = 0;
  bool good = false;
};

std::vector<LoggedRead> ReadCdsInLog(const std::string& log) {
  std::vector<LoggedRead> reads;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> word;
    for (std::string w; words >> w;) {
      word.push_back(w);
    }
    if (word.size() < 15 || word[1] != "be" || word[13] != "->") {
      continue;
    }
    auto byte = [&](size_t i) { return static_cast<unsigned>(std::stoul(word[1 + i], nullptr, 16)); };
    LoggedRead read;
    read.lba = byte(2) << 24 | byte(3) << 16 | byte(4) << 8 | byte(5);
    read.sectors = byte(6) << 16 | byte(7) << 8 | byte(8);
    read.good = word[14] == "good";
    reads.push_back(read);
  }
  return reads;
}

const std::vector<std::string> kQuickAudio = {"-audio", "-mono", "-br", "32", "-rs", "8000", "-q", "0"};
constexpr unsigned kUnreadableLba = 6000;  // inside track 3 (4858-8757)

class WindowsDriveUnderQemu : public GuestSuite {
 protected:
  static void SetUpTestSuite() {
    work_ = MakeTempDir("windows-drive");
    // The guest's other user reads the prefix and the discs from here.
    RunCommand("/bin/chmod", {{"0755", work_}, {}, {}, "", ""});
    // The sample disc, and a copy of it with one sector that no drive can
    // read.
    discDir_ = work_ + "/disc/";
    RunCommand("/bin/mkdir", {{"-p", discDir_}, {}, {}, "", ""});
    RunCommand("/bin/ln", {{"-s", BuildPath("sample/sample.bin"), discDir_ + "sample.bin"}, {}, {}, "", ""});
    const std::string sheet = ReadFileBytes(BuildPath("sample/sample.cue"));
    WriteFileBytes(discDir_ + "sample.cue", sheet);
    WriteFileBytes(discDir_ + "scratched.cue",
                   sheet + "REM MORVANE_UNREADABLE " + std::to_string(kUnreadableLba) + "\n");

    RunResult prefix = RunCommand("/bin/sh", {{kTestDir + "/make_prefix.sh", work_ + "/prefix"}, {}, {}, "", ""});
    if (prefix.status != 0) {
      Fail("the Wine prefix was not made:\n" + prefix.out + prefix.err);
      return;
    }
    if (!Boot(kTestDir + "/boot_wine_guest.sh",
              {work_ + "/guest", "-", kTestDir + "/guest_cases.sh", work_ + "/prefix", MORVANE_WINDOWS_DIR,
               std::string(MORVANE_WINDOWS_BUILD_DIR) + "/drive_answers.exe", BuildPath(""), discDir_},
              work_ + "/guest")) {
      return;
    }
    // When each case started and ended, in the guest's seconds.
    std::istringstream log(ReadFileBytes(result_ + "cases.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("@@ ", 0) == 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
    }
  }

  // The Linux build's rip of disc (a sheet of discDir_) from the virtual
  // drive, in a folder of its own (*folder).
  static RunResult LinuxRip(const std::string& disc, const std::vector<std::string>& args, std::string* folder) {
    RunSpec launch;
    launch.args = args;
    launch.setEnv = {{"VIRTUAL_CDROMS", discDir_ + disc}};
    launch.workDir = *folder = MakeTempDir("windows-drive-linux");
    return RunMorvane(launch);
  }

  // The guest's case against the Linux rip: exit status, console bytes
  // with the clock figures masked, and every file written, byte for byte.
  static void ExpectLinuxRip(const std::string& guestCase, const std::string& disc,
                             const std::vector<std::string>& args) {
    SCOPED_TRACE(guestCase);
    std::string folder;
    RunResult linuxRun = LinuxRip(disc, args, &folder);
    EXPECT_EQ(std::to_string(linuxRun.status) + "\n", Guest(guestCase + "/status"));
    EXPECT_BYTES_EQ(MaskProgress(linuxRun.out), MaskProgress(Guest(guestCase + "/out")));
    EXPECT_BYTES_EQ(linuxRun.err, Guest(guestCase + "/err"));
    std::vector<std::string> files = WrittenFiles(folder);
    EXPECT_EQ(files, WrittenFiles(result_ + guestCase));
    for (const std::string& file : files) {
      const std::string want = ReadFileBytes(folder + "/" + file);
      const std::string got = FileExists(result_ + guestCase + "/" + file) ? Guest(guestCase + "/" + file) : "";
      auto differ = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
      EXPECT_TRUE(want == got) << file << ": " << want.size() << " bytes from Linux, " << got.size()
                               << " from Windows, first difference at byte " << (differ.first - want.begin());
    }
  }

  static std::string discDir_;
};

std::string WindowsDriveUnderQemu::discDir_;

// Every command of the transcript, through the pass-through and through
// SG_IO, answered alike: data, status and sense (the refused reads among
// them), and the table of contents through IOCTL_CDROM_READ_TOC as
// through the kernel's CD-ROM ioctls.
TEST_F(WindowsDriveUnderQemu, PassThroughAnswersAsSgIoDoes) {
  EXPECT_EQ("0\n", Guest("answers-linux/status")) << Guest("answers-linux/err");
  EXPECT_NE(std::string::npos, Guest("answers-linux/out").find("READ CD 133: status 02 sense 5/64/00\n"));
  EXPECT_BYTES_EQ(Guest("answers-linux/out"), Guest("answers-windows/out"));
  EXPECT_BYTES_EQ("", Guest("answers-windows/err"));
  EXPECT_EQ("0\n", Guest("answers-windows/status"));
}

TEST_F(WindowsDriveUnderQemu, RipFromDriveLetterIsTheLinuxRip) {
  ExpectLinuxRip("rip", "sample.cue", {"kelpa"});
  EXPECT_NE(std::string::npos, Guest("rip/out").find("\r\nAll Done!\r\n"));
  std::vector<std::string> deferred = kQuickAudio;
  deferred.push_back("kelpa");
  ExpectLinuxRip("deferred", "sample.cue", deferred);
}

// The drive layer serves the pass-through as it serves every drive: the
// program's one-sector reads reach the drive as blocks read ahead, none
// longer than the port allows (Wine's says 32 KiB: 13 audio sectors).
TEST_F(WindowsDriveUnderQemu, ReadAheadServesThePassThrough) {
  std::vector<LoggedRead> reads = ReadCdsInLog(Guest("rip/drive.log"));
  unsigned sectors = 0, longest = 0;
  for (const LoggedRead& read : reads) {
    if (read.good) {
      sectors += read.sectors;
    }
    longest = std::max(longest, read.sectors);
  }
  EXPECT_LE(reads.size() * 10, sectors) << reads.size() << " READ CD commands for " << sectors << " sectors";
  EXPECT_GE(32768u / 2048, longest);
}

TEST_F(WindowsDriveUnderQemu, AlternateMethodWritesTheSameCueSheet) {
  ExpectLinuxRip("alt", "sample.cue", {"-alt", "kelpa"});
  EXPECT_BYTES_EQ(Guest("rip/kelpa.cue"), Guest("alt/kelpa.cue"));
}

// A sector that the drive cannot read, inside an audio track: the
// program's failure is the same through the pass-through as from the
// virtual drive, exit status 2, the line that names the sector and the
// track kept as NAME.part.
TEST_F(WindowsDriveUnderQemu, UnreadableSectorFailsHonestly) {
  std::vector<std::string> args = kQuickAudio;
  args.push_back("kelpa");
  ExpectLinuxRip("scratched", "scratched.cue", args);
  EXPECT_EQ("2\n", Guest("scratched/status"));
  EXPECT_BYTES_EQ("Read error in track 3 at sector " + std::to_string(kUnreadableLba) +
                      ": medium error: unrecovered read error\r\nkelpa03.mp3.part: kept, not whole\r\n",
                  Guest("scratched/err"));
}

// The drive may be read but not written: the handle opened for reading
// carries the pass-through all the same. This user's E: is a disk that
// Wine calls a CD-ROM drive; its answer to INQUIRY gives it away.
const char kNotACdDrive[] = "CD drive E: passed over: not a CD drive\n";

TEST_F(WindowsDriveUnderQemu, DriveOpenedForReadingOnly) {
  EXPECT_BYTES_EQ(Guest("answers-windows/out"), Guest("read-only/out"));
  EXPECT_BYTES_EQ(kNotACdDrive, Guest("read-only/err"));
}

TEST_F(WindowsDriveUnderQemu, UserWithoutAccessToTheDriveIsToldWhy) {
  const std::string passedOver =
      std::string("CD drive D: passed over: cannot open \\\\.\\D: (access denied)\n") + kNotACdDrive;
  EXPECT_BYTES_EQ("no drive\n", Guest("no-access/out"));
  EXPECT_BYTES_EQ(passedOver, Guest("no-access/err"));
  // The program then finds no drive, as the Linux build does with none.
  RunSpec none;
  none.args = {"kelpa"};
  none.setEnv = {{"VIRTUAL_CDROMS", ""}};
  none.workDir = MakeTempDir("windows-drive-none");
  RunResult linuxRun = RunMorvane(none);
  EXPECT_EQ(std::to_string(linuxRun.status) + "\n", Guest("no-access-rip/status"));
  EXPECT_BYTES_EQ(linuxRun.out, Guest("no-access-rip/out"));
  // Its words for what to do are Windows' own.
  EXPECT_BYTES_EQ(passedOver +
                      "No CD drive: WNASPI32.DLL found none; this project's WNASPI32.DLL serves the drive letters "
                      "that Windows calls CD-ROM drives, from an elevated prompt (Run as administrator), or disc "
                      "images (set VIRTUAL_CDROMS=C:\\path\\game.cue)\r\n",
                  Guest("no-access-rip/err"));
  EXPECT_EQ(std::vector<std::string>{}, WrittenFiles(result_ + "no-access-rip"));
}

}  // namespace
