// Outputs: whole under their name or not there, names replaced rather than
// written through, names that are not files refused, and no file that the
// process reads ever replaced, by whatever name or mount it is reached.
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "services/output_file.h"
#include "services/seams_posix.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

namespace {

std::set<std::string> Names(const std::string& dir) {
  std::vector<std::string> names = NamesIn(dir);
  return std::set<std::string>(names.begin(), names.end());
}

// Begins path, writes bytes, and commits. 0 or the errno of the step that
// failed (a failed commit abandons the file).
int WriteWhole(const std::string& path, const std::string& bytes) {
  OutputFile* out = BeginOutput(path.c_str());
  if (out == nullptr) {
    return errno;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), OutputStream(out));
  int error = CommitOutput(out);
  if (error != 0) {
    AbandonOutput(out);
  }
  return error;
}

bool IsRegular(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(OutputFile, AppearsOnlyWhenWhole) {
  std::string dir = MakeTempDir("output_file");
  std::string name = dir + "/kelpa01.iso";
  WriteFileBytes(name, "earlier rip");
  OutputFile* out = BeginOutput(name.c_str());
  ASSERT_NE(nullptr, out);
  EXPECT_TRUE(OutputReplacesAFile(out));
  std::fputs("new bytes", OutputStream(out));
  std::fflush(OutputStream(out));
  // Written, not yet whole: the name still holds the earlier file, and the
  // bytes lie under a short name of their own beside it.
  EXPECT_EQ("earlier rip", ReadFileBytes(name));
  std::string working = OutputWorkingPath(out);
  EXPECT_EQ(dir + "/.morvane-", working.substr(0, working.size() - 6));
  EXPECT_EQ("new bytes", ReadFileBytes(working));
  ASSERT_EQ(0, CommitOutput(out));
  EXPECT_EQ("new bytes", ReadFileBytes(name));
  EXPECT_EQ(std::set<std::string>{"kelpa01.iso"}, Names(dir));
  // Made as fopen would: with the umask's permissions, not mkstemp's 0600.
  struct stat info;
  ASSERT_EQ(0, stat(name.c_str(), &info));
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666 & ~mask, info.st_mode & 0777);
}

TEST(OutputFile, NotWholeIsKeptAsPartOrAbandoned) {
  std::string dir = MakeTempDir("output_file");
  std::string name = dir + "/kelpa02.mp3";
  WriteFileBytes(name, "earlier rip");
  WriteFileBytes(name + ".part", "an older part");

  OutputFile* out = BeginOutput(name.c_str());
  ASSERT_NE(nullptr, out);
  std::fputs("half", OutputStream(out));
  std::string kept;
  ASSERT_EQ(0, KeepPartial(out, &kept));
  EXPECT_EQ(name + ".part", kept);
  EXPECT_EQ("half", ReadFileBytes(kept));
  EXPECT_EQ("earlier rip", ReadFileBytes(name));

  out = BeginOutput(name.c_str());
  ASSERT_NE(nullptr, out);
  std::fputs("unwanted", OutputStream(out));
  AbandonOutput(out);
  EXPECT_EQ((std::set<std::string>{"kelpa02.mp3", "kelpa02.mp3.part"}), Names(dir));
  EXPECT_EQ("earlier rip", ReadFileBytes(name));
}

// The flushes of outputs' bytes to the disk, through the services' seam:
// for each, whether the name the file was to take already led to it, and
// what the flush answers (0: the system's own answer).
struct Flushes {
  Flushes() { services_seams::flushToDisk = Flush; }
  ~Flushes() { services_seams::flushToDisk = ::fsync; }
  static int Flush(int fd) {
    struct stat file;
    struct stat named;
    afterNaming.push_back(fstat(fd, &file) == 0 && stat(name.c_str(), &named) == 0 && file.st_dev == named.st_dev &&
                          file.st_ino == named.st_ino);
    if (error != 0) {
      errno = error;
      return -1;
    }
    return ::fsync(fd);
  }
  static std::string name;
  static int error;
  static std::vector<bool> afterNaming;
};
std::string Flushes::name;
int Flushes::error = 0;
std::vector<bool> Flushes::afterNaming;

// A file is on the disk before its name leads to it, so that a crash never
// leaves a whole-looking file of lost bytes; a disk that refuses the flush
// leaves the earlier file as it was. A kept part is flushed as far as it
// goes, and kept even when it cannot be.
TEST(OutputFile, FlushedToTheDiskBeforeItTakesItsName) {
  struct Case {
    const char* what;
    int error;
    bool keep;
    int result;
    std::string whole;  // kelpa01.iso afterwards
    std::set<std::string> names;
  } cases[] = {
      {"whole", 0, false, 0, "new", {"kelpa01.iso"}},
      {"the disk refuses the flush", EIO, false, EIO, "earlier rip", {"kelpa01.iso"}},
      {"a file system that cannot flush files", EINVAL, false, 0, "new", {"kelpa01.iso"}},
      {"kept as a part", 0, true, 0, "earlier rip", {"kelpa01.iso", "kelpa01.iso.part"}},
      {"kept as a part, the flush refused", EIO, true, 0, "earlier rip", {"kelpa01.iso", "kelpa01.iso.part"}},
  };
  Flushes flushes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = MakeTempDir("output_file");
    std::string name = dir + "/kelpa01.iso";
    WriteFileBytes(name, "earlier rip");
    Flushes::name = c.keep ? name + ".part" : name;
    Flushes::error = c.error;
    Flushes::afterNaming.clear();
    OutputFile* out = BeginOutput(name.c_str());
    ASSERT_NE(nullptr, out);
    std::fputs("new", OutputStream(out));
    if (c.keep) {
      std::string kept;
      EXPECT_EQ(c.result, KeepPartial(out, &kept));
      EXPECT_EQ("new", ReadFileBytes(name + ".part"));
    } else {
      int result = CommitOutput(out);
      EXPECT_EQ(c.result, result);
      if (result != 0) {
        AbandonOutput(out);
      }
    }
    EXPECT_EQ(std::vector<bool>{false}, Flushes::afterNaming);
    EXPECT_EQ(c.whole, ReadFileBytes(name));
    EXPECT_EQ(c.names, Names(dir));
  }
}

// The encoder's VBR header opens the file by its name after the stream is
// closed: what it writes is part of the whole file.
TEST(OutputFile, AnotherWriterBetweenCloseAndCommit) {
  std::string dir = MakeTempDir("output_file");
  std::string name = dir + "/kelpa02.mp3";
  OutputFile* out = BeginOutput(name.c_str());
  ASSERT_NE(nullptr, out);
  std::fputs("frames", OutputStream(out));
  ASSERT_EQ(0, EndOutputWrites(out));
  EXPECT_EQ(nullptr, OutputStream(out));
  FILE* tagger = std::fopen(OutputWorkingPath(out), "r+b");
  ASSERT_NE(nullptr, tagger);
  std::fputs("TAG", tagger);
  std::fclose(tagger);
  ASSERT_EQ(0, CommitOutput(out));
  EXPECT_EQ("TAGmes", ReadFileBytes(name));
}

// Links at the final name give way to the new file; what they led to stays.
TEST(OutputFile, LinksAreReplacedNotWrittenThrough) {
  std::string dir = MakeTempDir("output_file");
  WriteFileBytes(dir + "/elsewhere", "someone's file");
  ASSERT_EQ(0, symlink("elsewhere", (dir + "/to-a-file").c_str()));
  ASSERT_EQ(0, symlink("nowhere/at/all", (dir + "/dangling").c_str()));
  ASSERT_EQ(0, mkdir((dir + "/backup").c_str(), 0755));
  WriteFileBytes(dir + "/backup/hard", "backed up");
  ASSERT_EQ(0, link((dir + "/backup/hard").c_str(), (dir + "/hard").c_str()));
  for (const char* name : {"to-a-file", "dangling", "hard"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, WriteWhole(dir + "/" + name, name));
    EXPECT_TRUE(IsRegular(dir + "/" + name));
    EXPECT_EQ(name, ReadFileBytes(dir + "/" + name));
  }
  EXPECT_EQ("someone's file", ReadFileBytes(dir + "/elsewhere"));
  EXPECT_FALSE(FileExists(dir + "/nowhere"));
  EXPECT_EQ("backed up", ReadFileBytes(dir + "/backup/hard"));
}

TEST(OutputFile, NamesThatAreNotFilesAreRefused) {
  std::string dir = MakeTempDir("output_file");
  ASSERT_EQ(0, mkdir((dir + "/folder").c_str(), 0755));
  ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0644));
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket", dir.c_str());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, symlink("/dev/null", (dir + "/device-link").c_str()));
  struct Case {
    std::string name;
    int error;
  } cases[] = {
      {dir + "/folder", kOutputNameIsFolder}, {dir + "/fifo", kOutputNameIsFifo},
      {dir + "/socket", kOutputNameIsSocket}, {"/dev/null", kOutputNameIsDevice},
      {dir + "/no/such/folder/x", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(nullptr, BeginOutput(c.name.c_str()));
    EXPECT_EQ(c.error, errno);
  }
  // A link to a device is a link: it is replaced, the device is not opened.
  EXPECT_EQ(0, WriteWhole(dir + "/device-link", "bytes"));
  EXPECT_TRUE(IsRegular(dir + "/device-link"));
  close(sock);
  EXPECT_EQ((std::set<std::string>{"folder", "fifo", "socket", "device-link"}), Names(dir));
}

// A file that this process reads, as a drive reads its image: refused by
// every name it has, and refused again at the commit if it became one in
// the meantime.
TEST(OutputFile, FilesThatTheRunReadsAreNeverReplaced) {
  std::string dir = MakeTempDir("output_file");
  std::string image = dir + "/game01.iso";
  std::string bytes(3 * 4096 + 100, 'd');
  bytes.replace(0, 5, "first");
  bytes.replace(bytes.size() - 4, 4, "last");
  WriteFileBytes(image, bytes);
  ASSERT_EQ(0, link(image.c_str(), (dir + "/hard-link").c_str()));
  ASSERT_EQ(0, symlink("game01.iso", (dir + "/sym-link").c_str()));
  // A copy with the same time and bytes is what a FUSE or overlay mount of
  // the file looks like, where device and inode differ: yet it is another
  // file.
  std::string copy = dir + "/copy";
  WriteFileBytes(copy, bytes);
  struct stat info;
  ASSERT_EQ(0, stat(image.c_str(), &info));
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, copy.c_str(), times, 0));

  int reader = open(image.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  for (const char* name : {"game01.iso", "hard-link", "sym-link"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(nullptr, BeginOutput((dir + "/" + name).c_str()));
    EXPECT_EQ(EBUSY, errno);
  }

  // The same bytes, at the same time or another, or another last block, are
  // another file; the file read is none the worse for the look at them.
  EXPECT_EQ(0, WriteWhole(copy, "new"));
  struct stat after;
  ASSERT_EQ(0, stat(image.c_str(), &after));
  EXPECT_EQ(info.st_atim.tv_sec, after.st_atim.tv_sec);
  EXPECT_EQ(info.st_atim.tv_nsec, after.st_atim.tv_nsec);
  std::string older = dir + "/older";
  WriteFileBytes(older, bytes);
  // File times tick coarsely: two files written at once may share one.
  const struct timespec before[2] = {{info.st_mtim.tv_sec - 10, 0}, {info.st_mtim.tv_sec - 10, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, older.c_str(), before, 0));
  std::string changed = dir + "/changed";
  WriteFileBytes(changed, bytes.substr(0, bytes.size() - 4) + "LAST");
  ASSERT_EQ(0, utimensat(AT_FDCWD, changed.c_str(), times, 0));
  EXPECT_EQ(0, WriteWhole(older, "new"));
  EXPECT_EQ(0, WriteWhole(changed, "new"));

  // Begun before the drive opened it: the commit finds it out.
  std::string late = dir + "/late.iso";
  WriteFileBytes(late, "a disc image");
  OutputFile* out = BeginOutput(late.c_str());
  ASSERT_NE(nullptr, out);
  int lateReader = open(late.c_str(), O_RDONLY);
  EXPECT_EQ(EBUSY, CommitOutput(out));
  AbandonOutput(out);
  EXPECT_EQ("a disc image", ReadFileBytes(late));
  close(lateReader);
  close(reader);

  // Let go of, it is an output like any other.
  EXPECT_EQ(0, WriteWhole(image, "new"));
  EXPECT_EQ(bytes, ReadFileBytes(dir + "/hard-link"));
}

// Another program that reads the file under a shared lock, as another run's
// drive does.
TEST(OutputFile, FilesThatAnotherProgramLocksAreNeverReplaced) {
  std::string dir = MakeTempDir("output_file");
  std::string image = dir + "/game01.iso";
  WriteFileBytes(image, "the disc image");
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    int fd = open(image.c_str(), O_RDONLY);
    flock(fd, LOCK_SH);
    close(ready[0]);
    close(ready[1]);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(0, read(ready[0], &byte, 1));
  close(ready[0]);
  errno = 0;
  EXPECT_EQ(nullptr, BeginOutput(image.c_str()));
  EXPECT_EQ(EBUSY, errno);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ("the disc image", ReadFileBytes(image));
}

// The part's name cannot be taken: a folder holds it, or it is one byte
// too long for the file system. Nothing of the file is kept, and its
// temporary file goes too.
TEST(OutputFile, NothingLeftWhenThePartsNameCannotBeTaken) {
  std::string dir = MakeTempDir("output_file");
  ASSERT_EQ(0, mkdir((dir + "/kelpa02.mp3.part").c_str(), 0755));
  const std::string longest(251, 'k');  // with ".part", 256 bytes: over NAME_MAX
  struct Case {
    std::string name;
    int error;
  } cases[] = {{"kelpa02.mp3", kOutputNameIsFolder}, {longest, ENAMETOOLONG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile* out = BeginOutput((dir + "/" + c.name).c_str());
    ASSERT_NE(nullptr, out);
    std::fputs("half", OutputStream(out));
    std::string kept = "unchanged";
    EXPECT_EQ(c.error, KeepPartial(out, &kept));
    EXPECT_EQ("unchanged", kept);
    EXPECT_EQ(std::set<std::string>{"kelpa02.mp3.part"}, Names(dir));
  }
}

// The folder goes while the file is written: nothing can be named or kept,
// and nothing is left.
TEST(OutputFile, FolderRemovedBeforeTheCommit) {
  std::string dir = MakeTempDir("output_file") + "/out";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  OutputFile* out = BeginOutput((dir + "/kelpa.cue").c_str());
  ASSERT_NE(nullptr, out);
  std::fputs("FILE", OutputStream(out));
  ASSERT_EQ(0, unlink(OutputWorkingPath(out)));
  ASSERT_EQ(0, rmdir(dir.c_str()));
  EXPECT_EQ(ENOENT, CommitOutput(out));
  std::string kept = "unchanged";
  EXPECT_EQ(ENOENT, KeepPartial(out, &kept));
  EXPECT_EQ("unchanged", kept);
  EXPECT_FALSE(FileExists(dir));
}

}  // namespace
