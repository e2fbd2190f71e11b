// The files under a disc image: special files refused at once, every file
// locked against writers while the image lives, and reads that the system
// cuts short or fails.
#include "disc_image/disc_image.h"
#include "disc_image/image_file.h"
#include "disc_image/sector.h"
#include "disc_image/test_images.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using disc_image::DiscImage;
using disc_image::FileFault;
using disc_image::LoadError;
using disc_image::ReadStatus;
using disc_image::SectorKind;
using test_images::PatternSector;

// The body of a sheet with one audio track that starts at its file's first sector.
const std::string kAudioTrack = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

std::string SheetNaming(const std::string& name, const char* type = "BINARY") {
  return "FILE \"" + name + "\" " + type + "\n" + kAudioTrack;
}

// A FIFO nobody writes to would keep a blocking open() waiting for ever:
// the alarm turns such a hang into a failed test.
TEST(ImageFiles, SpecialFilesAreRefusedAtOnceByName) {
  const std::string dir = MakeTempDir("special");
  ASSERT_EQ(0, mkfifo((dir + "/pipe.iso").c_str(), 0600));
  ASSERT_EQ(0, mkfifo((dir + "/pipe.cue").c_str(), 0600));
  ASSERT_EQ(0, mkfifo((dir + "/pipe.bin").c_str(), 0600));
  ASSERT_EQ(0, mkdir((dir + "/folder.cue").c_str(), 0700));
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroed so that the path copied in below ends in a zero byte: std::string::copy writes no
  // terminator of its own.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir + "/sock.bin";
  // Strictly less, which leaves room for that zero byte; a long temporary folder fails here
  // instead of overrunning sun_path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what makes the socket's entry in the folder. Nothing has to listen on it for the
  // test to find a file of that type.
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  // The sheets reach the special files through a FILE line, once as BINARY and once as WAVE, so
  // both ways of taking a data file are tried. The names are relative to the sheet's folder,
  // except for /dev/null.
  WriteFileBytes(dir + "/names-pipe.cue", SheetNaming("pipe.bin"));
  WriteFileBytes(dir + "/names-wave-pipe.cue", SheetNaming("pipe.bin", "WAVE"));
  WriteFileBytes(dir + "/names-socket.cue", SheetNaming("sock.bin"));
  WriteFileBytes(dir + "/names-null.cue", SheetNaming("/dev/null"));

  // An image opened directly is named by its full path; a file reached through a sheet is named as
  // the sheet spells it, after the sheet's path and line.
  struct Case {
    std::string image;
    std::string message;
  } cases[] = {
      {dir + "/pipe.iso", "Disc image " + dir + "/pipe.iso: it is a FIFO, not a regular file"},
      {dir + "/pipe.cue", "Disc image " + dir + "/pipe.cue: it is a FIFO, not a regular file"},
      {dir + "/folder.cue", "Disc image " + dir + "/folder.cue: it is a folder, not a regular file"},
      {dir + "/sock.bin", "Disc image " + dir + "/sock.bin: it is a socket, not a regular file"},
      {"/dev/null", "Disc image /dev/null: it is a character device, not a regular file"},
      {dir + "/names-pipe.cue",
       "Disc image " + dir + "/names-pipe.cue, line 1: \"pipe.bin\" is a FIFO, not a regular file"},
      {dir + "/names-wave-pipe.cue",
       "Disc image " + dir + "/names-wave-pipe.cue, line 1: \"pipe.bin\" is a FIFO, not a regular file"},
      {dir + "/names-socket.cue",
       "Disc image " + dir + "/names-socket.cue, line 1: \"sock.bin\" is a socket, not a regular file"},
      {dir + "/names-null.cue",
       "Disc image " + dir + "/names-null.cue, line 1: \"/dev/null\" is a character device, not a regular file"},
  };
  // SIGALRM ends the whole test process by default, so the 30 seconds cover all the cases
  // together.
  alarm(30);
  for (const Case& c : cases) {
    LoadError error;
    EXPECT_FALSE(DiscImage::Open(c.image, &error));
    EXPECT_EQ(c.message, DescribeLoadError(error));
  }
  // Without this the pending alarm would go off in whichever test of the same process runs 30
  // seconds later.
  alarm(0);
  close(listener);
}

// Whether another open of path could take the lock that a writer takes.
bool WriterCouldLock(const std::string& path) {
  // flock() ties a lock to the open file description, not to the process. This fresh open
  // therefore competes with a lock that an image in this same process holds, and no second program
  // is needed. Read-only access is enough for an exclusive flock().
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  // LOCK_NB makes a held lock show at once as EWOULDBLOCK instead of blocking the test until the
  // image is gone.
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Any other errno means that the lock could not be tried at all, which must not pass for a file
  // that is held.
  EXPECT_TRUE(locked || errno == EWOULDBLOCK) << path;
  // Closing the only descriptor of this open also drops the lock if it was taken, so the probe
  // leaves nothing behind for the next open.
  close(fd);
  return locked;
}

// The sheet, its BINARY and WAVE files, and a plain .iso: each is held with
// a shared lock from the image's opening to its end; and a file that a
// writer holds is refused rather than read while it changes.
TEST(ImageFiles, EveryFileIsLockedWhileTheImageLives) {
  const std::string dir = MakeTempDir("locks");
  test_images::WriteMode1File(dir + "/data.bin", 20, 1, true, 0);
  ASSERT_TRUE(test_images::WriteWaveFile(dir + "/song.wav", 20, 2));
  WriteFileBytes(dir + "/disc.cue",
                 "FILE data.bin BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                 "FILE song.wav WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  test_images::WriteMode1File(dir + "/game.iso", 20, 3, true, 0);
  // The first three belong to the sheet's image and the last to the .iso, so the two images opened
  // below account for all four.
  const std::vector<std::string> files = {dir + "/disc.cue", dir + "/data.bin", dir + "/song.wav", dir + "/game.iso"};
  {
    LoadError error;
    std::unique_ptr<DiscImage> sheet = DiscImage::Open(dir + "/disc.cue", &error);
    ASSERT_TRUE(sheet) << DescribeLoadError(error);
    std::unique_ptr<DiscImage> iso = DiscImage::Open(dir + "/game.iso", &error);
    ASSERT_TRUE(iso) << DescribeLoadError(error);
    // Both images are still in scope here; their locks have to last beyond Open() itself.
    for (const std::string& file : files) {
      EXPECT_FALSE(WriterCouldLock(file)) << file;
    }
  }
  // The block's end has destroyed both images. A descriptor left open by either would keep its
  // file locked and fail this loop.
  for (const std::string& file : files) {
    EXPECT_TRUE(WriterCouldLock(file)) << file;
  }

  struct Case {
    std::string held;
    std::string message;
  } cases[] = {
      {dir + "/disc.cue",
       "Disc image " + dir + "/disc.cue: cannot open it (another program holds it locked for writing)"},
      {dir + "/song.wav",
       "Disc image " + dir +
           "/disc.cue, line 4: cannot open \"song.wav\" (another program holds it locked for writing)"},
  };
  for (const Case& c : cases) {
    // This descriptor plays the other program: being a separate open, its exclusive lock shuts out
    // the shared one that the image asks for.
    const int writer = open(c.held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, flock(writer, LOCK_EX | LOCK_NB));
    LoadError error;
    EXPECT_FALSE(DiscImage::Open(dir + "/disc.cue", &error));
    EXPECT_EQ(c.message, DescribeLoadError(error));
    // Frees the file before the next case, which would otherwise fail on the sheet's lock and
    // never get to song.wav.
    close(writer);
  }
}

// A read that the system cuts short is asked again for the rest and gives
// the same bytes; a read error fails that sector alone.
TEST(ImageFiles, ShortReadsAreFinishedAndReadErrorsFailTheirSector) {
  const std::string dir = MakeTempDir("filefaults");
  test_images::WriteAudioFile(dir + "/audio.bin", 10, 4);
  test_images::WriteMode1File(dir + "/cooked.bin", 10, 5, true, 0);
  WriteFileBytes(dir + "/disc.cue",
                 "FILE cooked.bin BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                 "FILE audio.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  // The offset counts bytes in the data file, the lba sectors on the disc. cooked.bin fills LBA 0
  // to 9 and audio.bin LBA 10 to 19, so byte 3 * 2352 + 100 of audio.bin is in its sector 3, LBA
  // 13. Byte 4 * 2352 - 1 is the last one of that same sector.
  struct Case {
    const char* what;
    std::string file;
    uint64_t offset;
    FileFault fault;
    int32_t lba;
    bool userDataOnly;
    ReadStatus status;
  } cases[] = {
      {"short in an audio sector", "audio.bin", 3 * 2352 + 100, FileFault::ShortRead, 13, false, ReadStatus::Ok},
      {"short at an audio sector's last byte", "audio.bin", 4 * 2352 - 1, FileFault::ShortRead, 13, false,
       ReadStatus::Ok},
      {"short in cooked data, made raw", "cooked.bin", 7 * 2048 + 1, FileFault::ShortRead, 7, false, ReadStatus::Ok},
      {"short in cooked data, user data", "cooked.bin", 7 * 2048 + 2047, FileFault::ShortRead, 7, true, ReadStatus::Ok},
      {"error in an audio sector", "audio.bin", 5 * 2352 + 2351, FileFault::IoError, 15, false, ReadStatus::Unreadable},
      {"error in cooked data", "cooked.bin", 2 * 2048, FileFault::IoError, 2, true, ReadStatus::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadError error;
    std::unique_ptr<DiscImage> image = DiscImage::Open(dir + "/disc.cue", &error);
    ASSERT_TRUE(image) << DescribeLoadError(error);
    // Set only once the image is open, so that the fault meets ReadSector() and not the reads of
    // Open().
    disc_image::InjectFileFault(dir + "/" + c.file, c.offset, c.fault);
    uint8_t raw[disc_image::kRawSectorSize];
    SectorKind kind;
    EXPECT_EQ(c.status, image->ReadSector(c.lba, raw, &kind, c.userDataOnly));
    // After a failed read the contents of raw are not looked at.
    if (c.status == ReadStatus::Ok) {
      uint8_t expected[disc_image::kRawSectorSize];
      if (c.lba < 10) {
        // The cooked file holds user data alone, so the sync, header, EDC and parity that
        // ReadSector() has to add are built here independently of the file, from the pattern of
        // seed 5.
        disc_image::BuildMode1Sector(c.lba, reinterpret_cast<const uint8_t*>(PatternSector(5, c.lba).data()), expected);
        // User data sits at byte 16 of the raw sector in both modes of reading. With userDataOnly
        // the bytes around it are left unchecked.
        EXPECT_EQ(0, std::memcmp(expected + 16, raw + 16, 2048));
        if (!c.userDataOnly) {
          EXPECT_EQ(0, std::memcmp(expected, raw, sizeof raw));
        }
      } else {
        // Audio sectors are stored whole, so all 2352 bytes must match; LBA 13 is index 3 of seed
        // 4.
        EXPECT_TRUE(PatternSector(4, c.lba - 10) == std::string(reinterpret_cast<char*>(raw), sizeof raw));
      }
    }
    // The sectors on either side do not touch the faulty byte.
    EXPECT_EQ(ReadStatus::Ok, image->ReadSector(c.lba - 1, raw, &kind));
    EXPECT_EQ(ReadStatus::Ok, image->ReadSector(c.lba + 1, raw, &kind));
    // Faults are set by path and not on an image, so they are cleared before the next case opens
    // the same files.
    disc_image::ClearFileFaults();
  }

  // The sheet itself goes through the same reads.
  disc_image::InjectFileFault(dir + "/disc.cue", 30, FileFault::ShortRead);
  // Byte 30 falls in the sheet's second line, as the first takes 23 bytes with its newline. A
  // short read that was not finished would lose the rest of the sheet.
  LoadError error;
  EXPECT_TRUE(DiscImage::Open(dir + "/disc.cue", &error)) << DescribeLoadError(error);
  disc_image::InjectFileFault(dir + "/disc.cue", 31, FileFault::IoError);
  EXPECT_FALSE(DiscImage::Open(dir + "/disc.cue", &error));
  // No line number here: the failure is in reading the sheet, not in anything that one of its
  // lines says.
  EXPECT_EQ("Disc image " + dir + "/disc.cue: cannot read it", DescribeLoadError(error));
  disc_image::ClearFileFaults();
}

}  // namespace
