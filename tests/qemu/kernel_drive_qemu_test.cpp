// The program against a drive of the Linux kernel that holds audio: the
// sample disc served by tcmu-drive through the kernel's SCSI target
// (target_core_user, tcm_loop) in a QEMU guest, attached by the kernel as
// /dev/sr1 and read through SG_IO by a user in the cdrom group. Each rip is
// held against the same rip from the virtual drive on the host, and the
// faults that the back end injects below the kernel against what a good
// driver makes of them. The guest is booted once for the whole suite
// (kernel_drive_cases.sh says what runs in it).
#include "disc_image/test_images.h"
#include "support/golden.h"
#include "support/guest_suite.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kQemuDir = MORVANE_QEMU_DIR;
const std::string kPrompt = "Please choose which CDROM to use.\r\n";
const std::vector<std::string> kQuickAudio = {"-audio", "-mono", "-br", "32", "-rs", "8000", "-q", "0"};
constexpr unsigned kUnreadableLba = 6000;  // inside track 3 (4858-8757)
constexpr unsigned kConcealedLba = 1000;   // inside track 2 (283-4857)
constexpr unsigned kChangeAfter = 6000;    // sectors read, then the disc is the data track's image alone

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// What the program printed once a drive was chosen: the list before the
// prompt names the drives' addresses, which differ between a guest's
// kernel and the host's virtual drives.
std::string AfterPrompt(const std::string& console) {
  size_t at = console.find(kPrompt);
  return at == std::string::npos ? console : console.substr(at + kPrompt.size());
}

// One line of a back end's log: "MS CDB... -> good BYTES" or
// "MS CDB... -> K/AA/QQ BYTES", or "MS faults start".
struct LoggedCommand {
  long ms = 0;
  std::vector<unsigned> cdb;
  std::string answer;  // "good" or the sense, as "3/11/00"
  size_t bytes = 0;    // moved
  std::string note;    // what follows, as "read speed 706 kB/s"
};

struct DriveLog {
  std::vector<LoggedCommand> commands;
  long faultsStart = -1;
};

DriveLog ReadDriveLog(const std::string& text) {
  DriveLog log;
  for (const std::string& line : Lines(text)) {
    std::istringstream words(line);
    long ms;
    if (!(words >> ms)) {
      continue;
    }
    std::string word;
    words >> word;
    if (word == "faults") {
      log.faultsStart = ms;
      continue;
    }
    if (word == "stopped") {
      continue;
    }
    LoggedCommand command;
    command.ms = ms;
    for (; word != "->" && !word.empty(); word.clear(), words >> word) {
      command.cdb.push_back(std::stoul(word, nullptr, 16));
    }
    words >> command.answer >> command.bytes;
    std::getline(words >> std::ws, command.note);
    if (!command.cdb.empty()) {
      log.commands.push_back(command);
    }
  }
  return log;
}

bool IsReadCd(const LoggedCommand& command) { return command.cdb.size() == 12 && command.cdb[0] == 0xBE; }
unsigned Lba(const LoggedCommand& command) {
  return command.cdb[2] << 24 | command.cdb[3] << 16 | command.cdb[4] << 8 | command.cdb[5];
}
unsigned SectorCount(const LoggedCommand& command) {
  return command.cdb[6] << 16 | command.cdb[7] << 8 | command.cdb[8];
}

std::vector<LoggedCommand> Answered(const DriveLog& log, const std::string& answer) {
  std::vector<LoggedCommand> found;
  for (const LoggedCommand& command : log.commands) {
    if (command.answer == answer) {
      found.push_back(command);
    }
  }
  return found;
}

// What the console shows of track's progress: up to the end of its line,
// or to the next track's, which a line left open runs into.
std::string ProgressLine(const std::string& console, unsigned track) {
  const std::string start = "track #" + std::to_string(track) + " - ";
  size_t at = console.find(start);
  if (at == std::string::npos) {
    return "";
  }
  size_t end = std::min(console.find("\r\n", at), console.find("Dumping ", at));
  return console.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class KernelDriveUnderQemu : public GuestSuite {
 protected:
  static void SetUpTestSuite() {
    work_ = MakeTempDir("kernel_drive");
    // A copy of the sample disc with one sector that no drive can read.
    const std::string discDir = work_ + "/disc/";
    RunCommand("/bin/mkdir", {{"-p", discDir}, {}, {}, "", ""});
    RunCommand("/bin/ln", {{"-s", BuildPath("sample/sample.bin"), discDir + "sample.bin"}, {}, {}, "", ""});
    WriteFileBytes(discDir + "scratched.cue", ReadFileBytes(BuildPath("sample/sample.cue")) +
                                                  "REM MORVANE_UNREADABLE " + std::to_string(kUnreadableLba) + "\n");
    // A copy with a sector whose first read the drive conceals.
    WriteFileBytes(discDir + "concealed.cue", ReadFileBytes(BuildPath("sample/sample.cue")) + "REM MORVANE_CONCEALED " +
                                                  std::to_string(kConcealedLba) + "\n");
    // A drive that calls its reads of several sectors good with half their
    // bytes, as some USB bridges do.
    WriteFileBytes(discDir + "short.cue",
                   "REM MORVANE_DRIVE SHORT_TRANSFER\n" + ReadFileBytes(BuildPath("sample/sample.cue")));
    // A copy whose disc is swapped for another in the middle of the rip.
    WriteFileBytes(discDir + "changed.cue", ReadFileBytes(BuildPath("sample/sample.cue")) + "REM MORVANE_DISC_CHANGE " +
                                                std::to_string(kChangeAfter) + " \"track01.iso\"\n");

    std::vector<std::string> args;
    for (const char* module : {"configfs", "target_core_mod", "uio", "target_core_user", "tcm_loop"}) {
      args.insert(args.end(), {"--module", module});
    }
    // A disc of two sessions: audio, then a data session after the gap.
    const test_images::TwoSessionDisc two = test_images::WriteTwoSessionDisc(MakeTempDir("kernel_drive_two"));
    twoSessionCue_ = two.cue;
    for (const std::string& file :
         {BuildPath("sample/sample.cue"), BuildPath("sample/sample.bin"), discDir + "scratched.cue",
          discDir + "concealed.cue", discDir + "changed.cue", discDir + "short.cue",
          BuildPath("sample/reference/track01.iso"), two.cue, two.music, two.data}) {
      args.insert(args.end(), {"--file", file});
    }
    // QEMU's IDE drive holds the data track: with two drives the program
    // asks which one to use, and waits for the answer.
    args.insert(args.end(), {"--seconds", "900", work_ + "/guest", BuildPath("sample/reference/track01.iso"),
                             kQemuDir + "/kernel_drive_cases.sh", BuildPath("morvane"), BuildPath("wnaspi32.so"),
                             BuildPath("lame_enc.so"), BuildPath("tests/tcmu-drive")});
    if (!Boot(kQemuDir + "/boot_guest.sh", args, work_ + "/guest")) {
      return;
    }
    std::fprintf(stderr, "case times (1/100 s):\n%s", ReadFileBytes(result_ + "case.times").c_str());

    // The same rips from the virtual drive on the host, with the same two
    // drives, so that the program asks the same question.
    const std::string iso = BuildPath("sample/reference/track01.iso");
    HostRip("plain", iso + ":" + BuildPath("sample/sample.cue"), {"kelpa"});
    HostRip("alt", iso + ":" + BuildPath("sample/sample.cue"), {"-alt", "kelpa"});
    HostRip("data", iso + ":" + BuildPath("sample/sample.cue"), {"-data", "-cue", "kelpa"});
    std::vector<std::string> quick = kQuickAudio;
    quick.push_back("kelpa");
    HostRip("quick", iso + ":" + BuildPath("sample/sample.cue"), quick);
    HostRip("scratched", iso + ":" + discDir + "scratched.cue", quick);
    HostRip("concealed", iso + ":" + discDir + "concealed.cue", quick);
    std::vector<std::string> twoSessions = {"-cue", "-data"};
    twoSessions.insert(twoSessions.end(), kQuickAudio.begin(), kQuickAudio.end());
    twoSessions.push_back("extra");
    HostRip("two_sessions", iso + ":" + twoSessionCue_, twoSessions);
  }

  static void HostRip(const std::string& name, const std::string& drives, const std::vector<std::string>& args) {
    const std::string folder = work_ + "/host/" + name;
    RunCommand("/bin/mkdir", {{"-p", folder}, {}, {}, "", ""});
    RunResult rip = RunMorvane({args, {{"VIRTUAL_CDROMS", drives}}, {}, "2", folder});
    WriteFileBytes(folder + "/out", rip.out);
    WriteFileBytes(folder + "/err", rip.err);
    WriteFileBytes(folder + "/status", std::to_string(rip.status) + "\n");
  }

  static std::string Host(const std::string& name) { return ReadFileBytes(work_ + "/host/" + name); }
  static DriveLog Log(const std::string& folder) { return ReadDriveLog(Guest(folder + "/drive.log")); }

  // The guest's rip in folder against the host's rip host: the same files
  // with the same bytes. otherOptions: the guest's run had options that
  // change no byte of the rip (-speed), which its log names.
  static void ExpectSameFiles(const std::string& folder, const std::string& host, bool otherOptions = false) {
    std::vector<std::string> files = WrittenFiles(work_ + "/host/" + host);
    EXPECT_EQ(files, WrittenFiles(result_ + folder));
    for (const std::string& file : files) {
      bool log = file.size() > 4 && file.compare(file.size() - 4, 4, ".log") == 0;
      EXPECT_TRUE(log ? WithoutTheDrive(Guest(folder + "/" + file), otherOptions) ==
                            WithoutTheDrive(Host(host + "/" + file), otherOptions)
                      : Guest(folder + "/" + file) == Host(host + "/" + file))
          << folder << "/" << file << " differs from the virtual drive's rip";
    }
  }

  // A log less its lines about the drive, which name the kernel's target
  // in the guest and the virtual drive on the host, and less its options
  // line when the runs were given different ones.
  static std::string WithoutTheDrive(const std::string& log, bool otherOptions) {
    std::string kept;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Drive ", 0) != 0 && line.rfind("C2 error pointers: ", 0) != 0 &&
          !(otherOptions && line.rfind("Options: ", 0) == 0)) {
        kept += line + "\n";
      }
    }
    return kept;
  }

  // The whole run alike: exit status, console after the drive prompt,
  // standard error, files.
  static void ExpectSameRip(const std::string& folder, const std::string& host, bool otherOptions = false) {
    EXPECT_EQ(Host(host + "/status"), Guest(folder + "/status"));
    EXPECT_BYTES_EQ(MaskProgress(AfterPrompt(Host(host + "/out"))), MaskProgress(AfterPrompt(Guest(folder + "/out"))));
    EXPECT_BYTES_EQ(Host(host + "/err"), Guest(folder + "/err"));
    ExpectSameFiles(folder, host, otherOptions);
  }

  static std::string twoSessionCue_;
};

std::string KernelDriveUnderQemu::twoSessionCue_;

// The kernel took the back end for a multimedia drive: it read the
// capabilities page (CD-DA among them), attached /dev/sr1 as a CD-ROM, and
// its own block reads of the data track give the track's bytes.
TEST_F(KernelDriveUnderQemu, KernelAttachesTheBackEndAsACdRomDrive) {
  EXPECT_EQ("type 5\nvendor MORVANE\nmodel VIRTUAL CD-ROM\n", Guest("attach.sysfs")) << Guest("cases.log");
  const std::string kernel = Guest("attach.kernel.log");
  EXPECT_TRUE(std::regex_search(kernel, std::regex(R"(\[sr1\] scsi3-mmc drive: .*cdda)"))) << kernel;
  EXPECT_NE(std::string::npos, kernel.find("Attached scsi CD-ROM sr1")) << kernel;
  const std::string iso = ReadFileBytes(BuildPath("sample/reference/track01.iso"));
  EXPECT_TRUE(Guest("attach.iso") == iso.substr(0, 132 * 2048)) << Guest("attach.dd");
  const std::string cases = Guest("cases.log");
  EXPECT_NE(std::string::npos, cases.find("uid=1001(ripper) gid=1001(ripper) groups=24(cdrom),1001(ripper)")) << cases;
}

// Data and audio through SG_IO, as a user in the cdrom group: the cue
// sheet, the image and every MP3 as the virtual drive gives them, and the
// same console.
TEST_F(KernelDriveUnderQemu, RipThroughTheKernelEqualsTheVirtualDrivesRip) {
  ExpectSameRip("plain", "plain");
  EXPECT_EQ("0\n", Guest("plain/status"));
  EXPECT_EQ((std::vector<std::string>{"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3",
                                      "kelpa03.mp3", "kelpa04.mp3"}),
            WrittenFiles(result_ + "plain"));
  // Every audio sector came through the back end.
  std::set<unsigned> read;
  for (const LoggedCommand& command : Log("plain").commands) {
    if (IsReadCd(command) && command.answer == "good") {
      for (unsigned i = 0; i < SectorCount(command); ++i) {
        read.insert(Lba(command) + i);
      }
    }
  }
  for (unsigned lba : {283u, 4858u, 8757u, 8758u, 13257u}) {
    EXPECT_EQ(1u, read.count(lba)) << lba;
  }
}

// A disc of two sessions through the kernel: the drive layer learns the
// sessions from the drive's own table, the last audio track of session 1
// ends at its lead-out, and no READ CD reaches the drive for the gap.
TEST_F(KernelDriveUnderQemu, TwoSessionDiscRipsAsThroughTheVirtualDrive) {
  ExpectSameRip("two_sessions", "two_sessions");
  EXPECT_EQ("0\n", Guest("two_sessions/status"));
  // The disc starts with audio: the data-first sheet beside the others.
  EXPECT_EQ((std::vector<std::string>{"extra.cue", "extra.data.cue", "extra.log", "extra.mount.cue", "extra01.mp3",
                                      "extra02.mp3", "extra03.iso"}),
            WrittenFiles(result_ + "two_sessions"));
  bool askedForSessions = false;
  for (const LoggedCommand& command : Log("two_sessions").commands) {
    askedForSessions |= command.cdb.size() >= 10 && command.cdb[0] == 0x43 && (command.cdb[2] & 0x0F) == 2;
    if (IsReadCd(command)) {
      EXPECT_TRUE(Lba(command) + SectorCount(command) <= unsigned(test_images::kTwoSessionFirstLeadOut) ||
                  Lba(command) >= unsigned(test_images::kTwoSessionDataStart))
          << "READ CD of " << SectorCount(command) << " from " << Lba(command);
    }
  }
  EXPECT_TRUE(askedForSessions);
}

TEST_F(KernelDriveUnderQemu, AlternateMethodThroughTheKernelGivesTheSameCueSheet) {
  ExpectSameRip("alt", "alt");
  EXPECT_BYTES_EQ(Guest("plain/kelpa.cue"), Guest("alt/kelpa.cue"));
  for (const LoggedCommand& command : Log("alt").commands) {
    EXPECT_FALSE(IsReadCd(command));
  }
}

// The back end's faults reach the drive's answers below the kernel, and
// from there the program's requests: these hold whatever the layers above
// make of them.
TEST_F(KernelDriveUnderQemu, FaultsAreInjectedBelowTheKernel) {
  DriveLog attention = Log("attention");
  ASSERT_LE(0, attention.faultsStart) << Guest("attention/drive.log");
  std::vector<LoggedCommand> attentions = Answered(attention, "6/28/00");
  ASSERT_EQ(1u, attentions.size()) << Guest("attention/drive.log");
  EXPECT_GE(attentions[0].ms, attention.faultsStart);

  DriveLog notReady = Log("not_ready");
  ASSERT_LE(0, notReady.faultsStart) << Guest("not_ready/drive.log");
  std::vector<LoggedCommand> becomingReady = Answered(notReady, "2/04/01");
  ASSERT_LE(1u, becomingReady.size()) << Guest("not_ready/drive.log");
  for (const LoggedCommand& command : becomingReady) {
    EXPECT_GE(command.ms, notReady.faultsStart);
    EXPECT_LE(command.ms, notReady.faultsStart + 2000);
  }

  std::vector<LoggedCommand> mediumErrors = Answered(Log("scratched"), "3/11/00");
  ASSERT_LE(1u, mediumErrors.size()) << "no READ CD met the unreadable sector";
  for (const LoggedCommand& command : mediumErrors) {
    EXPECT_TRUE(IsReadCd(command));
    EXPECT_LE(Lba(command), kUnreadableLba);
    EXPECT_GT(Lba(command) + SectorCount(command), kUnreadableLba);
  }
}

// A unit attention (a disc put in while the program waits at its drive
// prompt) and a drive that needs two seconds to become ready are the
// driver's to ride out: the same rip, and on standard error nothing but
// "waiting for the drive", said once for a drive that kept it waiting. A
// unit attention that the next command finds cleared keeps nobody
// waiting, so the word may be left out there.
TEST_F(KernelDriveUnderQemu, ReadinessRidesOutUnitAttentionAndNotReady) {
  struct Case {
    const char* folder;
    size_t leastWaits;
  };
  for (const Case& test : {Case{"attention", 0}, Case{"not_ready", 1}}) {
    SCOPED_TRACE(test.folder);
    const std::string folder = test.folder;
    EXPECT_EQ("0\n", Guest(folder + "/status"));
    std::string others;
    size_t waits = 0;
    for (const std::string& line : Lines(Guest(folder + "/err"))) {
      if (line.find("waiting for the drive") != std::string::npos) {
        ++waits;
      } else {
        others += line + "\n";
      }
    }
    EXPECT_LE(test.leastWaits, waits) << Guest(folder + "/err");
    EXPECT_GE(1u, waits) << Guest(folder + "/err");
    EXPECT_BYTES_EQ(Host("data/err"), others);
    EXPECT_BYTES_EQ(MaskProgress(AfterPrompt(Host("data/out"))), MaskProgress(AfterPrompt(Guest(folder + "/out"))));
    ExpectSameFiles(folder, "data");
  }
}

// A sector that the drive cannot read inside track 3: the track stays cut
// where the drive failed, its line is not closed with "done!", one line
// names the track, the sector and the drive's reason, the walk goes on
// with track 4, and the run ends with exit status 2. Through the kernel
// exactly as from the virtual drive.
TEST_F(KernelDriveUnderQemu, UnreadableSectorInsideATrackIsAnHonestFailure) {
  ExpectSameRip("scratched", "scratched");
  EXPECT_EQ("2\n", Guest("scratched/status"));
  const std::string console = Guest("scratched/out");
  EXPECT_EQ(std::string::npos, ProgressLine(console, 3).find("done!")) << Visible(ProgressLine(console, 3));
  EXPECT_NE(std::string::npos, ProgressLine(console, 4).find("done!")) << Visible(ProgressLine(console, 4));
  const std::regex track("track #?0?3\\b", std::regex::icase);
  const std::regex reason("medium error", std::regex::icase);
  bool named = false;
  for (const std::string& line : Lines(console + Guest("scratched/err"))) {
    named = named || (line.find(std::to_string(kUnreadableLba)) != std::string::npos &&
                      std::regex_search(line, track) && std::regex_search(line, reason));
  }
  EXPECT_TRUE(named) << "no line names track 3, sector " << kUnreadableLba << " and a medium error:\n"
                     << Visible(console) << Visible(Guest("scratched/err"));
}

// A sector that the drive below the kernel conceals once, with its C2 bits:
// the program reads it with its C2 error pointers, then again after a read
// far away, twice, and keeps the clean reads; the rip is the virtual
// drive's, whose log says the same.
TEST_F(KernelDriveUnderQemu, ConcealedSectorIsReadAgainThroughTheKernel) {
  ExpectSameRip("concealed", "concealed");
  EXPECT_EQ("0\n", Guest("concealed/status"));
  const DriveLog log = Log("concealed");
  std::vector<const LoggedCommand*> reads;
  for (const LoggedCommand& command : log.commands) {
    if (IsReadCd(command) && command.answer == "good") {
      reads.push_back(&command);
    }
  }
  std::vector<size_t> atTheSector;
  for (size_t i = 0; i < reads.size(); ++i) {
    const LoggedCommand& read = *reads[i];
    if (Lba(read) <= kConcealedLba && Lba(read) + SectorCount(read) > kConcealedLba) {
      EXPECT_EQ(0x02u, read.cdb[9] & 0x06u) << "a read of the sector without its C2 error pointers";
      atTheSector.push_back(i);
    }
  }
  ASSERT_LE(3u, atTheSector.size()) << Guest("concealed/drive.log");
  for (size_t k = 1; k < 3; ++k) {
    bool far = false;
    for (size_t i = atTheSector[k - 1] + 1; i < atTheSector[k]; ++i) {
      far = far || Lba(*reads[i]) >= kConcealedLba + 2250 || Lba(*reads[i]) + 2250 <= kConcealedLba;
    }
    EXPECT_TRUE(far) << "no read far away before read " << k + 1 << " of the sector";
  }
  EXPECT_NE(std::string::npos,
            Guest("concealed/kelpa.log").find("  Re-read: " + std::to_string(kConcealedLba) + "x3\r\n"));
}

// The disc is swapped below the kernel in the middle of track 3: the drive
// tells of it once (06/28/00), the layer reads the table again, finds
// another disc and fails every read after at once, without asking the
// drive; one line says why. No image is made of two discs.
TEST_F(KernelDriveUnderQemu, AChangedDiscEndsTheReadsOfTheRip) {
  const DriveLog log = Log("changed");
  const std::vector<LoggedCommand> attentions = Answered(log, "6/28/00");
  ASSERT_EQ(1u, attentions.size()) << Guest("changed/drive.log");
  bool after = false;
  size_t tablesAfter = 0;
  for (const LoggedCommand& command : log.commands) {
    if (!after) {
      after = command.answer == "6/28/00";
      continue;
    }
    EXPECT_FALSE(IsReadCd(command)) << "a READ CD reached the drive after the change at LBA " << Lba(command);
    tablesAfter += command.cdb[0] == 0x43;
  }
  EXPECT_LE(1u, tablesAfter) << Guest("changed/drive.log");
  EXPECT_EQ("2\n", Guest("changed/status"));
  size_t told = 0;
  for (const std::string& line : Lines(Guest("changed/err"))) {
    told += line == "wnaspi32: the disc in the drive /dev/sr1 was changed: its reads fail from here on";
  }
  EXPECT_EQ(1u, told) << Guest("changed/err");
  EXPECT_EQ(std::string::npos, ProgressLine(Guest("changed/out"), 3).find("done!"));
  EXPECT_EQ(std::string::npos, ProgressLine(Guest("changed/out"), 4).find("done!"));
}

// A drive (a USB bridge) that calls a read of several sectors good with
// half its bytes: the kernel passes the residual on, the drive layer reads
// the rest again in smaller pieces, and the rip is the same, with one line
// that says so.
TEST_F(KernelDriveUnderQemu, ShortTransfersAreReadAgainInPieces) {
  EXPECT_EQ(Host("data/status"), Guest("short/status"));
  EXPECT_BYTES_EQ(MaskProgress(AfterPrompt(Host("data/out"))), MaskProgress(AfterPrompt(Guest("short/out"))));
  EXPECT_BYTES_EQ(
      "wnaspi32: the drive /dev/sr1 delivered fewer bytes than asked with a good status: such reads are "
      "read again in smaller pieces\n" +
          Host("data/err"),
      Guest("short/err"));
  ExpectSameFiles("short", "data");
  // Each short READ CD is followed by one for the rest, from the first
  // sector that did not arrive whole.
  const DriveLog log = Log("short");
  size_t shortReads = 0;
  for (size_t k = 0; k + 1 < log.commands.size(); ++k) {
    const LoggedCommand& command = log.commands[k];
    if (!IsReadCd(command) || command.answer != "good" || command.bytes >= SectorCount(command) * 2048u) {
      continue;
    }
    ++shortReads;
    const LoggedCommand& next = log.commands[k + 1];
    ASSERT_TRUE(IsReadCd(next)) << Guest("short/drive.log");
    EXPECT_EQ(Lba(command) + command.bytes / 2048, Lba(next));
    EXPECT_LE(SectorCount(next), std::max<size_t>(1, command.bytes / 2048));
  }
  EXPECT_LT(0u, shortReads) << Guest("short/drive.log");
}

// -speed 4: SET CD SPEED reaches the drive through the kernel, which lets
// it through only on a node opened for writing, before the first READ CD,
// asking for 706 kB/s; the rip is the same.
TEST_F(KernelDriveUnderQemu, SpeedIsSetThroughTheKernelBeforeTheFirstRead) {
  ExpectSameRip("speed", "data", true);
  EXPECT_NE(std::string::npos, Guest("speed/kelpa.log").find("Options: -speed 4 -data -cue kelpa\r\n"));
  const DriveLog log = Log("speed");
  std::vector<std::string> speeds;
  bool readBefore = false;
  for (const LoggedCommand& command : log.commands) {
    if (command.cdb[0] == 0xBB) {
      EXPECT_FALSE(readBefore);
      speeds.push_back(command.answer + " " + command.note);
    }
    readBefore = readBefore || IsReadCd(command);
  }
  EXPECT_EQ(std::vector<std::string>{"good read speed 706 kB/s"}, speeds) << Guest("speed/drive.log");
}

// A node that the user may only read: the module says once that it cannot
// open it for writing, the kernel refuses SET CD SPEED before the drive
// sees it, the program says the speed was not set, and the rip is the same.
TEST_F(KernelDriveUnderQemu, SpeedOnANodeOpenOnlyForReadingIsSaidAndTheRipGoesOn) {
  EXPECT_EQ(Host("data/status"), Guest("speed_read_only/status"));
  EXPECT_BYTES_EQ(MaskProgress(AfterPrompt(Host("data/out"))), MaskProgress(AfterPrompt(Guest("speed_read_only/out"))));
  ExpectSameFiles("speed_read_only", "data", true);
  const std::string err = Guest("speed_read_only/err");
  EXPECT_NE(std::string::npos, err.find("CD drive /dev/sr1: cannot open it for writing (Permission denied)")) << err;
  EXPECT_NE(std::string::npos, err.find(": the read speed was not set: ")) << err;
  for (const LoggedCommand& command : Log("speed_read_only").commands) {
    EXPECT_NE(0xBBu, command.cdb[0]);
  }
}

// Each command takes the drive a millisecond, as on hardware: the module's
// read-ahead must serve the one-sector requests of the audio tracks with
// at least twenty times fewer READ CD commands than one per sector, and
// with the same files.
TEST_F(KernelDriveUnderQemu, ReadAheadCutsReadCdCommandsTwentyfold) {
  ExpectSameRip("slow", "quick");
  std::set<unsigned> read;
  size_t readCds = 0;
  for (const LoggedCommand& command : Log("slow").commands) {
    if (!IsReadCd(command)) {
      continue;
    }
    ++readCds;
    if (command.answer == "good") {
      for (unsigned i = 0; i < SectorCount(command); ++i) {
        read.insert(Lba(command) + i);
      }
    }
  }
  ASSERT_LT(0u, readCds);
  EXPECT_LE(4575u + 3900u + 4500u, read.size());
  EXPECT_GE(read.size(), 20 * readCds) << read.size() << " sectors in " << readCds << " READ CD commands";
  std::fprintf(stderr, "slow rip: %zu sectors in %zu READ CD commands\n", read.size(), readCds);
}

}  // namespace
