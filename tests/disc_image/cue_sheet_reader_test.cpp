// Cue sheets and ISO files into track tables and sectors, compared with
// what libcdio's cd-info reads from the same sheets; broken sheets into one
// clear reason each.
#include "disc_image/disc_image.h"
#include "disc_image/sector.h"
#include "disc_image/test_images.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

namespace {

using disc_image::DiscImage;
using disc_image::LoadError;
using disc_image::ReadStatus;
using disc_image::SectorKind;
using test_images::PatternSector;

// One file to be made before a sheet is opened. The seed picks the pattern that fills its sectors.
// Files within one case have different seeds, so a sector taken from the wrong file, or from the
// wrong place in the right one, does not compare equal.
struct DataFileSpec {
  std::string name;
  // Audio and Raw files hold 2352 bytes a sector, and Cooked files hold only the 2048 user bytes.
  // The form must fit the TRACK mode in the sheet, because the sheet's times are turned into file
  // positions by that mode's sector size.
  enum { Audio, Raw, Cooked, Wave } form;
  uint32_t sectors;
  uint32_t seed;
};

// Makes the files under the exact names that the sheet's FILE lines use, in the folder where the
// sheet is also written, since those names carry no path. A WAVE file that cannot be made is
// recorded as a failure, but the files after it are still written.
void WriteFiles(const std::string& dir, const std::vector<DataFileSpec>& files) {
  for (const DataFileSpec& f : files) {
    const std::string path = dir + "/" + f.name;
    if (f.form == DataFileSpec::Audio) {
      test_images::WriteAudioFile(path, f.sectors, f.seed);
    }
    if (f.form == DataFileSpec::Raw) {
      test_images::WriteMode1File(path, f.sectors, f.seed, false, 0);
    }
    if (f.form == DataFileSpec::Cooked) {
      test_images::WriteMode1File(path, f.sectors, f.seed, true, 0);
    }
    if (f.form == DataFileSpec::Wave) {
      EXPECT_TRUE(test_images::WriteWaveFile(path, f.sectors, f.seed)) << path;
    }
  }
}

// Returns null after recording the failure together with the loader's own text. EXPECT is used
// because gtest's ASSERT macros need a function that returns void. The loops below test for null
// and go on to their next case.
std::unique_ptr<DiscImage> OpenOk(const std::string& path) {
  LoadError error;
  std::unique_ptr<DiscImage> image = DiscImage::Open(path, &error);
  EXPECT_TRUE(image) << DescribeLoadError(error);
  return image;
}

// What one track must look like in our table. In control, 0x01 is pre-emphasis, 0x02 is copy
// permitted, 0x04 is a data track and 0x08 is four channels, so FLAGS PRE 4CH gives 0x09 and a
// data track without flags gives 0x04.
struct ExpectedTrack {
  int number;
  uint8_t control;
  SectorKind kind;
  // The LBA of the track's INDEX 01, counted over the whole disc with generated gaps included, and
  // not the position within its file.
  int32_t start;
  int32_t libcdioShift;  // how far libcdio's address falls short of ours
};

// One sheet with its files and the table it must give. The shifts are subtracted from our
// addresses before they are compared with cd-info's, so they state exactly where the two are
// expected to differ. Where libcdioReadsIt is false the shifts are not used.
struct TableCase {
  const char* name;
  std::vector<DataFileSpec> files;
  std::string sheet;
  std::vector<ExpectedTrack> tracks;
  int32_t leadOut;
  bool libcdioReadsIt;  // libcdio takes the lead-out from the file named like the sheet
  int32_t libcdioLeadOutShift;
};

// The sheet is always "NAME.cue"; libcdio wants its first file to be NAME.bin.
std::vector<TableCase> TableCases() {
  // A second is 75 sectors. In "onefile", track 2 has INDEX 01 at 10 s, file sector 750, and the
  // 150 PREGAP sectors before it move it to LBA 900. Track 3 has INDEX 01 at 22 s, file sector
  // 1650, so LBA 1800, and the lead-out is 2000 + 150 = 2150. In "lowercase_postgap" track 2
  // starts at 200 + 150 = 350, and track 3 at 350 + 300 + 75 = 725.
  return {
      {"onefile",
       {{"onefile.bin", DataFileSpec::Audio, 2000, 1}},
       "FILE \"onefile.bin\" BINARY\n"
       "  TRACK 01 AUDIO\n    FLAGS DCP\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    FLAGS PRE 4CH\n    PREGAP 00:02:00\n    INDEX 01 00:10:00\n"
       "  TRACK 03 AUDIO\n    INDEX 00 00:20:00\n    INDEX 01 00:22:00\n",
       // libcdio leaves the 150 generated PREGAP sectors out of every later address.
       {{1, 0x02, SectorKind::Audio, 0, 0},
        {2, 0x09, SectorKind::Audio, 900, 150},
        {3, 0x00, SectorKind::Audio, 1800, 150}},
       2150,
       true,
       150},
      {"mixed",
       {{"mixed.bin", DataFileSpec::Raw, 300, 2},
        {"music.bin", DataFileSpec::Audio, 500, 3},
        {"last.bin", DataFileSpec::Audio, 400, 4}},
       "REM several files\r\nCATALOG 0123456789012\r\n"
       "FILE \"mixed.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
       "FILE \"music.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"
       "FILE \"last.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    FLAGS DCP\r\n    INDEX 01 00:00:00\r\n",
       // libcdio counts each file's INDEX times from LBA 0, not from where the file starts on the disc.
       {{1, 0x04, SectorKind::Mode1, 0, 0},
        {2, 0x00, SectorKind::Audio, 450, 300},
        {3, 0x02, SectorKind::Audio, 800, 800}},
       1200,
       true,
       900},
      {"cooked",
       {{"cooked.bin", DataFileSpec::Cooked, 200, 5}},
       "FILE \"cooked.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n",
       {{1, 0x04, SectorKind::Mode1, 0, 0}},
       // libcdio measures the file in 2352-byte sectors: 409600 / 2352.
       200,
       true,
       200 - 409600 / 2352},
      // Lower-case keywords, POSTGAP, MODE2 and WAVE are beyond libcdio's cue reader.
      {"lowercase_postgap",
       {{"data.iso", DataFileSpec::Cooked, 200, 6},
        {"song.wav", DataFileSpec::Wave, 300, 7},
        {"xa.bin", DataFileSpec::Audio, 100, 8}},
       "file data.iso binary\n  track 01 mode1/2048\n    index 01 00:00:00\n    postgap 00:02:00\n"
       "file \"song.wav\" wave\n  track 02 audio\n    index 01 00:00:00\n    postgap 00:01:00\n"
       "file xa.bin binary\n  track 03 mode2/2352\n    index 01 00:00:00\n",
       {{1, 0x04, SectorKind::Mode1, 0, 0}, {2, 0x00, SectorKind::Audio, 350, 0}, {3, 0x04, SectorKind::Mode2, 725, 0}},
       825,
       false,
       0},
  };
}

// Checks the table twice: first against the numbers written in the case, then against cd-info run
// on the same sheet. The first check stands alone for sheets that libcdio refuses.
TEST(CueSheetReader, TrackTablesAgreeWithLibcdio) {
  for (const TableCase& c : TableCases()) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeTempDir(c.name);
    WriteFiles(dir, c.files);
    // The sheet takes its name from the case, which is also the name of its first file in the
    // cases that libcdio reads.
    const std::string sheet = dir + "/" + c.name + ".cue";
    WriteFileBytes(sheet, c.sheet);
    std::unique_ptr<DiscImage> image = OpenOk(sheet);
    if (!image) {
      continue;
    }
    // The counts must agree before the loop indexes both lists. ASSERT leaves the whole test here,
    // so the cases after a wrong count are not run.
    ASSERT_EQ(c.tracks.size(), image->Tracks().size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const disc_image::Track& t = image->Tracks()[i];
      EXPECT_EQ(c.tracks[i].number, t.number);
      EXPECT_EQ(c.tracks[i].control, t.control) << "track " << t.number;
      EXPECT_EQ(c.tracks[i].kind, t.kind) << "track " << t.number;
      EXPECT_EQ(c.tracks[i].start, t.start) << "track " << t.number;
    }
    EXPECT_EQ(c.leadOut, image->LeadOut());

    std::vector<test_images::CdInfoTrack> theirs;
    // No case expects -1, so a lead-out that cd-info's listing did not supply cannot pass as a
    // match.
    int32_t theirLeadOut = -1;
    std::string output;
    const bool listed = test_images::CdInfo(sheet, &theirs, &theirLeadOut, &output);
    // A sheet marked as beyond libcdio must really be refused. If a libcdio starts to read it,
    // this fails and the case needs its shifts filled in.
    if (!c.libcdioReadsIt) {
      EXPECT_FALSE(listed) << output;
      continue;
    }
    ASSERT_TRUE(listed) << output;
    ASSERT_EQ(c.tracks.size(), theirs.size()) << output;
    for (size_t i = 0; i < theirs.size(); ++i) {
      const disc_image::Track& t = image->Tracks()[i];
      EXPECT_EQ(t.number, theirs[i].number);
      // Track 2 of "onefile" starts at 900 for us. Less its shift of 150 that is 750, the plain
      // INDEX time of 10 s that libcdio reports.
      EXPECT_EQ(t.start - c.tracks[i].libcdioShift, theirs[i].lsn) << "track " << t.number;
      EXPECT_EQ(t.kind != SectorKind::Audio, theirs[i].data) << "track " << t.number;
      EXPECT_EQ((t.control & 0x02) != 0, theirs[i].copy) << "track " << t.number;
      // Pre-emphasis and channel count have a meaning only for audio, so these two control bits
      // are not compared on data tracks.
      if (!theirs[i].data) {
        EXPECT_EQ((t.control & 0x01) != 0, theirs[i].preemphasis) << "track " << t.number;
        EXPECT_EQ((t.control & 0x08) ? 4 : 2, theirs[i].channels) << "track " << t.number;
      }
    }
    // For "cooked" the whole-number division 409600 / 2352 gives 174, so the shift is 26 and our
    // 200 becomes the 174 that libcdio reports. For "mixed" 1200 - 900 leaves 300, the length of
    // mixed.bin alone.
    EXPECT_EQ(image->LeadOut() - c.libcdioLeadOutShift, theirLeadOut) << output;
  }
}

// Which file sector, if any, each LBA of the "lowercase_postgap" and
// "onefile" discs comes from.
TEST(CueSheetReader, SectorsComeFromTheirFilesAndGapsAreGenerated) {
  // The four cases share one folder here. That works because no two of them use the same file
  // name; a new case that reuses a name with another seed would overwrite the earlier file and
  // break its probes.
  const std::string dir = MakeTempDir("sectors");
  for (const TableCase& c : TableCases()) {
    WriteFiles(dir, c.files);
  }
  for (const TableCase& c : TableCases()) {
    WriteFileBytes(dir + "/" + c.name + ".cue", c.sheet);
  }

  // One LBA and the sector it must give. The probes sit mostly at the edges of runs, where an
  // error of one shows. In "onefile", 749 is the last sector before the PREGAP, 750 and 899 are
  // the gap's first and last, and 900 goes on with file sector 750. From there on the file sector
  // is the LBA less 150, so 2149 is 1999.
  struct Probe {
    const char* sheet;
    int32_t lba;
    SectorKind kind;
    int seed;  // 0: a generated sector
    uint32_t fileSector;
  } probes[] = {
      {"onefile", 0, SectorKind::Audio, 1, 0},
      {"onefile", 749, SectorKind::Audio, 1, 749},
      {"onefile", 750, SectorKind::Audio, 0, 0},
      {"onefile", 899, SectorKind::Audio, 0, 0},
      {"onefile", 900, SectorKind::Audio, 1, 750},
      {"onefile", 1650, SectorKind::Audio, 1, 1500},
      {"onefile", 2149, SectorKind::Audio, 1, 1999},
      {"lowercase_postgap", 0, SectorKind::Mode1, 6, 0},
      {"lowercase_postgap", 199, SectorKind::Mode1, 6, 199},
      {"lowercase_postgap", 200, SectorKind::Mode1, 0, 0},
      {"lowercase_postgap", 349, SectorKind::Mode1, 0, 0},
      {"lowercase_postgap", 350, SectorKind::Audio, 7, 0},
      {"lowercase_postgap", 649, SectorKind::Audio, 7, 299},
      {"lowercase_postgap", 650, SectorKind::Audio, 0, 0},
      {"lowercase_postgap", 725, SectorKind::Mode2, 8, 0},
      {"lowercase_postgap", 824, SectorKind::Mode2, 8, 99},
      {"mixed", 299, SectorKind::Mode1, 2, 299},
      {"mixed", 300, SectorKind::Audio, 3, 0},
      {"mixed", 800, SectorKind::Audio, 4, 0},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::string(p.sheet) + " LBA " + std::to_string(p.lba));
    std::unique_ptr<DiscImage> image = OpenOk(dir + "/" + p.sheet + ".cue");
    if (!image) {
      continue;
    }
    uint8_t raw[disc_image::kRawSectorSize];
    SectorKind kind;
    ASSERT_EQ(ReadStatus::Ok, image->ReadSector(p.lba, raw, &kind));
    EXPECT_EQ(p.kind, kind);
    std::string expected;
    // A Mode 1 sector is compared whole, with the sync, header and check bytes that
    // BuildMode1Sector puts around the data. Its address comes from the LBA on the disc. In the
    // raw "mixed" file LBA and file sector are both 299, so the same construction serves there
    // too.
    if (p.kind == SectorKind::Mode1) {
      uint8_t built[disc_image::kRawSectorSize];
      // A gap that belongs to a Mode 1 track is not 2352 zero bytes but a complete Mode 1 sector
      // around 2048 zeros. The POSTGAP at LBA 200 to 349 of "lowercase_postgap" is such a gap.
      std::string data = p.seed ? PatternSector(p.seed, p.fileSector).substr(0, 2048) : std::string(2048, '\0');
      disc_image::BuildMode1Sector(p.lba, reinterpret_cast<const uint8_t*>(data.data()), built);
      expected.assign(reinterpret_cast<const char*>(built), sizeof built);
    } else if (p.kind == SectorKind::Mode2 && !p.seed) {
      // Stops the test if a probe is added for which no expected content is defined. Without it,
      // such a probe would be compared with 2352 plain zeros.
      FAIL() << "no generated Mode 2 sectors in these discs";
    } else {
      // Audio and file-backed Mode 2 sectors are expected byte for byte as the file holds them,
      // and a generated audio sector is digital silence.
      expected = p.seed ? PatternSector(p.seed, p.fileSector) : std::string(2352, '\0');
    }
    // Comparing inside EXPECT_TRUE keeps 2352 binary bytes out of the failure text. The
    // SCOPED_TRACE above already names the sheet and the LBA.
    EXPECT_TRUE(expected == std::string(reinterpret_cast<const char*>(raw), sizeof raw));
  }
  std::unique_ptr<DiscImage> image = OpenOk(dir + "/onefile.cue");
  uint8_t raw[disc_image::kRawSectorSize];
  SectorKind kind;
  // The lead-out address is the first one outside: 2149 is still read above, while 2150 and the
  // negative address are refused.
  EXPECT_EQ(ReadStatus::OutsideDisc, image->ReadSector(2150, raw, &kind));
  EXPECT_EQ(ReadStatus::OutsideDisc, image->ReadSector(-1, raw, &kind));
  // The "mixed" sheet ends its lines with CR LF, so this exact match also shows that no carriage
  // return is left on the last word of a line.
  EXPECT_EQ(std::string("0123456789012"), OpenOk(dir + "/mixed.cue")->Catalog());
}

// An image without a sheet: the file's 2048-byte sectors become a single data track that starts at
// LBA 0. The upper-case extension must be recognised as well.
TEST(CueSheetReader, PlainIsoIsOneMode1Track) {
  const std::string dir = MakeTempDir("iso");
  // 10 sectors and a half: the last one is read with zeros after the file's end.
  std::string bytes;
  // Ten sectors of 2048 bytes and one of 1024 make 21504 bytes. Divided by 2048 that is 10.5,
  // which must round up to a lead-out of 11 so that the tail of the file stays readable.
  for (uint32_t i = 0; i < 11; ++i) {
    bytes += PatternSector(9, i).substr(0, i < 10 ? 2048 : 1024);
  }
  WriteFileBytes(dir + "/game.ISO", bytes);
  std::unique_ptr<DiscImage> image = OpenOk(dir + "/game.ISO");
  ASSERT_TRUE(image);
  ASSERT_EQ(1u, image->Tracks().size());
  EXPECT_EQ(1, image->Tracks()[0].number);
  EXPECT_EQ(0x04, image->Tracks()[0].control);
  EXPECT_EQ(0, image->Tracks()[0].start);
  EXPECT_EQ(11, image->LeadOut());
  uint8_t raw[disc_image::kRawSectorSize];
  SectorKind kind;
  ASSERT_EQ(ReadStatus::Ok, image->ReadSector(10, raw, &kind));
  // User data starts 16 bytes into a raw Mode 1 sector, after 12 sync bytes and 4 header bytes.
  // Sector 10 begins at file byte 20480, and only its first 1024 bytes exist in the file.
  EXPECT_EQ(0, std::memcmp(raw + 16, bytes.data() + 10 * 2048, 1024));
  EXPECT_EQ(std::string(1024, '\0'), std::string(reinterpret_cast<char*>(raw) + 16 + 1024, 1024));
}

// WAVE files as sox writes them: CD audio is read from the data chunk on,
// also with a chunk of odd length before fmt (RIFF pads it by one byte);
// every other sample form is refused by name.
TEST(CueSheetReader, WaveFilesFromSox) {
  const std::string dir = MakeTempDir("wave");
  const std::string sheet = "FILE song.wav WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  struct Case {
    const char* name;
    // Extra format options for sox. An empty list leaves the form that must be accepted, and the
    // other entries each depart from 16-bit stereo PCM at 44100 Hz in sample size, channels, rate
    // or encoding.
    std::vector<std::string> soxFormat;
    bool listChunk;
    const char* reason;  // nullptr: read as CD audio
  } cases[] = {
      {"CD audio", {}, false, nullptr},
      {"CD audio after a LIST chunk", {}, true, nullptr},
      {"24-bit", {"-b", "24"}, false, "\"song.wav\" is not 16-bit stereo PCM at 44100 Hz"},
      {"mono", {"-c", "1"}, false, "\"song.wav\" is not 16-bit stereo PCM at 44100 Hz"},
      {"48 kHz", {"-r", "48000"}, false, "\"song.wav\" is not 16-bit stereo PCM at 44100 Hz"},
      {"u-law", {"-e", "u-law"}, false, "\"song.wav\" is not 16-bit stereo PCM at 44100 Hz"},
      {"float", {"-e", "floating-point", "-b", "32"}, false, "\"song.wav\" is not 16-bit stereo PCM at 44100 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wave = dir + "/song.wav";
    std::string output;
    ASSERT_TRUE(test_images::WriteWaveFile(wave, 30, 11, c.soxFormat, &output)) << output;
    if (c.listChunk) {
      std::string bytes = ReadFileBytes(wave);
      // The new chunk goes in at byte 12, right after "RIFF", the size and "WAVE". This makes sure
      // that a chunk boundary is there and that fmt really ends up behind the new chunk.
      ASSERT_EQ("fmt ", bytes.substr(12, 4));
      // The size field says 5 and the data is "INFO!", so one pad byte follows: 4 + 4 + 5 + 1 =
      // 14. The length must be given because the text contains zero bytes. A reader that steps
      // over 5 bytes instead of 6 would look for fmt one byte too early.
      const std::string list("LIST\x05\x00\x00\x00INFO!\x00", 14);
      bytes.insert(12, list);
      // The RIFF size counts what follows the first 8 bytes of the file, so it has grown by the 14
      // inserted bytes and is stored again, lowest byte first.
      const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
      for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<char>(riff >> (8 * i));
      }
      WriteFileBytes(wave, bytes);
    }
    WriteFileBytes(dir + "/song.cue", sheet);
    LoadError error;
    std::unique_ptr<DiscImage> image = DiscImage::Open(dir + "/song.cue", &error);
    if (c.reason) {
      EXPECT_FALSE(image);
      EXPECT_EQ(1, error.line);
      EXPECT_EQ(c.reason, error.reason);
      continue;
    }
    ASSERT_TRUE(image) << DescribeLoadError(error);
    // Only the data chunk counts towards the length: the file header and the LIST chunk must not
    // add a sector to the 30.
    EXPECT_EQ(30, image->LeadOut());
    uint8_t raw[disc_image::kRawSectorSize];
    SectorKind kind;
    // The first two sectors and the last one. If the data were taken from a wrong offset, the
    // pattern would be displaced in all of them.
    for (int32_t lba : {0, 1, 29}) {
      ASSERT_EQ(ReadStatus::Ok, image->ReadSector(lba, raw, &kind));
      EXPECT_TRUE(PatternSector(11, static_cast<uint32_t>(lba)) ==
                  std::string(reinterpret_cast<char*>(raw), sizeof raw))
          << "LBA " << lba;
    }
  }
}

// Sessions as CDRWIN marks them. Between two sessions the disc holds the
// lead-out before (6750 sectors after the first session, 2250 after a later
// one), the lead-in (4500) and the next session's first pregap of 150 just
// before its INDEX 01, and answers none of them; a pregap that the track
// declares is that pregap.
TEST(CueSheetReader, SessionsLieAfterTheGapBetweenThem) {
  const std::string dir = MakeTempDir("sessions");
  WriteFiles(dir, {{"music.bin", DataFileSpec::Audio, 600, 21},
                   {"data.bin", DataFileSpec::Cooked, 300, 22},
                   {"more.bin", DataFileSpec::Cooked, 100, 23},
                   {"all.bin", DataFileSpec::Audio, 900, 24}});
  // Track 2 has its INDEX 01 at 4 s, LBA 300, and the file ends the session at 600. The next
  // session's first INDEX 01 is then at 600 + 6750 + 4500 + 150 = 12000. A third session after a
  // lead-out at 12300 starts at 12300 + 2250 + 4500 + 150 = 19200.
  const std::string music =
      "FILE music.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n";
  // Only INDEX 01 addresses and lead-outs are listed, because the gaps follow from them. With
  // "short INDEX 00", 75 of the file's 300 sectors lie in the pregap, so 225 are left after 12000
  // and the lead-out is 12225.
  struct Case {
    const char* name;
    std::string sheet;
    std::vector<int32_t> starts;    // every track's INDEX 01
    std::vector<int32_t> leadOuts;  // every session's
    // A file sector that the disc holds at an LBA: seed, file sector, LBA.
    std::vector<std::array<int32_t, 3>> held;
  } cases[] = {
      {"own files",
       "REM SESSION 01\n" + music +
           "REM SESSION 02\nFILE data.bin BINARY\n  TRACK 03 MODE1/2048\n"
           "    INDEX 01 00:00:00\n",
       {0, 300, 12000},
       {600, 12300},
       {{21, 599, 599}, {22, 0, 12000}, {22, 299, 12299}}},
      // INDEX times keep counting the file's own sectors across the gap.
      {"one file",
       "FILE all.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nREM SESSION 02\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n",
       {0, 12000},
       {600, 12300},
       {{24, 599, 599}, {24, 600, 12000}, {24, 899, 12299}}},
      {"declared PREGAP",
       music + "REM SESSION 02\nFILE data.bin BINARY\n  TRACK 03 MODE1/2048\n"
               "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
       {0, 300, 12000},
       {600, 12300},
       {{22, 0, 12000}}},
      // 75 INDEX 00 sectors in the file, made up to 150 with 75 generated before them.
      {"short INDEX 00",
       music + "REM SESSION 02\nFILE data.bin BINARY\n  TRACK 03 MODE1/2048\n"
               "    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
       {0, 300, 12000},
       {600, 12225},
       {{22, 75, 12000}}},
      {"three sessions",
       music + "REM SESSION 02\nFILE data.bin BINARY\n  TRACK 03 MODE1/2048\n"
               "    INDEX 01 00:00:00\nREM session 03\nFILE more.bin BINARY\n  TRACK 04 MODE1/2048\n"
               "    INDEX 01 00:00:00\n",
       {0, 300, 12000, 19200},
       {600, 12300, 19300},
       {{23, 0, 19200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir + "/disc.cue", c.sheet);
    std::unique_ptr<DiscImage> image = OpenOk(dir + "/disc.cue");
    if (!image) {
      continue;
    }
    std::vector<int32_t> starts, leadOuts;
    for (const disc_image::Track& t : image->Tracks()) {
      starts.push_back(t.start);
    }
    for (const disc_image::Session& s : image->Sessions()) {
      leadOuts.push_back(s.leadOut);
      // Sessions are numbered from 1 in the order of the list, so the position of the element
      // gives the expected number.
      EXPECT_EQ(&s - &image->Sessions()[0] + 1, s.number);
    }
    EXPECT_EQ(c.starts, starts);
    EXPECT_EQ(c.leadOuts, leadOuts);
    EXPECT_EQ(c.leadOuts.back(), image->LeadOut());
    // firstTrack and lastTrack are positions in Tracks(), counted from 0, and not track numbers.
    // The last session must reach the final track.
    EXPECT_EQ(image->Tracks().size() - 1, image->Sessions().back().lastTrack);
    uint8_t raw[disc_image::kRawSectorSize];
    SectorKind kind;
    for (size_t k = 1; k < image->Sessions().size(); ++k) {
      // The gap ends at INDEX 01 of the session's first track, not at its INDEX 00 or PREGAP.
      const int32_t gapEnd = image->Tracks()[image->Sessions()[k].firstTrack].start;
      EXPECT_EQ(image->Sessions()[k - 1].lastTrack + 1, image->Sessions()[k].firstTrack);
      // Tries the first sector of the gap and both ends of the 150-sector pregap, which are 600,
      // 11850 and 11999 for a second session at 12000. In "short INDEX 00" the last of these has a
      // sector in the file, and it must still be refused.
      for (int32_t lba : {image->Sessions()[k - 1].leadOut, gapEnd - 150, gapEnd - 1}) {
        EXPECT_EQ(ReadStatus::BetweenSessions, image->ReadSector(lba, raw, &kind)) << "LBA " << lba;
      }
      EXPECT_EQ(ReadStatus::Ok, image->ReadSector(gapEnd, raw, &kind));
    }
    for (const auto& h : c.held) {
      ASSERT_EQ(ReadStatus::Ok, image->ReadSector(h[2], raw, &kind)) << "LBA " << h[2];
      const std::string want = PatternSector(static_cast<uint32_t>(h[0]), static_cast<uint32_t>(h[1]));
      // Audio fills the whole raw sector, while of a Mode 1 sector only the 2048 user bytes come
      // from the file. ReadSector has just set kind, so the read must stay before this line.
      const size_t at = kind == SectorKind::Audio ? 0 : disc_image::kUserDataOffset;
      EXPECT_EQ(want.substr(0, kind == SectorKind::Audio ? 2352 : 2048),
                std::string(reinterpret_cast<char*>(raw) + at, kind == SectorKind::Audio ? 2352 : 2048))
          << "LBA " << h[2];
    }
  }
  // A disc without REM SESSION lines is one session of every track.
  WriteFileBytes(dir + "/plain.cue", music);
  std::unique_ptr<DiscImage> plain = OpenOk(dir + "/plain.cue");
  ASSERT_TRUE(plain);
  ASSERT_EQ(1u, plain->Sessions().size());
  // Two tracks, so the last one has position 1.
  EXPECT_EQ(1u, plain->Sessions()[0].lastTrack);
  EXPECT_EQ(600, plain->Sessions()[0].leadOut);
}

// A sheet that must be refused, with the exact line and text of the reason. Lines count from 1,
// and 0 means that the fault belongs to the sheet as a whole, as when it is empty.
struct BrokenCase {
  std::string sheet;
  int line;
  std::string reason;
};

// Each sheet uses a.bin (100 audio sectors), w.wav (20 sectors) and the
// text file t.txt, which is no WAVE file.
std::vector<BrokenCase> BrokenCases() {
  const std::string file = "FILE a.bin BINARY\n";
  const std::string track = "  TRACK 01 AUDIO\n";
  const std::string index = "    INDEX 01 00:00:00\n";
  // A fault that shows only later is reported where its cause stands: a track without INDEX 01 at
  // its TRACK line, even if the next TRACK reveals it. Lengths depend on the mode. The 235200
  // bytes of a.bin are 100 audio sectors, so an INDEX at 00:01:25, sector 100, is past the end.
  // With MODE1/2048 they make 114 whole sectors, so 00:01:50, sector 125, is refused too.
  return {
      {"", 0, "the sheet holds no FILE and no TRACK"},
      {"REM nothing\n", 0, "the sheet holds no FILE and no TRACK"},
      {file, 1, "this FILE has no TRACK"},
      {file + file + track + index, 1, "this FILE has no TRACK"},
      {"BLAH x\n" + file + track + index, 1, "unknown keyword \"BLAH\""},
      {file + track + "    INDX 01 00:00:00\n", 3, "unknown keyword \"INDX\""},
      {std::string("\x01\xFF\x00zz\n", 5), 1, "unknown keyword \"\\x01\\xFF\\x00zz\""},
      {"FILE \"a.bin BINARY\n", 1, "a quoted name is not closed"},
      {"FILE a.bin\n", 1, "FILE is incomplete (FILE name type)"},
      {"FILE a.bin MP3\n" + track + index, 1, "file type \"MP3\" is not supported (BINARY or WAVE)"},
      {"FILE missing.bin BINARY\n" + track + index, 1, "cannot open \"missing.bin\" (No such file or directory)"},
      {"FILE . BINARY\n" + track + index, 1, "\".\" is a folder, not a regular file"},
      {"FILE t.txt WAVE\n" + track + index, 1, "\"t.txt\" is not a WAVE file (no RIFF WAVE header)"},
      {track + index, 1, "TRACK comes before any FILE"},
      {file + "  TRACK 00 AUDIO\n" + index, 2, "track number \"00\" is not 01 to 99"},
      {file + "  TRACK 1x AUDIO\n" + index, 2, "track number \"1x\" is not 01 to 99"},
      {file + "  TRACK 01 CDG\n" + index, 2,
       "track mode \"CDG\" is not supported (AUDIO, MODE1/2048, MODE1/2352, MODE2/2352)"},
      {file + track + index + "  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n", 4, "track 03 does not follow track 01"},
      {"FILE w.wav WAVE\n  TRACK 01 MODE1/2352\n" + index, 2, "a WAVE file can hold only AUDIO tracks"},
      {file + track + "    FLAGS DCP XYZ\n" + index, 3, "unknown flag \"XYZ\" (DCP, 4CH, PRE, SCMS)"},
      {file + track, 2, "track 01 has no INDEX 01"},
      {file + track + "    INDEX 00 00:00:00\n  TRACK 02 AUDIO\n" + index, 2, "track 01 has no INDEX 01"},
      {file + track + "    INDEX 02 00:00:00\n", 3, "the track's first INDEX is 02, not 00 or 01"},
      {file + track + "    INDEX 00 00:00:00\n    INDEX 02 00:01:00\n", 4, "INDEX 02 does not follow INDEX 00"},
      {file + track + "    INDEX 01 00:00:75\n", 3, "bad time \"00:00:75\" (mm:ss:ff, ss below 60, ff below 75)"},
      {file + track + "    INDEX 01 00:60:00\n", 3, "bad time \"00:60:00\" (mm:ss:ff, ss below 60, ff below 75)"},
      {file + track + "    INDEX 01 0:0\n", 3, "bad time \"0:0\" (mm:ss:ff, ss below 60, ff below 75)"},
      {file + track + "    INDEX 01 00:00:00 extra\n", 3, "unexpected \"extra\" after INDEX"},
      {file + track + "    INDEX 00 00:00:10\n    INDEX 01 00:00:05\n", 4,
       "INDEX 01 lies before the track's previous INDEX"},
      {file + track + "    INDEX 01 00:00:30\n  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n", 5,
       "INDEX 01 does not lie after the previous track's last INDEX"},
      {file + track + "    INDEX 01 00:00:30\n  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n", 5,
       "INDEX 01 does not lie after the previous track's last INDEX"},
      {file + track + index + "    PREGAP 00:02:00\n", 4, "PREGAP comes after the track's INDEX"},
      {file + track + "    POSTGAP 00:02:00\n" + index, 3, "POSTGAP comes before the track's INDEX"},
      {file + track + index + "    POSTGAP 00:02:00\n    INDEX 02 00:00:10\n", 5,
       "INDEX comes after the track's POSTGAP"},
      {file + track + "    PREGAP 00:02:00\n    PREGAP 00:02:00\n" + index, 4, "the track has a second PREGAP"},
      {file + track + "    PREGAP 2\n" + index, 3, "bad time \"2\" (mm:ss:ff, ss below 60, ff below 75)"},
      {file + "  FLAGS DCP\n" + track + index, 2, "FLAGS comes before any TRACK"},
      {file + track + "    INDEX 01 00:01:25\n", 3, "\"a.bin\" is shorter than its tracks: it ends before this INDEX"},
      {file + track + index + "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n", 5,
       "\"a.bin\" is shorter than its tracks: it ends before this INDEX"},
      {file + "  TRACK 01 MODE1/2048\n" + index + "  TRACK 02 AUDIO\n    INDEX 01 00:01:50\n", 5,
       "\"a.bin\" is shorter than its tracks: it ends before this INDEX"},
      {file + track + "    PREGAP 99:59:74\n" + index, 2, "the disc would be longer than 99:59:74"},
      {"CATALOG 123\n" + file + track + index, 1, "CATALOG \"123\" is not 13 digits"},
      {"REM MORVANE_UNREADABLE\n" + file + track + index, 1, "MORVANE_UNREADABLE names no sector (LBA or first-last)"},
      {"REM MORVANE_UNREADABLE 5 9-3\n" + file + track + index, 1, "bad unreadable sector \"9-3\" (LBA or first-last)"},
      {"REM MORVANE_UNREADABLE x\n" + file + track + index, 1, "bad unreadable sector \"x\" (LBA or first-last)"},
      {"REM SESSION\n" + file + track + index, 1, "REM SESSION needs one session number, 01 to 99"},
      {"REM SESSION 1a\n" + file + track + index, 1, "REM SESSION needs one session number, 01 to 99"},
      {"REM SESSION 02\n" + file + track + index, 1, "the first session is 01, not 02"},
      {file + track + index + "REM SESSION 01\n", 4, "session 01 can only open the sheet, before any TRACK"},
      {file + track + index + "REM SESSION 03\n", 4, "session 03 does not follow session 01"},
      {"REM SESSION 01\nREM SESSION 02\n" + file + track + index, 1, "session 01 has no TRACK"},
      {file + track + index + "REM SESSION 02\n", 4, "session 02 has no TRACK"},
      {file + track + "REM SESSION 02\n" + index, 2, "track 01 has no INDEX 01"},
      {file + track + index + "REM SESSION 02\n    INDEX 02 00:00:10\n", 5,
       "INDEX comes after REM SESSION, before the session's first TRACK"},
      {file + track + index + "REM SESSION 02\n    POSTGAP 00:00:10\n", 5,
       "POSTGAP comes after REM SESSION, before the session's first TRACK"},
      {"REM MORVANE_OTHER_MODE 7-\n" + file + track + index, 1, "bad other-mode sector \"7-\" (LBA or first-last)"},
      {"REM MORVANE_DRIVE\n" + file + track + index, 1,
       "MORVANE_DRIVE takes one behaviour (UNFILTERED_AUDIO, UNTYPED_DATA, NO_READ_CD, DENSITY_82, "
       "BIG_ENDIAN_AUDIO or SHORT_TRANSFER)"},
      {"REM MORVANE_DRIVE SLOW\n" + file + track + index, 1,
       "unknown drive behaviour \"SLOW\" (UNFILTERED_AUDIO, UNTYPED_DATA, NO_READ_CD, DENSITY_82, BIG_ENDIAN_AUDIO or "
       "SHORT_TRANSFER)"},
      {"REM MORVANE_READ_OFFSET 5881\n" + file + track + index, 1,
       "MORVANE_READ_OFFSET takes one count of samples, from -5880 to 5880"},
      {"REM MORVANE_READ_OFFSET -\n" + file + track + index, 1,
       "MORVANE_READ_OFFSET takes one count of samples, from -5880 to 5880"},
      {"REM MORVANE_CONCEALED\n" + file + track + index, 1, "MORVANE_CONCEALED names no sector (LBA or first-last)"},
      {"REM MORVANE_JITTER 9-8\n" + file + track + index, 1, "bad jitter sector \"9-8\" (LBA or first-last)"},
      {"REM MORVANE_NO_C2 yes\n" + file + track + index, 1, "MORVANE_NO_C2 takes nothing after it"},
      {"REM MORVANE_DISC_CHANGE soon\n" + file + track + index, 1,
       "MORVANE_DISC_CHANGE is sectors-read [\"disc put in\"]"},
      {"REM MORVANE_DISC_CHANGE 10 a.cue b.cue\n" + file + track + index, 1,
       "MORVANE_DISC_CHANGE is sectors-read [\"disc put in\"]"},
  };
}

TEST(CueSheetReader, BrokenSheetsGiveOneClearReason) {
  const std::string dir = MakeTempDir("broken");
  test_images::WriteAudioFile(dir + "/a.bin", 100, 1);
  ASSERT_TRUE(test_images::WriteWaveFile(dir + "/w.wav", 20, 2));
  // The text is longer than a RIFF header, so the WAVE case is refused for what the header bytes
  // say and not because the file is too short to have one.
  WriteFileBytes(dir + "/t.txt", "just some text, long enough to be read as a header\n");
  int number = 0;
  for (const BrokenCase& c : BrokenCases()) {
    // A new name for each sheet, so that the check of error.path below also shows that the path
    // belongs to this very load.
    const std::string path = dir + "/broken" + std::to_string(++number) + ".cue";
    WriteFileBytes(path, c.sheet);
    LoadError error;
    std::unique_ptr<DiscImage> image = DiscImage::Open(path, &error);
    EXPECT_FALSE(image) << c.sheet;
    EXPECT_EQ(path, error.path);
    EXPECT_EQ(c.line, error.line) << c.sheet;
    EXPECT_EQ(c.reason, error.reason) << c.sheet;
  }
  LoadError error;
  EXPECT_FALSE(DiscImage::Open(dir + "/none.cue", &error));
  // When the sheet itself cannot be opened there is no line to name, and the text goes straight
  // from the path to the reason. The next case shows the form with a line.
  EXPECT_EQ("Disc image " + dir + "/none.cue: cannot open it (No such file or directory)", DescribeLoadError(error));
  WriteFileBytes(dir + "/x.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDX 01 00:00:00\n");
  EXPECT_FALSE(DiscImage::Open(dir + "/x.cue", &error));
  EXPECT_EQ("Disc image " + dir + "/x.cue, line 3: unknown keyword \"INDX\"", DescribeLoadError(error));
  // The file does not exist yet, so this is the missing image. The next two lines create it with
  // no bytes and open it again, which must fail for another reason.
  EXPECT_FALSE(DiscImage::Open(dir + "/empty.iso", &error));
  WriteFileBytes(dir + "/empty.iso", "");
  EXPECT_FALSE(DiscImage::Open(dir + "/empty.iso", &error));
  EXPECT_EQ("the image is empty", error.reason);
}

// Good sheets with bytes changed, lines dropped or doubled, and cut short:
// every outcome is a disc whose sectors can all be asked for, or a reason.
TEST(CueSheetReader, DamagedSheetsNeverCrash) {
  // The files of all table cases lie in one folder, so a sheet finds its data whichever seed it
  // came from. The two sheets added below use some of the same files.
  const std::string dir = MakeTempDir("fuzz");
  std::vector<std::string> seeds;
  for (const TableCase& c : TableCases()) {
    WriteFiles(dir, c.files);
    seeds.push_back(c.sheet);
  }
  // Adds what the table cases lack: a list of unreadable sectors, given both as a single LBA and
  // as a range, and a raw Mode 2 track.
  seeds.push_back(
      "REM MORVANE_UNREADABLE 3 5-9\nFILE onefile.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // Three sessions, so that damage also falls on REM SESSION lines. The second has an INDEX 00 and
  // the third a PREGAP, each of 75 sectors and so shorter than the 150 that lie before a session's
  // first INDEX 01.
  seeds.push_back(
      "REM SESSION 01\nFILE music.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "REM SESSION 02\nFILE mixed.bin BINARY\n  TRACK 02 MODE1/2352\n    INDEX 00 00:00:00\n"
      "    INDEX 01 00:01:00\nREM SESSION 03\nFILE cooked.bin BINARY\n  TRACK 03 MODE1/2048\n"
      "    PREGAP 00:01:00\n    INDEX 01 00:00:00\n");
  // With a fixed seed the generator gives the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(20240101);
  const std::string alphabet = "FILETRACKINDEXPREGAP0123456789: \"\n\r\t/\x00\xFF";
  int opened = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string sheet = seeds[random() % seeds.size()];
    const int edits = 1 + random() % 4;
    // One to four edits, each made on the result of the one before. Erasing or cutting can leave
    // nothing, and the loop must stop then, because the remainder by sheet.size() would divide by
    // zero.
    for (int e = 0; e < edits && !sheet.empty(); ++e) {
      const size_t at = random() % sheet.size();
      switch (random() % 5) {
        case 0:
          sheet[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          // Removes 1 to 12 bytes, or fewer at the end of the sheet, since erase stops there. This
          // can join two lines or take out part of a keyword.
          sheet.erase(at, 1 + random() % 12);
          break;
        case 2:
          // Copies up to 29 bytes from elsewhere in the sheet, which can double a keyword, a
          // number or a whole short line.
          sheet.insert(at, sheet.substr(random() % sheet.size(), random() % 30));
          break;
        case 3:
          // Keeps only the first bytes, as if the file had been cut short. With at equal to 0 the
          // sheet becomes empty.
          sheet.resize(at);
          break;
        default:
          sheet[at] = static_cast<char>(random());
          break;
      }
    }
    const std::string path = dir + "/fuzz.cue";
    WriteFileBytes(path, sheet);
    LoadError error;
    std::unique_ptr<DiscImage> image = DiscImage::Open(path, &error);
    if (!image) {
      EXPECT_FALSE(error.reason.empty()) << sheet;
      // A reason may quote bytes from the sheet, and those can now be of any value. The text must
      // still be a single line, so control characters have to be written out, as the "\x01" case
      // among the broken sheets shows.
      EXPECT_EQ(std::string::npos, DescribeLoadError(error).find('\n')) << sheet;
      continue;
    }
    ++opened;
    // The lines below take the last track, which needs at least one to be there. A sheet without
    // tracks must be a load error and not an empty disc.
    ASSERT_FALSE(image->Tracks().empty());
    uint8_t raw[disc_image::kRawSectorSize];
    SectorKind kind;
    // The status is left unchecked, because damage can turn these addresses into file sectors,
    // gaps or gaps between sessions. What matters is that each request returns, including the two
    // outside the disc, -1 and the lead-out.
    for (int32_t lba :
         {-1, 0, image->LeadOut() / 2, image->LeadOut() - 1, image->LeadOut(), image->Tracks().back().start}) {
      image->ReadSector(lba, raw, &kind);
    }
    // Whatever the damage did, a disc that opens has tracks with rising starts and numbers without
    // holes. A sheet that breaks this must have been refused with a reason.
    for (size_t i = 1; i < image->Tracks().size(); ++i) {
      EXPECT_LT(image->Tracks()[i - 1].start, image->Tracks()[i].start);
      EXPECT_EQ(image->Tracks()[i - 1].number + 1, image->Tracks()[i].number);
    }
    // The last track holds at least one sector, so it cannot start at or after the lead-out.
    EXPECT_LT(image->Tracks().back().start, image->LeadOut());
  }
  // Guards the test itself: if nearly all of the 1500 rounds were refused, the checks on opened
  // discs would pass without having run.
  EXPECT_GT(opened, 20);  // the damage left enough sheets whole to read sectors from
}

}  // namespace
