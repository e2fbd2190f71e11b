// The program's requests through the built wnaspi32.so to a virtual drive
// holding an ISO image that a real ISO tool made: every sector read must be
// the image's own bytes, however the module completes its requests.
#include "disc/aspi.h"
#include "disc/chosen_drive.h"
#include "disc/disc_toc.h"
#include "support/run_program.h"
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void* builtModule = nullptr;

// The test program does not sit beside the module, so it reaches the built
// one through a stand-in that forwards every lookup to it.
void* ForwardToBuiltModule(const char* name) { return dlsym(builtModule, name); }

std::string MakeIso() {
  std::string dir = MakeTempDir("aspi-reads");
  mkdir((dir + "/tree").c_str(), 0755);
  std::string text;
  for (int line = 0; line < 3000; ++line) {
    text += "line " + std::to_string(line) + " of a file that spans many sectors\n";
  }
  WriteFileBytes(dir + "/tree/SPAN.TXT", text);
  std::string command = "xorriso -as mkisofs -quiet -V READS -o '" + dir + "/reads.iso' '" + dir + "/tree' 2>/dev/null";
  return std::system(command.c_str()) == 0 ? dir + "/reads.iso" : std::string();
}

// Everything runs in a child: the module reads its setting and the
// inventory its drives once per process.
int ReadWholeDisc(const std::string& iso, const char* completion) {
  setenv("VIRTUAL_CDROMS", iso.c_str(), 1);
  setenv("WNASPI32_COMPLETION", completion, 1);
  builtModule = dlopen(BuildPath("wnaspi32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (builtModule == nullptr) {
    return 10;
  }
  RegisterStandInModule("WNASPI32.DLL", &ForwardToBuiltModule);
  ChosenDrive drive;
  if (!ChooseAspiDevice(&drive.Aspi)) {
    return 11;
  }
  std::string image = ReadFileBytes(iso);
  int32_t sectors = static_cast<int32_t>(image.size() / 2048);
  DiscTocImage toc;
  if (!ReadToc(false, drive, &toc) || toc.FirstTrack != 1 || toc.LastTrack != 1 || EntryLba(toc, 0) != 0 ||
      EntryKind(toc, 0) != TrackKind::Data || toc.TrackData[1].TrackNumber != 0xAA || EntryLba(toc, 1) != sectors) {
    return 12;
  }
  unsigned char sector[2352];
  RequestOutcome outcome;
  for (int32_t lba = 0; lba < sectors; ++lba) {
    if (!drive.Aspi.ReadSector(lba, SectorForm::UserData, sector, &outcome) ||
        std::memcmp(sector, image.data() + lba * 2048, 2048) != 0) {
      return 13;
    }
  }
  // Past the last sector the drive refuses, as the dumpers expect at the
  // end of the last track.
  if (drive.Aspi.ReadSector(sectors, SectorForm::UserData, sector, &outcome) || !IsEndOfTrack(outcome)) {
    return 14;
  }
  return 0;
}

TEST(ModuleReads, EverySectorOfAnIsoImage) {
  std::string iso = MakeIso();
  ASSERT_FALSE(iso.empty()) << "xorriso could not make the disc";
  for (const char* completion : {"immediate", "deferred"}) {
    SCOPED_TRACE(completion);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      _exit(ReadWholeDisc(iso, completion));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
}

}  // namespace
