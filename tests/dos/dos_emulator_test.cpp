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
// track. Raw and Ogg Vorbis rips have every file's length exact: there
// every track and the lead-out lie where the disc has them.
#include "disc_image/sector.h"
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

// Runs DOSBox once, headless, with autoexec's lines after drive C: is
// mounted on c; everything it writes stays in dir, and it cannot outlive
// the test: the timeout kills it, then kills it harder.
RunResult RunDosbox(const std::string& dir, const std::string& c, const std::string& autoexec) {
  const std::string home = dir + "/home";
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(CDTOC_COM, c + "/CDTOC.COM", std::filesystem::copy_options::overwrite_existing);
  WriteFileBytes(dir + "/dosbox.conf",
                 "[sdl]\r\nfullscreen=false\r\noutput=surface\r\n"
                 "[mixer]\r\nrate=44100\r\n"
                 "[autoexec]\r\nmount c \"" +
                     c + "\"\r\n" + autoexec + "exit\r\n");
  RunSpec emulator;
  emulator.args = {"-k", "10", "120", DOSBOX_PROGRAM, "-conf", dir + "/dosbox.conf", "-noconsole", "-exit"};
  emulator.setEnv = {{"HOME", home},
                     {"XDG_CONFIG_HOME", home + "/.config"},
                     {"SDL_VIDEODRIVER", "dummy"},
                     {"SDL_AUDIODRIVER", "disk"},
                     {"SDL_DISKAUDIOFILE", dir + "/audio.raw"}};
  emulator.workDir = dir;
  return RunCommand("/usr/bin/timeout", emulator);
}

// CDTOC's lines for each track, and its lead-out as LBA (-1: none).
std::map<unsigned, TocTrack> ParseToc(const std::string& text, int* leadOut = nullptr) {
  std::map<unsigned, TocTrack> tracks;
  for (const std::string& line : Lines(text)) {
    unsigned n, control;
    char time[16];
    int lba;
    if (std::sscanf(line.c_str(), "TRACK %u %15s %d %x", &n, time, &lba, &control) == 4) {
      tracks[n] = {time, lba, control};
    }
    if (leadOut != nullptr && std::sscanf(line.c_str(), "LEADOUT %15s %d", time, &lba) == 2) {
      *leadOut = lba;
    }
  }
  return tracks;
}

class DosEmulator : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = MakeTempDir("dos");
    const std::string rip = dir_ + "/rip", c = dir_ + "/c";
    for (const std::string& folder : {rip, c, c + "/COPIED"}) {
      std::filesystem::create_directories(folder);
    }

    RunSpec launch;
    launch.args = {"kelpa"};
    launch.setEnv["VIRTUAL_CDROMS"] = BuildPath("sample/sample.cue");
    launch.workDir = rip;
    rip_ = RunMorvane(launch);

    files_ = FilesOf(BuildPath("sample/reference/track01.iso"), &folders_);
    std::string autoexec =
        "imgmount d \"" + rip + "/kelpa.mount.cue\" -t iso > C:\\MOUNT.TXT\r\n" + "c:\r\n" + "cdtoc > TOC.TXT\r\n";
    for (size_t i = 0; i < folders_.size(); ++i) {
      autoexec += "dir D:" + Dos(folders_[i]) + "\\ > DIR" + std::to_string(i) + ".TXT\r\n";
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      autoexec += "copy D:" + Dos(files_[i].path) + " C:\\COPIED\\F" + std::to_string(i) + " > NUL\r\n";
    }
    dosbox_ = RunDosbox(dir_, c, autoexec);
  }

  // A file the DOS side wrote on C:; DOSBox names it in capitals.
  static std::string OnC(const std::string& name) {
    const std::string path = dir_ + "/c/" + name;
    return FileExists(path) ? ReadFileBytes(path) : "";
  }

  static std::map<unsigned, TocTrack> TocTracks() { return ParseToc(OnC("TOC.TXT")); }

  static std::string dir_;
  static RunResult rip_, dosbox_;
  static std::vector<DiscFile> files_;
  static std::vector<std::string> folders_;
};

std::string DosEmulator::dir_;
RunResult DosEmulator::rip_, DosEmulator::dosbox_;
std::vector<DiscFile> DosEmulator::files_;
std::vector<std::string> DosEmulator::folders_;

TEST_F(DosEmulator, RipWritesTheEmulatorsSheet) {
  EXPECT_EQ(0, rip_.status) << rip_.err;
  EXPECT_BYTES_EQ(Golden("dos/kelpa.mount.cue"), ReadFileBytes(dir_ + "/rip/kelpa.mount.cue"));
}

TEST_F(DosEmulator, MountsTheSheet) {
  EXPECT_NE(124, dosbox_.status) << "DOSBox was stopped after 120 s";
  EXPECT_EQ(0, dosbox_.status) << dosbox_.out << dosbox_.err;
  EXPECT_NE(std::string::npos, OnC("MOUNT.TXT").find("Drive D is mounted as")) << OnC("MOUNT.TXT");
}

// DIR lists every file of the data track with its size, and COPY gives
// back the bytes the disc was made with.
TEST_F(DosEmulator, DirListsTheFilesAndCopiesEqualThem) {
  ASSERT_GE(files_.size(), 6u) << "iso-info listed too few files";
  const std::string iso = BuildPath("sample/reference/track01.iso");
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
    const std::string dir = OnC("DIR" + std::to_string(index) + ".TXT");
    EXPECT_TRUE(std::regex_search(dir, listed)) << dir;

    const std::string original = dir_ + "/original" + std::to_string(i);
    RunResult read = RunCommand(ISO_READ_PROGRAM, {{"-i", iso, "-e", file.path, "-o", original}, {}, {}, "", ""});
    ASSERT_EQ(0, read.status) << read.err;
    ASSERT_EQ(file.size, ReadFileBytes(original).size());
    EXPECT_TRUE(OnC("COPIED/F" + std::to_string(i)) == ReadFileBytes(original)) << "the copy differs";
  }
}

// MSCDEX's Audio Disk Info and Audio Track Info: four tracks, the first
// a data track, and tracks 1 and 2 where the disc's table has them (Red
// Book times run 150 frames ahead of the LBA).
TEST_F(DosEmulator, MscdexGivesTheTableOfContents) {
  const std::string toc = OnC("TOC.TXT");
  std::printf("CDTOC.COM under %s:\n%s", DOSBOX_PROGRAM, toc.c_str());
  EXPECT_NE(std::string::npos, toc.find("\r\nTRACKS 1 4\r\n")) << toc;
  std::map<unsigned, int> starts = StartsInCueSheet(ReadFileBytes(dir_ + "/rip/kelpa.cue"));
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

// An XA Mode 2 Form 1 data track (the sample's file system in Form 1
// sectors) gives the same image as a Mode 1 one, and the emulators' sheet
// types it MODE1/2048, the way DOSBox reads a 2048-byte image: 0.74 refuses
// MODE2/2048 and takes MODE2/2336 for no image at all.
TEST(DosEmulatorXa, MountsTheImageOfAnXaTrack) {
  const std::string dir = MakeTempDir("dos-xa");
  const std::string disc = dir + "/disc", rip = dir + "/rip", c = dir + "/c", home = dir + "/home";
  for (const std::string& folder : {disc, rip, c, home}) {
    std::filesystem::create_directories(folder);
  }
  const std::string iso = ReadFileBytes(BuildPath("sample/reference/track01.iso"));
  std::string raw;
  for (size_t i = 0; i * 2048 < iso.size(); ++i) {
    uint8_t sector[2352];
    disc_image::BuildMode2Sector(static_cast<int32_t>(i), false,
                                 reinterpret_cast<const uint8_t*>(iso.data() + i * 2048), sector);
    raw.append(reinterpret_cast<const char*>(sector), sizeof sector);
  }
  WriteFileBytes(disc + "/xa.bin", raw);
  WriteFileBytes(disc + "/xa.cue", "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");

  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv["VIRTUAL_CDROMS"] = disc + "/xa.cue";
  launch.workDir = rip;
  RunResult ripped = RunMorvane(launch);
  ASSERT_EQ(0, ripped.status) << ripped.out << ripped.err;
  EXPECT_TRUE(ReadFileBytes(rip + "/kelpa01.iso") == iso);
  EXPECT_BYTES_EQ("FILE \"kelpa01.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n",
                  ReadFileBytes(rip + "/kelpa.mount.cue"));

  WriteFileBytes(dir + "/dosbox.conf",
                 "[sdl]\r\nfullscreen=false\r\noutput=surface\r\n[autoexec]\r\nmount c \"" + c + "\"\r\nimgmount d \"" +
                     rip + "/kelpa.mount.cue\" -t iso > C:\\MOUNT.TXT\r\ndir D:\\ > C:\\DIR.TXT\r\nexit\r\n");
  RunSpec emulator;
  emulator.args = {"-k", "10", "120", DOSBOX_PROGRAM, "-conf", dir + "/dosbox.conf", "-noconsole", "-exit"};
  emulator.setEnv = {{"HOME", home},
                     {"XDG_CONFIG_HOME", home + "/.config"},
                     {"SDL_VIDEODRIVER", "dummy"},
                     {"SDL_AUDIODRIVER", "disk"},
                     {"SDL_DISKAUDIOFILE", dir + "/audio.raw"}};
  emulator.workDir = dir;
  RunResult dosbox = RunCommand("/usr/bin/timeout", emulator);
  EXPECT_EQ(0, dosbox.status) << dosbox.out << dosbox.err;
  const std::string mounted = FileExists(c + "/MOUNT.TXT") ? ReadFileBytes(c + "/MOUNT.TXT") : "";
  EXPECT_NE(std::string::npos, mounted.find("Drive D is mounted as")) << mounted;
  const std::string listing = FileExists(c + "/DIR.TXT") ? ReadFileBytes(c + "/DIR.TXT") : "";
  EXPECT_NE(std::string::npos, listing.find("GAME     EXE             49,152")) << listing;
  EXPECT_NE(std::string::npos, listing.find("README   TXT")) << listing;
}

// The raw rips' sheets and a data-last disc's data-first sheet, each
// mounted in turn in one DOSBox run: with raw sectors every file's length
// is exact, so MSCDEX gives every track and the lead-out at the disc's own
// address. Two discs: the sample disc, and one of seven audio tracks of
// odd lengths after the sample's file system. A disc whose first track is
// audio is mounted through PREFIX.data.cue: the data track comes first,
// its files are there, the music after it. The same two discs ripped with
// -ogg, in the same run: an Ogg Vorbis file decodes to exactly its track's
// samples, so there too every track and the lead-out are the disc's.
class DosRawRips : public testing::Test {
 protected:
  // A disc made for the test: its sheet, and the true table of contents
  // (each track's start, then the lead-out) with the data track's number.
  struct Disc {
    std::string folder;
    std::vector<int> starts;
    int leadOut = 0;
  };

  static void SetUpTestSuite() {
    dir_ = MakeTempDir("dos_raw");
    const std::string c = dir_ + "/c";
    std::filesystem::create_directories(c);
    const std::string iso = BuildPath("sample/reference/track01.iso");
    const int dataSectors = static_cast<int>(ReadFileBytes(iso).size() / 2048);

    sample_ = {dir_ + "/sample", {0, 283, 4858, 8758}, 13258};
    rips_.push_back(Rip(BuildPath("sample/sample.cue"), sample_.folder, {"-raw", "kelpa"}));

    // Seven audio tracks of odd lengths after the data track and its pause.
    many_.folder = dir_ + "/many";
    std::filesystem::create_directories(many_.folder);
    std::filesystem::copy_file(iso, many_.folder + "/data.iso");
    std::string sheet = "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";
    many_.starts = {0};
    int at = dataSectors + 150;
    const int lengths[] = {1013, 77, 5, 301, 2251, 19, 646};
    for (int k = 0; k < 7; ++k) {
      const std::string name = "audio" + std::to_string(k + 2) + ".bin";
      std::string pcm(lengths[k] * 2352, '\0');
      for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<char>((i * (k + 3)) >> 4);
      }
      WriteFileBytes(many_.folder + "/" + name, pcm);
      sheet += "FILE \"" + name + "\" BINARY\r\n  TRACK 0" + std::to_string(k + 2) + " AUDIO\r\n" +
               (k == 0 ? "    PREGAP 00:02:00\r\n" : "") + (k == 3 ? "    FLAGS DCP\r\n" : "") +
               "    INDEX 01 00:00:00\r\n";
      many_.starts.push_back(at);
      at += lengths[k];
    }
    many_.leadOut = at;
    WriteFileBytes(many_.folder + "/disc.cue", sheet);
    rips_.push_back(Rip(many_.folder + "/disc.cue", many_.folder + "/rip", {"-raw", "kelpa"}));

    // Data last: two audio tracks, the pause, then the sample's file system.
    last_ = dir_ + "/last";
    std::filesystem::create_directories(last_);
    std::filesystem::copy_file(iso, last_ + "/data.iso");
    WriteFileBytes(last_ + "/music.bin", std::string(600 * 2352, '\x11'));
    WriteFileBytes(last_ + "/disc.cue",
                   "FILE \"music.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                   "  TRACK 02 AUDIO\r\n    INDEX 01 00:04:00\r\n"
                   "FILE \"data.iso\" BINARY\r\n  TRACK 03 MODE1/2048\r\n    PREGAP 00:02:00\r\n"
                   "    INDEX 01 00:00:00\r\n");
    rips_.push_back(Rip(last_ + "/disc.cue", last_ + "/rip", {"-raw", "kelpa"}));
    rips_.push_back(Rip(BuildPath("sample/sample.cue"), dir_ + "/sample-ogg", {"-ogg", "kelpa"}));
    rips_.push_back(Rip(many_.folder + "/disc.cue", many_.folder + "/rip-ogg", {"-ogg", "kelpa"}));

    std::string autoexec = "c:\r\n";
    const std::string sheets[] = {sample_.folder + "/kelpa.mount.cue", many_.folder + "/rip/kelpa.mount.cue",
                                  last_ + "/rip/kelpa.data.cue", dir_ + "/sample-ogg/kelpa.mount.cue",
                                  many_.folder + "/rip-ogg/kelpa.mount.cue"};
    for (int k = 0; k < 5; ++k) {
      const std::string n = std::to_string(k);
      autoexec += "imgmount d \"" + sheets[k] + "\" -t iso > MOUNT" + n + ".TXT\r\n" + "cdtoc > TOC" + n + ".TXT\r\n" +
                  "dir D:\\ > DIR" + n + ".TXT\r\n" + "imgmount -u d > NUL\r\n";
    }
    dosbox_ = RunDosbox(dir_, c, autoexec);
  }

  static RunResult Rip(const std::string& sheet, const std::string& folder, std::vector<std::string> args) {
    std::filesystem::create_directories(folder);
    RunSpec launch;
    launch.args = std::move(args);
    launch.setEnv["VIRTUAL_CDROMS"] = sheet;
    launch.workDir = folder;
    return RunMorvane(launch);
  }

  static std::string OnC(const std::string& name) {
    const std::string path = dir_ + "/c/" + name;
    return FileExists(path) ? ReadFileBytes(path) : "";
  }

  // Every start and the lead-out as MSCDEX gives them, against the disc's.
  static void ExpectTrueTable(int k, const Disc& disc) {
    const std::string toc = OnC("TOC" + std::to_string(k) + ".TXT");
    std::printf("CDTOC.COM on %s:\n%s", disc.folder.c_str(), toc.c_str());
    EXPECT_NE(std::string::npos, OnC("MOUNT" + std::to_string(k) + ".TXT").find("Drive D is mounted as"));
    int leadOut = -1;
    std::map<unsigned, TocTrack> tracks = ParseToc(toc, &leadOut);
    ASSERT_EQ(disc.starts.size(), tracks.size()) << toc;
    for (size_t n = 0; n < disc.starts.size(); ++n) {
      EXPECT_EQ(disc.starts[n], tracks[n + 1].lba) << "track " << n + 1;
    }
    EXPECT_EQ(disc.leadOut, leadOut);
    EXPECT_EQ(0x40u, tracks[1].control & 0x40u) << "track 1 is not a data track";
    EXPECT_NE(std::string::npos, OnC("DIR" + std::to_string(k) + ".TXT").find("GAME     EXE"));
  }

  static std::string dir_, last_;
  static Disc sample_, many_;
  static std::vector<RunResult> rips_;
  static RunResult dosbox_;
};

std::string DosRawRips::dir_, DosRawRips::last_;
DosRawRips::Disc DosRawRips::sample_, DosRawRips::many_;
std::vector<RunResult> DosRawRips::rips_;
RunResult DosRawRips::dosbox_;

TEST_F(DosRawRips, RipsAndEmulatorRun) {
  for (const RunResult& rip : rips_) {
    EXPECT_EQ(0, rip.status) << rip.err;
  }
  EXPECT_NE(124, dosbox_.status) << "DOSBox was stopped after 120 s";
  EXPECT_EQ(0, dosbox_.status) << dosbox_.out << dosbox_.err;
}

TEST_F(DosRawRips, SampleDiscTracksWhereTheDiscHasThem) { ExpectTrueTable(0, sample_); }

TEST_F(DosRawRips, OddLengthsTracksWhereTheDiscHasThem) { ExpectTrueTable(1, many_); }

TEST_F(DosRawRips, OggSampleDiscTracksWhereTheDiscHasThem) {
  ExpectTrueTable(3, sample_);
  EXPECT_NE(std::string::npos, ReadFileBytes(dir_ + "/sample-ogg/kelpa.mount.cue").find("FILE \"kelpa04.ogg\" MP3"));
}

TEST_F(DosRawRips, OggOddLengthsTracksWhereTheDiscHasThem) { ExpectTrueTable(4, many_); }

// The data-first sheet: three tracks, the data first with its files, the
// music after it at addresses of the sheet's own.
TEST_F(DosRawRips, DataLastDiscMountsThroughItsDataFirstSheet) {
  EXPECT_NE(std::string::npos, rips_[2].out.find("mount kelpa.data.cue")) << rips_[2].out;
  const std::string toc = OnC("TOC2.TXT");
  std::printf("CDTOC.COM on the data-first sheet:\n%s", toc.c_str());
  EXPECT_NE(std::string::npos, OnC("MOUNT2.TXT").find("Drive D is mounted as")) << OnC("MOUNT2.TXT");
  std::map<unsigned, TocTrack> tracks = ParseToc(toc);
  ASSERT_EQ(3u, tracks.size()) << toc;
  EXPECT_EQ(0x40u, tracks[1].control & 0x40u);
  EXPECT_EQ(0u, tracks[2].control & 0x40u);
  EXPECT_EQ(0u, tracks[3].control & 0x40u);
  EXPECT_NE(std::string::npos, OnC("DIR2.TXT").find("GAME     EXE")) << OnC("DIR2.TXT");
}

}  // namespace
