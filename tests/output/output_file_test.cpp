// Opening an output: a file that a drive holds open for reading (under a
// shared lock, as the disc-image code holds its files) is refused and left
// whole; anything else opens as fopen "wb" would.
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

TEST(OutputFile, RefusesAFileThatIsBeingRead) {
  std::string path = MakeTempDir("output_file") + "/game01.iso";
  WriteFileBytes(path, "the disc image");
  int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(0, flock(reader, LOCK_SH));
  errno = 0;
  EXPECT_EQ(nullptr, OpenOutputFile(path.c_str()));
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ("the disc image", ReadFileBytes(path));
  // Through another name for the same file as well.
  std::string other = path + ".link";
  ASSERT_EQ(0, link(path.c_str(), other.c_str()));
  EXPECT_EQ(nullptr, OpenOutputFile(other.c_str()));
  EXPECT_EQ("the disc image", ReadFileBytes(path));

  // Once the drive lets go, the file is an output like any other.
  close(reader);
  FILE* file = OpenOutputFile(path.c_str());
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(3u, std::fwrite("new", 1, 3, file));
  EXPECT_EQ(0, std::fclose(file));
  EXPECT_EQ("new", ReadFileBytes(path));
}

TEST(OutputFile, OpensAsFopenWouldOtherwise) {
  std::string dir = MakeTempDir("output_file");
  // A longer file than what is written: emptied first.
  WriteFileBytes(dir + "/old", std::string(5000, 'x'));
  FILE* file = OpenOutputFile((dir + "/old").c_str());
  ASSERT_NE(nullptr, file);
  std::fputs("short", file);
  std::fclose(file);
  EXPECT_EQ("short", ReadFileBytes(dir + "/old"));

  // A device keeps its own behaviour: it opens, and refuses the bytes.
  file = OpenOutputFile("/dev/full");
  ASSERT_NE(nullptr, file);
  std::fputs("bytes", file);
  errno = 0;
  EXPECT_NE(0, std::fclose(file));
  EXPECT_EQ(ENOSPC, errno);

  errno = 0;
  EXPECT_EQ(nullptr, OpenOutputFile((dir + "/no/such/folder").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
