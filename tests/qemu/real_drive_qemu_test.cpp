// The program against a drive that we did not write: QEMU's emulated IDE
// CD-ROM drive holding the sample disc's data track, reached through a real
// Linux kernel with no VIRTUAL_CDROMS. The guest is booted once for the whole
// suite (guest_cases.sh says what runs in it); each test reads what one case
// left behind.
#include "support/golden.h"
#include "support/guest_suite.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kQemuDir = MORVANE_QEMU_DIR;

std::string Expected(const std::string& name) { return ReadFileBytes(kQemuDir + "/expected/" + name); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// "READ CD 133: status ..." -> "READ CD 133".
std::map<std::string, std::string> AnswersByCommand(const std::string& transcript) {
  std::map<std::string, std::string> answers;
  for (const std::string& line : Lines(transcript)) {
    size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      answers[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  return answers;
}

// The SCSI commands the kernel logged as sent to sr0, as their CDB bytes
// ("be 08 00 00 00 85 00 00 01 10 00 00"), and those it logged as failed.
struct KernelLog {
  std::vector<std::string> sent;
  std::vector<std::string> failed;
};

// The length of a command by its opcode's group.
size_t CommandLength(const std::string& opcode) {
  unsigned value = std::stoul(opcode, nullptr, 16);
  if (value < 0x20) {
    return 6;
  }
  if (value < 0x60) {
    return 10;
  }
  if (value >= 0x80 && value < 0xA0) {
    return 16;
  }
  if (value >= 0xA0 && value < 0xC0) {
    return 12;
  }
  return 0;
}

bool IsHexByte(const std::string& token) {
  return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
         std::isxdigit(static_cast<unsigned char>(token[1]));
}

// The kernel prints a CDB as the command's name and then its bytes; a name
// can end in letters that read as hex ("Read cd"), so the bytes are the
// longest tail that starts with an opcode of that very length.
std::string CdbBytes(const std::string& line) {
  std::istringstream words(line.substr(line.find("CDB: ") + 5));
  std::vector<std::string> tail;
  for (std::string word; words >> word;) {
    if (IsHexByte(word)) {
      tail.push_back(word);
    } else {
      tail.clear();
    }
  }
  for (size_t length : {16u, 12u, 10u, 6u}) {
    if (tail.size() >= length && CommandLength(tail[tail.size() - length]) == length) {
      std::string bytes;
      for (size_t i = tail.size() - length; i < tail.size(); ++i) {
        bytes += (bytes.empty() ? "" : " ") + tail[i];
      }
      return bytes;
    }
  }
  return "";
}

KernelLog ReadKernelLog(const std::string& log) {
  KernelLog parsed;
  bool afterDone = false;
  for (const std::string& line : Lines(log)) {
    if (line.find("[sr0]") == std::string::npos) {
      continue;
    }
    if (line.find(" Done: ") != std::string::npos) {
      afterDone = true;
    } else if (line.find(" CDB: ") != std::string::npos) {
      (afterDone ? parsed.failed : parsed.sent).push_back(CdbBytes(line));
      afterDone = false;
    }
  }
  return parsed;
}

std::string ReadCdOfMode1Sectors(unsigned lba, unsigned count) {
  char cdb[64];
  std::snprintf(cdb, sizeof cdb, "be 08 %02x %02x %02x %02x 00 00 %02x 10 00 00", lba >> 24 & 0xFF, lba >> 16 & 0xFF,
                lba >> 8 & 0xFF, lba & 0xFF, count);
  return cdb;
}

class RealDriveUnderQemu : public GuestSuite {
 protected:
  static void SetUpTestSuite() {
    work_ = MakeTempDir("qemu");
    Boot(kQemuDir + "/boot_guest.sh",
         {work_ + "/guest", Disc(), kQemuDir + "/guest_cases.sh", BuildPath("morvane"), BuildPath("wnaspi32.so"),
          BuildPath("tests/drive_answers")},
         work_ + "/guest");
  }

  // The sample disc's data track, the one track QEMU's drive can hold.
  static std::string Disc() { return BuildPath("sample/reference/track01.iso"); }
};

TEST_F(RealDriveUnderQemu, KernelReadsTheWholeDiscFromTheDrive) {
  EXPECT_EQ("0\n", Guest("dd.status")) << Guest("cases.log");
  EXPECT_TRUE(Guest("dd.iso") == ReadFileBytes(Disc())) << "the kernel's copy of /dev/sr0 differs from the disc image";
}

// What QEMU's drive answers through SG_IO and the CD-ROM ioctls, and where
// the virtual drive over the same image answers alike.
TEST_F(RealDriveUnderQemu, DriveAnswersTheCommandsARipNeeds) {
  std::string guest = Guest("answers/out");
  // The sectors' own bytes are the sample disc's business; they are held
  // against the virtual drive over the same image below.
  const std::regex digest("digest [0-9a-f]{8}");
  EXPECT_BYTES_EQ(std::regex_replace(Expected("drive_answers.txt"), digest, "digest -"),
                  std::regex_replace(guest, digest, "digest -"));
  EXPECT_EQ("0\n", Guest("answers/status")) << Guest("answers/err");

  RunResult virtualDrive = RunCommand(BuildPath("tests/drive_answers"), {{}, {{"VIRTUAL_CDROMS", Disc()}}, {}, "", ""});
  ASSERT_EQ(0, virtualDrive.status) << virtualDrive.out << virtualDrive.err;
  std::map<std::string, std::string> real = AnswersByCommand(guest);
  std::map<std::string, std::string> ours = AnswersByCommand(virtualDrive.out);
  // The sectors, and the refusal of the one past the disc, must agree. The
  // tables of contents differ in two ways that are not ours: QEMU gives the
  // lead-out the control nibble 6 where real drives repeat the last track's,
  // and libata reports no residual count for ATAPI commands, so SG_IO gives
  // the whole buffer as transferred. QEMU also reads a data sector when told
  // to expect audio, where a real drive refuses with 05/64/00.
  for (const char* command : {"READ CD 0", "READ CD 16", "READ CD 132 any type", "READ CD 133"}) {
    EXPECT_EQ(ours[command], real[command]) << command;
  }
  EXPECT_EQ("status 02 sense 5/21/00", real["READ CD 133"]);
}

TEST_F(RealDriveUnderQemu, AspiRipCopiesTheDataTrackByteForByte) {
  EXPECT_EQ("0\n", Guest("aspi/status"));
  EXPECT_BYTES_EQ("", Guest("aspi/err"));
  EXPECT_BYTES_EQ(Expected("aspi_rip.out"), MaskProgress(Guest("aspi/out")));
  EXPECT_BYTES_EQ(Expected("kelpa.cue"), Guest("aspi/kelpa.cue"));
  std::string image = Guest("aspi/kelpa01.iso");
  std::string reference = ReadFileBytes(Disc());
  EXPECT_EQ(reference.size(), image.size());
  EXPECT_TRUE(image == reference) << "kelpa01.iso differs from the reference ISO";
  EXPECT_EQ((std::vector<std::string>{"kelpa.cue", "kelpa.log", "kelpa01.iso"}), WrittenFiles(result_ + "aspi"));
}

// The table of contents and every sector went to the drive as SCSI commands
// through the kernel, one READ CD per sector from 0 on, and the last track
// ended at the lead-out, 133: no sector past the disc was asked for.
TEST_F(RealDriveUnderQemu, AspiCommandsGoThroughTheKernelUpToTheLeadOut) {
  KernelLog log = ReadKernelLog(Guest("aspi/kernel.log"));
  std::vector<std::string> readCds, tocReads;
  for (const std::string& cdb : log.sent) {
    if (cdb.rfind("be ", 0) == 0) {
      readCds.push_back(cdb);
    }
    if (cdb.rfind("43 ", 0) == 0) {
      tocReads.push_back(cdb);
    }
  }
  // The program's table of contents, then the module's questions for the
  // sessions: the full table, and format 1 since what QEMU's IDE drive gave
  // for it was no full table that a session could be read from; its answer
  // to format 1 tells of one session. Then the program's full table for its
  // log, after which the module asks for the sessions again.
  EXPECT_EQ((std::vector<std::string>{"43 00 00 00 00 00 00 03 24 00", "43 02 02 00 00 00 00 19 8a 00",
                                      "43 00 01 00 00 00 00 00 0c 00", "43 02 02 00 00 00 01 11 08 00",
                                      "43 02 02 00 00 00 00 19 8a 00", "43 00 01 00 00 00 00 00 0c 00"}),
            tocReads);
  // The module reads ahead as much as the guest kernel's queue for the
  // drive lets one command carry, 64 sectors (128 KiB); the block that
  // runs past the lead-out (133) is refused, and its sectors are then read
  // one by one up to the lead-out.
  std::vector<std::string> expectedReads;
  for (unsigned lba = 0; lba < 128; lba += 64) {
    expectedReads.push_back(ReadCdOfMode1Sectors(lba, 64));
  }
  expectedReads.push_back(ReadCdOfMode1Sectors(128, 64));
  for (unsigned lba = 128; lba < 133; ++lba) {
    expectedReads.push_back(ReadCdOfMode1Sectors(lba, 1));
  }
  EXPECT_EQ(expectedReads, readCds);
  EXPECT_EQ(std::vector<std::string>{ReadCdOfMode1Sectors(128, 64)}, log.failed);
}

TEST_F(RealDriveUnderQemu, AlternateMethodWritesTheSameCueSheet) {
  EXPECT_EQ("0\n", Guest("alt/status"));
  EXPECT_BYTES_EQ("", Guest("alt/err"));
  EXPECT_BYTES_EQ(Expected("alternate_rip.out"), Guest("alt/out"));
  EXPECT_BYTES_EQ(Guest("aspi/kelpa.cue"), Guest("alt/kelpa.cue"));
  EXPECT_EQ((std::vector<std::string>{"kelpa.cue"}), WrittenFiles(result_ + "alt"));
  // The device control asks the kernel, and the kernel asks the drive for
  // the table of contents; no sector is read.
  KernelLog log = ReadKernelLog(Guest("alt/kernel.log"));
  size_t tocReads = 0;
  for (const std::string& cdb : log.sent) {
    EXPECT_NE(0u, cdb.rfind("be ", 0)) << cdb;
    if (cdb.rfind("43 ", 0) == 0) {
      ++tocReads;
    }
  }
  EXPECT_LE(1u, tocReads);
}

// Not root and not in the cdrom group, with /dev/sr0 root:cdrom 0660: the
// drive is passed over with its reason, and the scan then finds no drive.
TEST_F(RealDriveUnderQemu, UserWithoutAccessToTheDriveIsToldWhy) {
  EXPECT_EQ("1\n", Guest("no_access/status"));
  EXPECT_BYTES_EQ(Expected("no_access.err"), Guest("no_access/err"));
  EXPECT_BYTES_EQ(Expected("no_access.out"), Guest("no_access/out"));
  EXPECT_EQ(std::vector<std::string>{}, WrittenFiles(result_ + "no_access"));
  EXPECT_NE(std::string::npos, Guest("cases.log").find("uid=1000(player) gid=1000(player) groups=1000(player)"))
      << Guest("cases.log");
}

}  // namespace
