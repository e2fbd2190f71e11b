// Cue sheets written on Windows: FILE names with "\" and in another case
// than the files on disc.
#include "disc_image/disc_image.h"
#include "disc_image/sector.h"
#include "disc_image/test_images.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using disc_image::DiscImage;
using disc_image::LoadError;
using disc_image::ReadStatus;
using disc_image::SectorKind;

// The sheet lies in disc/, beside these files (each with its own seed):
//   Data/Track01.BIN (1)   track02.bin (2) and TRACK02.bin (3)
//   Music/a.bin (4) and MUSIC/a.bin (5)   exact.bin (6) and EXACT.bin (7)
TEST(SheetFileNames, AreLookedForWithoutRegardToCase) {
  const std::string top = MakeTempDir("lookup");
  const std::string dir = top + "/disc";
  // The empty entry comes first because it creates disc itself, the parent of the other three.
  // Having both Music and MUSIC needs a file system that tells case apart; elsewhere the second
  // mkdir fails and the assertion ends the test before a sheet is opened.
  for (const char* folder : {"", "/Data", "/Music", "/MUSIC"}) {
    ASSERT_EQ(0, mkdir((dir + folder).c_str(), 0700));
  }
  // No two files share a seed, so the bytes read back later show which of several similar names
  // was opened. Seeds start at 1, which leaves 0 free to mark a refusal in the cases below.
  const std::pair<const char*, uint32_t> files[] = {{"Data/Track01.BIN", 1}, {"track02.bin", 2}, {"TRACK02.bin", 3},
                                                    {"Music/a.bin", 4},      {"MUSIC/a.bin", 5}, {"exact.bin", 6},
                                                    {"EXACT.bin", 7}};
  for (const auto& file : files) {
    test_images::WriteAudioFile(dir + "/" + file.first, 10, file.second);
  }

  struct Case {
    std::string name;
    uint32_t seed;       // the file read; 0: refused
    std::string reason;  // when refused
  } cases[] = {
      {"Data\\Track01.BIN", 1, ""},
      {"data\\track01.bin", 1, ""},
      {"DATA/TRACK01.bin", 1, ""},
      {"./Data\\\\track01.bin", 1, ""},
      {"../disc/data/TRACK01.BIN", 1, ""},
      {dir + "/DATA/track01.bin", 1, ""},
      {"exact.bin", 6, ""},
      {"EXACT.bin", 7, ""},
      {"Exact.bin", 0,
       "\"Exact.bin\" is not there as written, and several files match it without regard to case: "
       "\"EXACT.bin\", \"exact.bin\""},
      {"Track02.BIN", 0,
       "\"Track02.BIN\" is not there as written, and several files match it without regard to case: "
       "\"TRACK02.bin\", \"track02.bin\""},
      {"music\\a.bin", 0,
       "\"music\\a.bin\" is not there as written, and several files match it without regard to case: "
       "\"MUSIC\", \"Music\""},
      {"missing.bin", 0, "cannot open \"missing.bin\" (No such file or directory)"},
      {"data\\missing.bin", 0, "cannot open \"data\\missing.bin\" (No such file or directory)"},
      {"Data\\Track01.BIN\\x", 0, "cannot open \"Data\\Track01.BIN\\x\" (Not a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir + "/game.cue", "FILE \"" + c.name + "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    LoadError error;
    std::unique_ptr<DiscImage> image = DiscImage::Open(dir + "/game.cue", &error);
    if (!c.seed) {
      EXPECT_FALSE(image);
      EXPECT_EQ(1, error.line);
      EXPECT_EQ(c.reason, error.reason);
      continue;
    }
    ASSERT_TRUE(image) << DescribeLoadError(error);
    uint8_t raw[disc_image::kRawSectorSize];
    SectorKind kind;
    ASSERT_EQ(ReadStatus::Ok, image->ReadSector(0, raw, &kind));
    // INDEX 01 at 00:00:00 puts LBA 0 at the file's first sector, so all 2352 bytes must equal
    // pattern sector 0 of the expected seed. Comparing inside EXPECT_TRUE keeps a mismatch from
    // printing binary data.
    EXPECT_TRUE(test_images::PatternSector(c.seed, 0) == std::string(reinterpret_cast<char*>(raw), sizeof raw));
  }
}

}  // namespace
