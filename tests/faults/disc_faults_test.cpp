// The discs and faults that used to end in "done!" over lost data, ripped
// by the built program from virtual drives: what the console shows, what
// the files hold, and the exit status.
#include "fault_support.h"
#include "support/golden.h"
#include "services/run_lock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr int kDataSectors = 300;
constexpr int kAudioSectors = 300;

// 2048 bytes a sector, each sector's own.
std::string DataBytes(int sectors) {
  std::string bytes;
  for (int s = 0; s < sectors; ++s) {
    std::string sector(2048, static_cast<char>(s * 29 + 3));
    std::snprintf(&sector[0], 24, "data sector %d", s);
    bytes += sector;
  }
  return bytes;
}

// 16-bit stereo at 44100 Hz: a tone that rises, so that every part of it
// is told apart from every other.
std::string AudioBytes(int sectors) {
  std::string bytes;
  for (int n = 0; n < sectors * 588; ++n) {
    double t = n / 44100.0;
    int16_t v = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (300 * t + 200 * t * t)));
    for (int channel = 0; channel < 2; ++channel) {
      bytes += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
      bytes += static_cast<char>(static_cast<uint16_t>(v) >> 8);
    }
  }
  return bytes;
}

// Raw Mode 2 sectors: sync, header with mode 2, and data.
// Raw XA Mode 2 sectors whose user data (at 24) are the 2048-byte sectors
// of data, each Form 1, or Form 2 where its index is in form2.
std::string XaBytes(const std::string& data, const std::vector<int>& form2 = {}, bool allForm2 = false) {
  std::string bytes;
  for (size_t s = 0; s * 2048 < data.size(); ++s) {
    std::string sector(2352, '\0');
    sector.replace(0, 12, "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    sector[15] = 2;
    const bool second = allForm2 || std::find(form2.begin(), form2.end(), static_cast<int>(s)) != form2.end();
    sector[18] = sector[22] = second ? 0x20 : 0x08;  // the submode, twice: Form 2, or data of Form 1
    sector.replace(24, 2048, data, s * 2048, 2048);
    bytes += sector;
  }
  return bytes;
}

// The console lines of one track as a terminal shows them (Screen).
std::string Done(const char* kind, int track) {
  char text[96];
  std::snprintf(text, sizeof text, "Dumping %s track #%d - kelpa%02d.%s...done!\n", kind, track, track,
                std::strcmp(kind, "ISO") == 0 ? "iso" : "mp3");
  return text;
}
// Stopped after its display was shown at least once: no line end.
std::string Stopped(const char* kind, int track) {
  char text[128];
  std::snprintf(text, sizeof text, "Dumping %s track #%d - kelpa%02d.%s...##%%  ##:## elapsed  ##:## remaining\n", kind,
                track, track, std::strcmp(kind, "ISO") == 0 ? "iso" : "mp3");
  return text;
}

const std::string kHeader =
    "\nDumping CUE DATA AUDIO using kelpa as a prefix\n"
    "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\n\n"
    "Creating cue sheet kelpa.cue...done!\n";

// The last lines before "All Done!" of a run that copies the whole disc.
const std::string kMountSheet = "Creating cue sheet kelpa.mount.cue...done!\n";
const std::string kLogLine = "Creating log kelpa.log...done!\n";
// After it, for a disc whose first track is audio: the sheet that DOS
// emulators can mount.
const std::string kDataFirstSheet =
    "Creating cue sheet kelpa.data.cue...done!\n"
    "kelpa.mount.cue starts with an audio track, which DOS emulators refuse: mount kelpa.data.cue, the data track as "
    "track 1 with the music after it\n";

struct Rip {
  RunResult run;
  std::string dir;
  std::string File(const std::string& name) const { return ReadFileBytes(dir + "/" + name); }
  bool Has(const std::string& name) const { return FileExists(dir + "/" + name); }
};

// Writes the disc's files and sheet into a fresh folder and rips it there.
Rip RipSheet(const std::string& sheet, const std::vector<std::pair<std::string, std::string>>& files) {
  Rip rip;
  rip.dir = MakeTempDir("faults-disc");
  std::string disc = rip.dir + "/disc";
  mkdir(disc.c_str(), 0755);
  for (const auto& file : files) {
    WriteFileBytes(disc + "/" + file.first, file.second);
  }
  WriteFileBytes(disc + "/disc.cue", sheet);
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv["VIRTUAL_CDROMS"] = disc + "/disc.cue";
  launch.workDir = rip.dir;
  rip.run = RunMorvane(launch);
  return rip;
}

// The audio of an MP3 covers exactly this many sectors: no more (nothing of
// the next track's sectors was encoded as sound), no less.
void ExpectSectorsOfAudio(const std::string& path, const std::string& reference, size_t sectors) {
  SCOPED_TRACE(path);
  Decoded decoded = DecodeMp3(path);
  ASSERT_TRUE(decoded.ok);
  const size_t frames = sectors * 588;
  EXPECT_GE(decoded.Frames() + 1152, frames);
  EXPECT_LE(decoded.Frames(), frames + 1152 + 2400);
  if (sectors >= 60) {
    EXPECT_GT(Likeness(decoded, reference.substr(0, frames * 4)), 0.9);
  }
}

// A data track, then an audio track whose first 150 sectors are its pause
// (INDEX 00, in the file): the data track's extent runs over the pause.
std::string DataThenAudio(const std::string& rem = "") {
  return rem +
         "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
         "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
}

TEST(DiscFaults, EachDiscAndFault) {
  const std::string data = DataBytes(kDataSectors), audio = AudioBytes(kAudioSectors);
  const std::string trackTwoAudio = audio.substr(150 * 2352);  // after its pause
  const std::string scratch = ": medium error: unrecovered read error\r\n";
  const std::string keptIso = "kelpa01.iso.part: kept, not whole\r\n";
  struct Case {
    const char* what;
    std::string sheet;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    std::string err, screen;
    int dataTrack;            // the data track's number
    int isoSectors;           // that its image holds; -1: no image at all
    std::vector<int> zeroed;  // its sectors that the image holds as zeros
    int mp3Track;             // the audio track's number
    std::string mp3Audio;     // what its MP3 holds
  } cases[] = {
      {"a clean audio pause after the data track",
       DataThenAudio(),
       {{"data.iso", data}, {"audio.bin", audio}},
       0,
       "",
       kHeader + Done("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {},
       2,
       trackTwoAudio},
      {"track-at-once run-out sectors that the drive refuses",
       DataThenAudio("REM MORVANE_UNREADABLE 298-299\n"),
       {{"data.iso", data}, {"audio.bin", audio}},
       0,
       "Track 1 ends at sector 298: sectors 298 to 299 (2 sectors) could not be read (medium error: unrecovered read "
       "error), which may be the track's run-out\r\n",
       kHeader + Done("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       298,
       {},
       2,
       trackTwoAudio},
      {"a scratch in the data track's run-out window, data after it",
       DataThenAudio("REM MORVANE_UNREADABLE 298\n"),
       {{"data.iso", data}, {"audio.bin", audio}},
       2,
       "Read error in track 1 at sector 298" + scratch + keptIso,
       kHeader + Stopped("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {298},
       2,
       trackTwoAudio},
      {"a run of scratches inside a data track",
       DataThenAudio("REM MORVANE_UNREADABLE 100-109\n"),
       {{"data.iso", data}, {"audio.bin", audio}},
       2,
       "Read errors in track 1 at sectors 100 to 109 (10 sectors)" + scratch + keptIso,
       kHeader + Stopped("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {100, 101, 102, 103, 104, 105, 106, 107, 108, 109},
       2,
       trackTwoAudio},
      {"unreadable inside a data track that is not the last",
       DataThenAudio("REM MORVANE_UNREADABLE 100\n"),
       {{"data.iso", data}, {"audio.bin", audio}},
       2,
       "Read error in track 1 at sector 100" + scratch + keptIso,
       kHeader + Stopped("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {100},
       2,
       trackTwoAudio},
      {"unreadable at a data track's first sector",
       DataThenAudio("REM MORVANE_UNREADABLE 0\n"),
       {{"data.iso", data}, {"audio.bin", audio}},
       2,
       "Read error in track 1 at sector 0" + scratch + keptIso,
       kHeader + Stopped("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {0},
       2,
       trackTwoAudio},
      {"unreadable inside the last audio track",
       DataThenAudio("REM MORVANE_UNREADABLE 520\n"),
       {{"data.iso", data}, {"audio.bin", audio}},
       2,
       "Read error in track 2 at sector 520" + scratch + "kelpa02.mp3.part: kept, not whole\r\n",
       kHeader + Done("ISO", 1) + Stopped("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {},
       2,
       trackTwoAudio.substr(0, 70 * 2352) + std::string(2352, '\0') + trackTwoAudio.substr(71 * 2352)},
      // XA: the same 2048 bytes of user data behind a subheader.
      {"an XA Mode 2 Form 1 data track",
       "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
       "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {{"mode2.bin", XaBytes(data)}, {"audio.bin", audio}},
       0,
       "",
       kHeader + Done("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {},
       2,
       audio},
      {"Form 2 sectors in a Form 1 data track",
       "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
       "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {{"mode2.bin", XaBytes(data, {100, 101})}, {"audio.bin", audio}},
       2,
       "Read errors in track 1 at sectors 100 to 101 (2 sectors): illegal request: illegal mode for this track\r\n" +
           keptIso,
       kHeader + Stopped("ISO", 1) + Done("AUDIO", 2) + kMountSheet + kLogLine + "\nAll Done!\n",
       1,
       kDataSectors,
       {100, 101},
       2,
       audio},
      {"a Mode 2 data track of Form 2 sectors",
       "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
       "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       {{"mode2.bin", XaBytes(data, {}, true)}, {"audio.bin", audio}},
       2,
       "Track 1 is not a Mode 1 or Mode 2 Form 1 data track\r\n"
       "kelpa.mount.cue: not written: track 1 left no file that holds any of its sectors\r\n",
       kHeader + Stopped("ISO", 1) + Done("AUDIO", 2) + kLogLine + "\nAll Done!\n",
       1,
       -1,
       {},
       2,
       audio},
      // The data track's pause is of its own mode: read as audio, it would
      // be encoded as noise.
      {"an audio track, then a data track",
       "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"data.iso\" BINARY\n  TRACK 02 MODE1/2048\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
       {{"audio.bin", audio}, {"data.iso", data}},
       0,
       "",
       kHeader + Done("AUDIO", 1) + Done("ISO", 2) + kMountSheet + kDataFirstSheet + kLogLine + "\nAll Done!\n",
       2,
       kDataSectors,
       {},
       1,
       audio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rip rip = RipSheet(c.sheet, c.files);
    EXPECT_EQ(c.status, rip.run.status);
    EXPECT_BYTES_EQ(c.err, rip.run.err);
    EXPECT_BYTES_EQ(c.screen, Screen(rip.run.out));
    // A file that is not whole is there only as NAME.part, as the line says.
    auto left = [&](const std::string& name) {
      bool part = c.err.find(name + ".part") != std::string::npos;
      EXPECT_NE(part, rip.Has(name)) << name;
      return part ? name + ".part" : name;
    };
    char iso[16];
    std::snprintf(iso, sizeof iso, "kelpa%02d.iso", c.dataTrack);
    if (c.isoSectors < 0) {
      EXPECT_FALSE(rip.Has(iso));
      EXPECT_FALSE(rip.Has(std::string(iso) + ".part"));
    } else {
      std::string image = data.substr(0, c.isoSectors * 2048u);
      for (int lba : c.zeroed) {
        image.replace(lba * 2048u, 2048, std::string(2048, '\0'));
      }
      std::string name = left(iso);
      EXPECT_TRUE(rip.File(name) == image) << rip.File(name).size() / 2048 << " sectors";
    }
    char mp3[16];
    std::snprintf(mp3, sizeof mp3, "kelpa%02d.mp3", c.mp3Track);
    ExpectSectorsOfAudio(rip.dir + "/" + left(mp3), c.mp3Audio, c.mp3Audio.size() / 2352);
  }
}

// Track numbers from 4 on: every file, line and cue sheet entry is the
// drive's own track, not one entry off.
TEST(DiscFaults, FirstTrackIsFour) {
  const std::string data = DataBytes(kDataSectors), audio = AudioBytes(kAudioSectors);
  Rip rip = RipSheet(
      "FILE \"data.iso\" BINARY\n  TRACK 04 MODE1/2048\n    INDEX 01 00:00:00\n"
      "FILE \"audio.bin\" BINARY\n  TRACK 05 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
      {{"data.iso", data}, {"audio.bin", audio}});
  EXPECT_EQ(0, rip.run.status);
  EXPECT_BYTES_EQ(
      "kelpa.mount.cue: its first track is 4: DOS emulators want a disc that starts at track 1, and refuse it\r\n",
      rip.run.err);
  EXPECT_BYTES_EQ(kHeader + Done("ISO", 4) + Done("AUDIO", 5) + kMountSheet + kLogLine + "\nAll Done!\n",
                  Screen(rip.run.out));
  EXPECT_BYTES_EQ(
      "FILE \"kelpa04.iso\" BINARY\r\nTRACK 4 MODE1/2352\r\nINDEX 1 00:00:00\r\n"
      "FILE \"kelpa05.mp3\" BINARY\r\nTRACK 5 AUDIO\r\nINDEX 1 00:06:00\r\n",
      rip.File("kelpa.cue"));
  EXPECT_TRUE(rip.File("kelpa04.iso") == data);
  ExpectSectorsOfAudio(rip.dir + "/kelpa05.mp3", audio.substr(150 * 2352), kAudioSectors - 150);
}

// An output named like a file that the drive is reading (the image itself,
// the cue sheet, a file the sheet names), from the folder of the image as a
// user would run it: that output is refused like a file that cannot be
// made, the input stays byte for byte, the other outputs are written.
TEST(DiscFaults, OutputNamedLikeTheDisc) {
  const std::string data = DataBytes(kDataSectors), audio = AudioBytes(kAudioSectors);
  const std::string kept = ": it is a file of the disc image being read, and is left as it is\r\n";
  const std::string sheet =
      "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
      "FILE \"game02.mp3\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  struct Case {
    const char* what;
    std::string drive;  // in the folder
    std::string kept;   // the input named like an output
    std::string out, err;
  } cases[] = {
      {"a plain image named like the data track's", "game01.iso", "game01.iso",
       "Creating cue sheet game.cue...done!\nDumping ISO track #1 - game01.iso....##:## elapsed  ##:## remaining\n"
       "Creating log game.log...done!\n\n",
       "Error creating file game01.iso\r\ngame01.iso" + kept +
           "game.mount.cue: not written: track 1 left no file that holds any of its sectors\r\n"},
      {"the cue sheet named like the one written", "game.cue", "game.cue",
       "Creating cue sheet game.cue...Could not open game.cue for writing\nDumping ISO track #1 - game01.iso...done!\n"
       "Dumping AUDIO track #2 - game02.mp3....##:## elapsed  ##:## remaining\n"
       "Creating cue sheet game.mount.cue...ends before track 2: no file holds any of its sectors\nCreating log "
       "game.log...done!\n\n",
       "game.cue" + kept + "Error creating file game02.mp3\r\ngame02.mp3" + kept +
           "game.mount.cue: ends before track 2: no file holds any of its sectors\r\n"
           "game.mount.cue.part: kept, not whole\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = MakeTempDir("faults-named");
    std::map<std::string, std::string> inputs;
    if (c.drive == "game01.iso") {
      inputs = {{"game01.iso", data}};
    } else {
      inputs = {{"game.cue", sheet}, {"data.iso", data}, {"game02.mp3", audio}};
    }
    for (const auto& input : inputs) {
      WriteFileBytes(dir + "/" + input.first, input.second);
    }
    RunSpec launch;
    launch.args = {"game"};
    launch.setEnv["VIRTUAL_CDROMS"] = dir + "/" + c.drive;
    launch.workDir = dir;
    RunResult run = RunMorvane(launch);
    EXPECT_EQ(2, run.status);
    EXPECT_BYTES_EQ(c.err, run.err);
    const std::string plan =
        "\nDumping CUE DATA AUDIO using game as a prefix\n"
        "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\n\n";
    EXPECT_BYTES_EQ(plan + c.out + "All Done!\n", Screen(run.out));
    for (const auto& input : inputs) {
      EXPECT_TRUE(ReadFileBytes(dir + "/" + input.first) == input.second) << input.first << " was changed";
    }
    if (c.drive == "game.cue") {
      EXPECT_TRUE(ReadFileBytes(dir + "/game01.iso") == data);
    } else {
      EXPECT_BYTES_EQ("FILE \"game01.iso\" BINARY\r\nTRACK 1 MODE1/2352\r\nINDEX 1 00:00:00\r\n",
                      ReadFileBytes(dir + "/game.cue"));
    }
  }
}

// A folder where nothing can be made: not even the run lock, so the run is
// refused before it writes anything, with the system's reason. Root writes
// anywhere it may, so for root the folder is a read-only mount.
TEST(DiscFaults, FolderThatCannotBeWritten) {
  std::string top = MakeTempDir("faults-readonly");
  std::string dir = top + "/out";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  std::string disc = TinyDisc(top);
  bool mounted = false;
  int reason = EACCES;
  if (geteuid() == 0) {
    ASSERT_EQ(0, mount("morvane-test", dir.c_str(), "tmpfs", MS_RDONLY, "size=4k")) << std::strerror(errno);
    mounted = true;
    reason = EROFS;
  } else {
    ASSERT_EQ(0, chmod(dir.c_str(), 0555));
  }
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv["VIRTUAL_CDROMS"] = disc;
  launch.workDir = dir;
  RunResult run = RunMorvane(launch);
  if (mounted) {
    umount2(dir.c_str(), MNT_DETACH);
  }
  EXPECT_EQ(1, run.status);
  EXPECT_BYTES_EQ(RunLockName("kelpa") + ": " + std::strerror(reason) + "\r\n", run.err);
  EXPECT_BYTES_EQ(kHeader.substr(0, kHeader.find("Creating")) +
                      "Could not make sure no other run is writing the files of kelpa in this folder...aborting\n",
                  Screen(run.out));
}

}  // namespace
