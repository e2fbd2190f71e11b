// make-sample-disc DIR: writes a small mixed-mode game disc, the same bytes
// on every run, for the README's main job and for the tests.
//
//   DIR/sample.cue, DIR/sample.bin   one BINARY file of raw 2352-byte sectors
//   DIR/reference/track01.iso        the ISO 9660 file system of track 1
//   DIR/reference/track02.pcm ...    each audio track as a rip reads it
//   DIR/reference/layout.txt         the track table and what each file holds
//
// Layout (LBAs absolute; N = sectors of the file system):
//   track 1  MODE1/2352  INDEX 01 at 0: the file system, raw Mode 1 sectors
//                        with EDC and ECC
//   track 2  AUDIO       INDEX 00 at N (150 sectors of count-in clicks, in
//                        the file), INDEX 01 at N + 150, 60 seconds
//   track 3  AUDIO       INDEX 00 (75 sectors of a quiet drone, in the
//                        file), then INDEX 01, 50 seconds
//   track 4  AUDIO       PREGAP 00:02:00 (150 generated silent sectors),
//                        then INDEX 01, 60 seconds, up to the lead-out
//
// A track's extent runs from its INDEX 01 to the next track's INDEX 01, or
// to the end of the disc for the last one, so a pregap belongs to the
// extent of the track before it. The references hold exactly that:
//   track01.iso  the N sectors of user data. Track 2's INDEX 00 sectors are
//                audio, so a Mode 1 read stops at them.
//   track02.pcm  track 2's music, then track 3's drone (4575 sectors)
//   track03.pcm  track 3's music, then the 150 silent PREGAP sectors of
//                track 4 (3900 sectors)
//   track04.pcm  track 4's music (4500 sectors)
// Each .pcm is raw 16-bit little-endian stereo at 44100 Hz.
#include "disc_image/sector.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSamplesPerSector = 588;
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "make-sample-disc: %s\n", message.c_str());
  std::exit(1);
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    Die("cannot create " + path + ": " + std::strerror(errno));
  }
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    Die("cannot write " + path);
  }
}

std::string ReadWhole(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    Die("cannot read " + path);
  }
  std::string bytes;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.append(buffer, got);
  }
  std::fclose(file);
  return bytes;
}

// Bytes that look like game data and are the same on every run.
std::string PseudoRandomBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(seed >> 24);
  }
  return bytes;
}

void RunXorriso(const std::string& tree, const std::string& iso, const std::string& log) {
  std::remove(iso.c_str());
  std::vector<std::string> args = {"xorriso",
                                   "-as",
                                   "mkisofs",
                                   "-quiet",
                                   "-o",
                                   iso,
                                   "-V",
                                   "MORVANE_SAMPLE",
                                   "-J",
                                   "-r",
                                   "-no-pad",
                                   "--set_all_file_dates",
                                   "2023111422132000",
                                   tree};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(&arg[0]);
  }
  argv.push_back(nullptr);
  // Fixed dates (in UTC, whatever the machine's zone) make every time stamp
  // and the volume's id the same on every run.
  std::vector<std::string> environment = {"SOURCE_DATE_EPOCH=1700000000", "TZ=UTC"};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "SOURCE_DATE_EPOCH=", 18) != 0 && std::strncmp(*e, "TZ=", 3) != 0) {
      environment.push_back(*e);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(&entry[0]);
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "xorriso", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    Die(std::string("cannot run xorriso (") + std::strerror(spawned) + "); install the xorriso package");
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fputs(ReadWhole(log).c_str(), stderr);
    Die("xorriso failed");
  }
  std::remove(log.c_str());
}

// The file system of track 1: a few files and folders of a small game.
std::string MakeFileSystem(const std::string& dir) {
  const std::string tree = dir + "/reference/iso-tree";
  std::string ignored;
  MakeFolder(tree);
  MakeFolder(tree + "/DATA");
  MakeFolder(tree + "/DATA/LEVELS");
  MakeFolder(tree + "/SAVE");
  WriteWhole(tree + "/README.TXT",
             "KELPA QUEST - sample game disc\r\n\r\nTrack 1 holds the game, tracks 2 to 4 its music.\r\n");
  WriteWhole(tree + "/GAME.EXE", "MZ" + PseudoRandomBytes(48 * 1024 - 2, 1));
  WriteWhole(tree + "/DATA/TILES.DAT", PseudoRandomBytes(96 * 1024 + 123, 2));
  WriteWhole(tree + "/DATA/LEVELS/LEVEL01.MAP", PseudoRandomBytes(20000, 3));
  WriteWhole(tree + "/DATA/LEVELS/LEVEL02.MAP", PseudoRandomBytes(30001, 4));
  WriteWhole(tree + "/SAVE/EMPTY.SAV", std::string(512, '\0'));
  const std::string iso = dir + "/reference/track01.iso";
  RunXorriso(tree, iso, dir + "/reference/xorriso.log");
  for (const char* path : {"/SAVE/EMPTY.SAV", "/DATA/LEVELS/LEVEL02.MAP", "/DATA/LEVELS/LEVEL01.MAP", "/DATA/TILES.DAT",
                           "/GAME.EXE", "/README.TXT"}) {
    std::remove((tree + path).c_str());
  }
  for (const char* path : {"/DATA/LEVELS", "/DATA", "/SAVE", ""}) {
    ::rmdir((tree + path).c_str());
  }
  return iso;
}

struct Stereo {
  double left;
  double right;
};

double Note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A soft attack and an exponential fall, t seconds into a note.
double Envelope(double t, double fall) { return std::min(1.0, t * 200.0) * std::exp(-t * fall); }

double SoftSquare(double phase) { return std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5; }

double Triangle(double phase) {
  double x = std::fmod(phase / (2 * kPi), 1.0);
  return 4 * std::fabs(x - 0.5) - 1;
}

// A march: square-ish melody on the left, bass on the right.
Stereo March(double t) {
  static const int melody[] = {0, 3, 5, 7, 10, 7, 5, 3, 0, -2, 0, 3, 5, 3, 0, -5};
  static const int bass[] = {-24, -17, -21, -19};
  const double beat = 0.25;
  int n = static_cast<int>(t / beat);
  double inNote = t - n * beat;
  double lead = 0.30 * SoftSquare(2 * kPi * Note(melody[n % 16]) * t) * Envelope(inNote, 6);
  int b = static_cast<int>(t / 0.5);
  double low = 0.45 * std::sin(2 * kPi * Note(bass[(b / 2) % 4]) * t) * Envelope(t - b * 0.5, 3);
  return {lead + 0.1 * low, low + 0.05 * lead};
}

// Arpeggios on the left over a held chord on the right.
Stereo Arpeggio(double t) {
  static const int chords[4][3] = {{-9, -5, -2}, {-7, -3, 0}, {-4, 0, 3}, {-5, -1, 2}};
  const int* chord = chords[static_cast<int>(t / 2.0) % 4];
  int step = static_cast<int>(t / 0.125);
  double inStep = t - step * 0.125;
  double arp = 0.35 * Triangle(2 * kPi * Note(chord[step % 3] + 12) * t) * Envelope(inStep, 12);
  double pad = 0;
  for (int i = 0; i < 3; ++i) {
    pad += std::sin(2 * kPi * Note(chord[i]) * t);
  }
  pad *= 0.12 * (0.8 + 0.2 * std::sin(2 * kPi * 0.5 * t));
  return {arp, pad};
}

// A rhythm: a lead with vibrato on the left, drums on the right.
Stereo Rhythm(double t, uint32_t* noise) {
  static const int tune[] = {7, 5, 3, 5, 7, 7, 7, -12, 5, 5, 5, -12, 7, 10, 10, -12};
  int n = static_cast<int>(t / 0.3);
  double inNote = t - n * 0.3;
  int pitch = tune[n % 16];
  double vibrato = 0.004 * std::sin(2 * kPi * 5.5 * t);
  double lead = pitch == -12 ? 0 : 0.35 * std::sin(2 * kPi * Note(pitch) * t * (1 + vibrato)) * Envelope(inNote, 2.5);
  double inBeat = std::fmod(t, 0.5);
  double kick = 0.6 * std::sin(2 * kPi * (55 + 90 * std::exp(-inBeat * 30)) * inBeat) * std::exp(-inBeat * 9);
  *noise = *noise * 1103515245u + 12345u;
  double hiss = (static_cast<double>(*noise >> 16 & 0x7FFF) / 16384.0 - 1.0);
  double inHat = std::fmod(t + 0.25, 0.5);
  double hat = 0.15 * hiss * std::exp(-inHat * 60);
  return {lead + 0.1 * kick, kick + hat};
}

Stereo CountIn(double t) {
  double inClick = std::fmod(t, 0.5);
  double click = std::exp(-inClick * 80);
  return {0.3 * click * std::sin(2 * kPi * 1000 * inClick), 0.3 * click * std::sin(2 * kPi * 1500 * inClick)};
}

Stereo Drone(double t) {
  double swell = std::min(1.0, t);
  return {0.08 * swell * std::sin(2 * kPi * 110 * t), 0.08 * swell * std::sin(2 * kPi * 165 * t)};
}

int16_t ToSample(double value) {
  double scaled = std::round(value * 32767.0);
  if (scaled > 32767) {
    scaled = 32767;
  }
  if (scaled < -32768) {
    scaled = -32768;
  }
  return static_cast<int16_t>(scaled);
}

class Writer {
 public:
  Writer(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) {
      Die("cannot create " + path);
    }
  }
  ~Writer() { Close(); }
  void Write(const uint8_t* bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, file_) != count) {
      Die("cannot write " + path_);
    }
  }
  void Close() {
    if (file_ && std::fclose(file_) != 0) {
      Die("cannot write " + path_);
    }
    file_ = nullptr;
  }

 private:
  std::string path_;
  FILE* file_;
};

// Writes sectors of music to the disc file and to the references.
void WriteAudio(int sectors, const std::function<Stereo(double)>& music, Writer* bin, Writer* reference) {
  uint8_t sector[disc_image::kRawSectorSize];
  for (int s = 0; s < sectors; ++s) {
    for (int i = 0; i < kSamplesPerSector; ++i) {
      Stereo value = music((s * kSamplesPerSector + i) / kRate);
      int16_t left = ToSample(value.left);
      int16_t right = ToSample(value.right);
      sector[4 * i + 0] = static_cast<uint8_t>(left);
      sector[4 * i + 1] = static_cast<uint8_t>(left >> 8);
      sector[4 * i + 2] = static_cast<uint8_t>(right);
      sector[4 * i + 3] = static_cast<uint8_t>(right >> 8);
    }
    if (bin) {
      bin->Write(sector, sizeof sector);
    }
    if (reference) {
      reference->Write(sector, sizeof sector);
    }
  }
}

std::string Time(int frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample-disc DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  MakeFolder(dir);
  MakeFolder(dir + "/reference");
  const std::string iso = ReadWhole(MakeFileSystem(dir));
  if (iso.empty() || iso.size() % disc_image::kUserDataSize != 0) {
    Die("xorriso wrote an odd-sized image");
  }
  const int isoSectors = static_cast<int>(iso.size() / disc_image::kUserDataSize);

  const int countIn = 150, march = 60 * 75, drone = 75, arpeggio = 50 * 75, gap = 150, rhythm = 60 * 75;
  Writer bin(dir + "/sample.bin");
  uint8_t raw[disc_image::kRawSectorSize];
  for (int lba = 0; lba < isoSectors; ++lba) {
    disc_image::BuildMode1Sector(lba, reinterpret_cast<const uint8_t*>(iso.data()) + lba * disc_image::kUserDataSize,
                                 raw);
    bin.Write(raw, sizeof raw);
  }
  {
    Writer track2(dir + "/reference/track02.pcm");
    WriteAudio(countIn, CountIn, &bin, nullptr);
    WriteAudio(march, March, &bin, &track2);
    WriteAudio(drone, Drone, &bin, &track2);
  }
  {
    Writer track3(dir + "/reference/track03.pcm");
    WriteAudio(arpeggio, Arpeggio, &bin, &track3);
    WriteAudio(
        gap,
        [](double) {
          return Stereo{0, 0};
        },
        nullptr, &track3);
  }
  {
    Writer track4(dir + "/reference/track04.pcm");
    uint32_t noise = 7;
    WriteAudio(
        rhythm, [&noise](double t) { return Rhythm(t, &noise); }, &bin, &track4);
  }
  bin.Close();

  const int track2Index0 = isoSectors;
  const int track2 = track2Index0 + countIn;
  const int track3Index0 = track2 + march;
  const int track3 = track3Index0 + drone;
  const int track4File = track3 + arpeggio;
  const std::string cue = std::string("REM Sample game disc written by make-sample-disc\r\n") +
                          "FILE \"sample.bin\" BINARY\r\n"
                          "  TRACK 01 MODE1/2352\r\n"
                          "    INDEX 01 00:00:00\r\n"
                          "  TRACK 02 AUDIO\r\n"
                          "    INDEX 00 " +
                          Time(track2Index0) + "\r\n" + "    INDEX 01 " + Time(track2) + "\r\n" +
                          "  TRACK 03 AUDIO\r\n"
                          "    INDEX 00 " +
                          Time(track3Index0) + "\r\n" + "    INDEX 01 " + Time(track3) + "\r\n" +
                          "  TRACK 04 AUDIO\r\n"
                          "    PREGAP " +
                          Time(gap) + "\r\n" + "    INDEX 01 " + Time(track4File) + "\r\n";
  WriteWhole(dir + "/sample.cue", cue);

  const int leadOut = track4File + gap + rhythm;
  std::string layout = "track  mode        INDEX 01 LBA  extent (sectors)\n";
  char line[128];
  std::snprintf(line, sizeof line, "01     MODE1/2352  %12d  %d (track01.iso: %d sectors of user data)\n", 0, track2,
                isoSectors);
  layout += line;
  std::snprintf(line, sizeof line, "02     AUDIO       %12d  %d (track02.pcm: music + track 3's INDEX 00)\n", track2,
                track3 - track2);
  layout += line;
  std::snprintf(line, sizeof line, "03     AUDIO       %12d  %d (track03.pcm: music + track 4's PREGAP silence)\n",
                track3, track4File + gap - track3);
  layout += line;
  std::snprintf(line, sizeof line, "04     AUDIO       %12d  %d (track04.pcm: music to the lead-out)\n",
                track4File + gap, leadOut - track4File - gap);
  layout += line;
  std::snprintf(line, sizeof line, "lead-out           %12d\n", leadOut);
  layout += line;
  WriteWhole(dir + "/reference/layout.txt", layout);
  return 0;
}
