// A rip of the sample disc as a DOS game sees it: Debian's DOSBox mounts
// the emulators' cue sheet with MSCDEX, DOS copies the disc's files, and
// CDTOC.COM (cdtoc.asm) asks MSCDEX for the table of contents through the
// device driver requests a game sends. DOSBox runs once, headless, for the
// whole suite; each test reads what it left on its drive C:.
//
// Debian's DOSBox 0.74 decodes MP3 through SDL_sound, which cannot seek in
// one, so every MP3 track counts as a single sector there: the tracks after
// the first audio track start in the wrong place and nothing plays. What
// 0.74 does get right is checked: the mount, the data track's files, the
// number of tracks, and the starts of the data track and the first audio
// track. An Ogg Vorbis rip (-ogg) has the length of every track exact, so
// there every track and the lead-out lie where the disc has them.
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// A file of the data track's file system.
struct DiscFile {
  std::string path;  // "/DATA/TILES.DAT"
  size_t size = 0;
};

// The files of an ISO 9660 image as libcdio lists them; a path that others
// lie under is a folder.
std::vector<DiscFile> FilesOf(const std::string& iso, std::vector<std::string>* folders) {
  RunResult listing = RunCommand(ISO_INFO_PROGRAM, {{"-f", "-i", iso}, {}, {}, "", ""});
  std::vector<DiscFile> entries;
  static const std::regex entry(R"(^\s*(\d+)\s+(/\S+)$)");
  for (const std::string& line : Lines(listing.out)) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) {
      entries.push_back({m[2], std::stoul(m[1])});
    }
  }
  std::vector<DiscFile> files;
  folders->assign(1, "");
  for (const DiscFile& e : entries) {
    bool folder = false;
    for (const DiscFile& other : entries) {
      folder = folder || other.path.rfind(e.path + "/", 0) == 0;
    }
    if (folder) {
      folders->push_back(e.path);
    } else {
      files.push_back(e);
    }
  }
  return files;
}

std::string Dos(std::string path) {
  for (char& c : path) {
    c = c == '/' ? '\\' : c;
  }
  return path;
}

// "1234567" as DOS's DIR writes it: "1,234,567".
std::string WithCommas(size_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(i, ",");
  }
  return digits;
}

// "mm:ss:ff" of INDEX 1 for each track of the program's own PREFIX.cue:
// the track starts the disc's table of contents gave.
std::map<unsigned, int> StartsInCueSheet(const std::string& cue) {
  std::map<unsigned, int> starts;
  unsigned track = 0;
  for (const std::string& line : Lines(cue)) {
    unsigned a, b, c;
    if (std::sscanf(line.c_str(), "TRACK %u", &a) == 1) {
      track = a;
    }
    if (std::sscanf(line.c_str(), "INDEX 1 %u:%u:%u", &a, &b, &c) == 3) {
      starts[track] = (a * 60 + b) * 75 + c;
    }
  }
  return starts;
}

// One line of CDTOC's output for a track: its Red Book time, LBA and
// control byte.
struct TocTrack {
  std::string time;
  int lba = -1;
  unsigned control = 0;
};

// One rip and what DOSBox made of it: dir/rip holds the rip, dir/c is DOS's
// drive C:.
struct DosRun {
  std::string dir;
  RunResult rip, dosbox;
};

class DosEmulator : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = FilesOf(BuildPath("sample/reference/track01.iso"), &folders_);
    mp3_ = Emulate({"kelpa"}, "dos");
    ogg_ = Emulate({"-ogg", "kelpa"}, "dos-ogg");
  }

  static DosRun Emulate(const std::vector<std::string>& ripArgs, const std::string& tag) {
    DosRun run;
    run.dir = MakeTempDir(tag);
    const std::string& dir_ = run.dir;
    const std::string rip = dir_ + "/rip", c = dir_ + "/c", home = dir_ + "/home";
    for (const std::string& folder : {rip, c, c + "/COPIED", home}) {
      std::filesystem::create_directories(folder);
    }

    RunSpec launch;
    launch.args = ripArgs;
    launch.setEnv["VIRTUAL_CDROMS"] = BuildPath("sample/sample.cue");
    launch.workDir = rip;
    run.rip = RunMorvane(launch);

    std::filesystem::copy_file(CDTOC_COM, c + "/CDTOC.COM");
    std::string autoexec = "mount c \"" + c + "\"\r\n" + "imgmount d \"" + rip +
                           "/kelpa.mount.cue\" -t iso > C:\\MOUNT.TXT\r\n" + "c:\r\n" + "cdtoc > TOC.TXT\r\n";
    for (size_t i = 0; i < folders_.size(); ++i) {
      autoexec += "dir D:" + Dos(folders_[i]) + "\\ > DIR" + std::to_string(i) + ".TXT\r\n";
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      autoexec += "copy D:" + Dos(files_[i].path) + " C:\\COPIED\\F" + std::to_string(i) + " > NUL\r\n";
    }
    autoexec += "exit\r\n";
    WriteFileBytes(dir_ + "/dosbox.conf",
                   "[sdl]\r\nfullscreen=false\r\noutput=surface\r\n"
                   "[mixer]\r\nrate=44100\r\n"
                   "[autoexec]\r\n" +
                       autoexec);

    // Everything DOSBox writes stays in the test's folder, and it cannot
    // outlive the test: the timeout kills it, then kills it harder.
    RunSpec emulator;
    emulator.args = {"-k", "10", "120", DOSBOX_PROGRAM, "-conf", dir_ + "/dosbox.conf", "-noconsole", "-exit"};
    emulator.setEnv = {{"HOME", home},
                       {"XDG_CONFIG_HOME", home + "/.config"},
                       {"SDL_VIDEODRIVER", "dummy"},
                       {"SDL_AUDIODRIVER", "disk"},
                       {"SDL_DISKAUDIOFILE", dir_ + "/audio.raw"}};
    emulator.workDir = dir_;
    run.dosbox = RunCommand("/usr/bin/timeout", emulator);
    return run;
  }

  // A file the DOS side wrote on C:; DOSBox names it in capitals.
  static std::string OnC(const std::string& name, const DosRun& run = mp3_) {
    const std::string path = run.dir + "/c/" + name;
    return FileExists(path) ? ReadFileBytes(path) : "";
  }

  static std::map<unsigned, TocTrack> TocTracks(const DosRun& run = mp3_) {
    std::map<unsigned, TocTrack> tracks;
    for (const std::string& line : Lines(OnC("TOC.TXT", run))) {
      unsigned n, control;
      char time[16];
      int lba;
      if (std::sscanf(line.c_str(), "TRACK %u %15s %d %x", &n, time, &lba, &control) == 4) {
        tracks[n] = {time, lba, control};
      }
    }
    return tracks;
  }

  static DosRun mp3_, ogg_;
  static std::vector<DiscFile> files_;
  static std::vector<std::string> folders_;
};

DosRun DosEmulator::mp3_, DosEmulator::ogg_;
std::vector<DiscFile> DosEmulator::files_;
std::vector<std::string> DosEmulator::folders_;

TEST_F(DosEmulator, RipWritesTheEmulatorsSheet) {
  EXPECT_EQ(0, mp3_.rip.status) << mp3_.rip.err;
  EXPECT_BYTES_EQ(Golden("dos/kelpa.mount.cue"), ReadFileBytes(mp3_.dir + "/rip/kelpa.mount.cue"));
  EXPECT_EQ(0, ogg_.rip.status) << ogg_.rip.err;
  EXPECT_BYTES_EQ(Golden("dos/kelpa-ogg.mount.cue"), ReadFileBytes(ogg_.dir + "/rip/kelpa.mount.cue"));
}

TEST_F(DosEmulator, MountsTheSheet) {
  for (const DosRun* run : {&mp3_, &ogg_}) {
    EXPECT_NE(124, run->dosbox.status) << "DOSBox was stopped after 120 s";
    EXPECT_EQ(0, run->dosbox.status) << run->dosbox.out << run->dosbox.err;
    EXPECT_NE(std::string::npos, OnC("MOUNT.TXT", *run).find("Drive D is mounted as")) << OnC("MOUNT.TXT", *run);
  }
}

// DIR lists every file of the data track with its size, and COPY gives
// back the bytes the disc was made with.
TEST_F(DosEmulator, DirListsTheFilesAndCopiesEqualThem) {
  ASSERT_GE(files_.size(), 6u) << "iso-info listed too few files";
  const std::string iso = BuildPath("sample/reference/track01.iso");
  for (const DosRun* run : {&mp3_, &ogg_}) {
    const std::string& dir_ = run->dir;
    for (size_t i = 0; i < files_.size(); ++i) {
      const DiscFile& file = files_[i];
      SCOPED_TRACE(file.path);
      const std::string folder = file.path.substr(0, file.path.rfind('/'));
      const std::string name = file.path.substr(folder.size() + 1);
      const size_t dot = name.find('.');
      std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
      base.resize(8, ' ');
      size_t index = 0;
      while (index < folders_.size() && folders_[index] != folder) {
        ++index;
      }
      const std::regex listed("(^|\n)" + base + " " + ext + " +" + WithCommas(file.size) + " ");
      const std::string dir = OnC("DIR" + std::to_string(index) + ".TXT", *run);
      EXPECT_TRUE(std::regex_search(dir, listed)) << dir;

      const std::string original = dir_ + "/original" + std::to_string(i);
      RunResult read = RunCommand(ISO_READ_PROGRAM, {{"-i", iso, "-e", file.path, "-o", original}, {}, {}, "", ""});
      ASSERT_EQ(0, read.status) << read.err;
      ASSERT_EQ(file.size, ReadFileBytes(original).size());
      EXPECT_TRUE(OnC("COPIED/F" + std::to_string(i), *run) == ReadFileBytes(original)) << "the copy differs";
    }
  }
}

// MSCDEX's Audio Disk Info and Audio Track Info: four tracks, the first
// a data track, and tracks 1 and 2 where the disc's table has them (Red
// Book times run 150 frames ahead of the LBA).
TEST_F(DosEmulator, MscdexGivesTheTableOfContents) {
  const std::string toc = OnC("TOC.TXT");
  std::printf("CDTOC.COM under %s:\n%s", DOSBOX_PROGRAM, toc.c_str());
  EXPECT_NE(std::string::npos, toc.find("\r\nTRACKS 1 4\r\n")) << toc;
  std::map<unsigned, int> starts = StartsInCueSheet(ReadFileBytes(mp3_.dir + "/rip/kelpa.cue"));
  ASSERT_EQ(4u, starts.size());
  std::map<unsigned, TocTrack> tracks = TocTracks();
  ASSERT_EQ(4u, tracks.size()) << toc;
  for (unsigned n : {1u, 2u}) {
    SCOPED_TRACE("track " + std::to_string(n));
    const int redBook = starts[n] + 150;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", redBook / 4500, redBook / 75 % 60, redBook % 75);
    EXPECT_EQ(time, tracks[n].time);
    EXPECT_EQ(starts[n], tracks[n].lba);
  }
  EXPECT_EQ(0x40u, tracks[1].control & 0x40u) << "track 1 is not a data track";
  for (unsigned n : {2u, 3u, 4u}) {
    EXPECT_EQ(0u, tracks[n].control & 0x40u) << "track " << n << " is not audio";
  }
}

// The Ogg Vorbis rip: every track and the lead-out where the disc's table
// has them.
TEST_F(DosEmulator, OggRipPutsEveryTrackAndTheLeadOutInPlace) {
  const std::string toc = OnC("TOC.TXT", ogg_);
  std::printf("CDTOC.COM under %s, the -ogg rip:\n%s", DOSBOX_PROGRAM, toc.c_str());
  EXPECT_NE(std::string::npos, toc.find("\r\nTRACKS 1 4\r\n")) << toc;
  std::map<unsigned, int> starts = StartsInCueSheet(ReadFileBytes(ogg_.dir + "/rip/kelpa.cue"));
  std::map<unsigned, TocTrack> tracks = TocTracks(ogg_);
  ASSERT_EQ(4u, tracks.size()) << toc;
  auto redBook = [](int lba) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", (lba + 150) / 4500, (lba + 150) / 75 % 60, (lba + 150) % 75);
    return std::string(time);
  };
  for (unsigned n = 1; n <= 4; ++n) {
    SCOPED_TRACE("track " + std::to_string(n));
    EXPECT_EQ(starts[n], tracks[n].lba);
    EXPECT_EQ(redBook(starts[n]), tracks[n].time);
  }
  // The disc maker's account of where the disc ends.
  int leadOut = -1;
  for (const std::string& line : Lines(ReadFileBytes(BuildPath("sample/reference/layout.txt")))) {
    std::sscanf(line.c_str(), "lead-out %d", &leadOut);
  }
  ASSERT_GT(leadOut, starts[4]);
  EXPECT_NE(std::string::npos, toc.find("\r\nLEADOUT " + redBook(leadOut) + " " + std::to_string(leadOut) + "\r\n"))
      << toc;
}

}  // namespace
