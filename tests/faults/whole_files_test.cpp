// Every file of a rip is whole under its name or not there, whatever stops
// the run: a signal, a closed console reader, a file size limit, another run
// of the same prefix, links and odd files at the output names, the disc
// image reached through other mounts of the rip folder, the folder removed.
// The built program runs as a user would, over a virtual drive that takes a
// real drive's time where the run has to last long enough to be stopped.
#include "fault_support.h"
#include "support/folder_listing.h"
#include "support/golden.h"
#include "services/run_lock.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

constexpr int kDataSectors = 150;
constexpr int kAudioSectors = 150;
// One sector in 1/75 s: a track of 150 sectors lasts two seconds.
const char* const kSingleSpeed = "0,1";

using Names = std::set<std::string>;

Names FolderNames(const std::string& dir) {
  std::vector<std::string> names = NamesIn(dir);
  return Names(names.begin(), names.end());
}

bool IsRegular(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A disc of one data track and two audio tracks, in folder/disc.
std::string MakeDisc(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  std::string data;
  for (int s = 0; s < kDataSectors; ++s) {
    std::string sector(2048, static_cast<char>(s * 13 + 1));
    std::snprintf(&sector[0], 24, "data sector %d", s);
    data += sector;
  }
  WriteFileBytes(folder + "/data.iso", data);
  for (int track = 2; track <= 3; ++track) {
    std::string audio;
    for (int n = 0; n < kAudioSectors * 588; ++n) {
      int16_t v = static_cast<int16_t>(7000 * std::sin(n * 2 * M_PI * 220.0 * track / 44100));
      for (int channel = 0; channel < 2; ++channel) {
        audio += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
        audio += static_cast<char>(static_cast<uint16_t>(v) >> 8);
      }
    }
    WriteFileBytes(folder + "/audio" + std::to_string(track) + ".bin", audio);
  }
  const std::string sheet =
      "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
      "FILE \"audio2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"audio3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
  WriteFileBytes(folder + "/disc.cue", sheet);
  // Track 2 scratched at its 51st sector.
  WriteFileBytes(folder + "/scratched.cue", "REM MORVANE_UNREADABLE 200\n" + sheet);
  // A drive that never answers a read of sector 100.
  WriteFileBytes(folder + "/hanging.cue", "REM MORVANE_HANG 100\n" + sheet);
  return folder + "/disc.cue";
}

const Names kWholeRip = {"kelpa.cue", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3", "kelpa03.mp3"};
// The folder after such a run: those files and the run's log.
const Names kWholeRipFolder = {"kelpa.cue",   "kelpa.log",   "kelpa.mount.cue",
                               "kelpa01.iso", "kelpa02.mp3", "kelpa03.mp3"};

// The program started in the background: its console to files (or its
// standard output to a pipe the test reads), so that the test can wait for
// a point of the run and act there.
struct Started {
  pid_t pid = -1;
  std::string outPath, errPath;
  int outPipe = -1;
};

struct Launch {
  std::vector<std::string> args = {"kelpa"};
  std::string drives, workDir, consoleDir;
  const char* timing = nullptr;
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1: none
  bool outToPipe = false;
  std::map<std::string, std::string> env;  // added to the environment
};

Started Start(const Launch& launch) {
  Started run;
  run.outPath = launch.consoleDir + "/out";
  run.errPath = launch.consoleDir + "/err";
  int pipeFds[2] = {-1, -1};
  if (launch.outToPipe && pipe(pipeFds) != 0) {
    return run;
  }
  const std::string program = BuildPath("morvane");
  run.pid = fork();
  if (run.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = launch.outToPipe ? pipeFds[1] : open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    if (launch.outToPipe) {
      close(pipeFds[0]);
    }
    // The test program ignores SIGPIPE for its own pipes; a user's shell
    // starts the program with the default.
    signal(SIGPIPE, SIG_DFL);
    if (launch.fileSizeLimit >= 0) {
      rlimit limit = {static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (chdir(launch.workDir.c_str()) != 0) {
      _exit(126);
    }
    setenv("VIRTUAL_CDROMS", launch.drives.c_str(), 1);
    if (launch.timing != nullptr) {
      setenv("VIRTUAL_CDROM_TIMING", launch.timing, 1);
    }
    for (const auto& setting : launch.env) {
      setenv(setting.first.c_str(), setting.second.c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : launch.args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (launch.outToPipe) {
    close(pipeFds[1]);
    run.outPipe = pipeFds[0];
  }
  return run;
}

// Waits until the started program has printed text; false after a minute.
bool WaitForText(const Started& run, const std::string& text) {
  for (int k = 0; k < 6000; ++k) {
    FILE* file = std::fopen(run.outPath.c_str(), "rb");
    std::string bytes;
    if (file != nullptr) {
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
      }
      std::fclose(file);
    }
    if (bytes.find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

RunResult Finish(const Started& run) {
  RunResult result;
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (run.outPipe < 0) {
    result.out = ReadFileBytes(run.outPath);
  }
  result.err = ReadFileBytes(run.errPath);
  return result;
}

class WholeFiles : public testing::Test {
 protected:
  // The files of a run that nothing disturbed, to compare with.
  static void SetUpTestSuite() {
    std::string top = MakeTempDir("whole-reference");
    std::string rip = top + "/rip";
    mkdir(rip.c_str(), 0755);
    RunSpec launch;
    launch.setEnv["VIRTUAL_CDROMS"] = MakeDisc(top + "/disc");
    launch.args = {"kelpa"};
    launch.workDir = rip;
    RunResult run = RunMorvane(launch);
    ASSERT_EQ(0, run.status) << run.err;
    for (const std::string& name : kWholeRip) {
      reference_[name] = ReadFileBytes(rip + "/" + name);
    }
  }

  void SetUp() override {
    top_ = MakeTempDir("whole");
    rip_ = top_ + "/rip";
    console_ = top_ + "/console";
    mkdir(rip_.c_str(), 0755);
    mkdir(console_.c_str(), 0755);
    disc_ = MakeDisc(top_ + "/disc");
  }

  Launch Slow() const {
    Launch launch;
    launch.drives = disc_;
    launch.workDir = rip_;
    launch.consoleDir = console_;
    launch.timing = kSingleSpeed;
    return launch;
  }

  RunResult RipNow(const std::vector<std::string>& args, const std::string& drives = "") const {
    RunSpec launch;
    launch.args = args;
    launch.setEnv["VIRTUAL_CDROMS"] = drives.empty() ? disc_ : drives;
    launch.workDir = rip_;
    return RunMorvane(launch);
  }

  std::string File(const std::string& name) const { return ReadFileBytes(rip_ + "/" + name); }

  // Each whole file among names is the undisturbed run's, byte for byte.
  void ExpectWhole(const Names& names) const {
    for (const std::string& name : names) {
      EXPECT_TRUE(IsRegular(rip_ + "/" + name)) << name;
      EXPECT_TRUE(File(name) == reference_[name]) << name << " differs from an undisturbed rip";
    }
  }

  static std::map<std::string, std::string> reference_;
  std::string top_, rip_, console_, disc_;
};

std::map<std::string, std::string> WholeFiles::reference_;

// A signal in the middle of a track: the cue sheet and the tracks before it
// stay whole, what the track had is kept as NAME.part, no temporary file or
// lock is left, one line says so, and the process ends as the signal would.
TEST_F(WholeFiles, Interruptions) {
  struct Case {
    int signal;
    const char* during;  // the progress line to wait for
    Names whole;
    std::string part;
    std::string err;
  } cases[] = {
      {SIGINT,
       "Dumping ISO track #1",
       {"kelpa.cue"},
       "kelpa01.iso.part",
       "Interrupted (SIGINT) in track 1: kelpa01.iso.part kept, not whole; later tracks not copied\r\n"},
      {SIGTERM,
       "Dumping AUDIO track #2",
       {"kelpa.cue", "kelpa01.iso"},
       "kelpa02.mp3.part",
       "Interrupted (SIGTERM) in track 2: kelpa02.mp3.part kept, not whole; later tracks not copied\r\n"},
      {SIGHUP,
       "Dumping AUDIO track #3",
       {"kelpa.cue", "kelpa01.iso", "kelpa02.mp3"},
       "kelpa03.mp3.part",
       "Interrupted (SIGHUP) in track 3: kelpa03.mp3.part kept, not whole\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    SetUp();
    Started run = Start(Slow());
    ASSERT_TRUE(WaitForText(run, c.during));
    // Into the track, so that it has sectors to keep: the drive reads
    // ahead in blocks of up to 0.85 s at this speed (64 data sectors of the
    // data track's 133).
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    kill(run.pid, c.signal);
    RunResult result = Finish(run);
    EXPECT_EQ(128 + c.signal, result.status);
    EXPECT_BYTES_EQ(c.err, result.err);
    EXPECT_EQ(std::string::npos, result.out.find("All Done!"));
    Names expected = c.whole;
    expected.insert(c.part);
    expected.insert("kelpa.log.part");
    EXPECT_EQ(expected, FolderNames(rip_));
    ExpectWhole(c.whole);
    // The log of what was read, kept as not whole, ends where the run did.
    const std::string where = c.err.substr(c.err.find('('), c.err.find(':') - c.err.find('('));
    EXPECT_NE(std::string::npos, File("kelpa.log.part").find("  Ending: interrupted " + where + "\r\n"));
    std::string part = File(c.part);
    EXPECT_GT(part.size(), 0u);
    if (c.part.find(".iso") != std::string::npos) {
      EXPECT_LT(part.size(), kDataSectors * 2048u);
      EXPECT_TRUE(reference_["kelpa01.iso"].compare(0, part.size(), part) == 0);
    } else {
      // Encoded up to where it stopped, and closed as a stream.
      Decoded decoded = DecodeMp3(rip_ + "/" + c.part);
      EXPECT_TRUE(decoded.ok);
      EXPECT_LT(decoded.Frames(), kAudioSectors * 588u);
    }
  }
}

// A drive that never answers, behind a manager that leaves the request
// pending: an interruption still ends the run at once, as it does between
// sectors, with what the track had kept.
TEST_F(WholeFiles, InterruptedWhileTheDriveHangs) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    SetUp();
    Launch launch = Slow();
    launch.timing = nullptr;
    launch.drives = top_ + "/disc/hanging.cue";
    launch.env["WNASPI32_COMPLETION"] = "deferred";
    Started run = Start(launch);
    ASSERT_TRUE(WaitForText(run, "Dumping ISO track #1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(0, waitpid(run.pid, nullptr, WNOHANG)) << "the run did not wait at the drive";
    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, signal);
    // Without a bounded wait it would never end: give up on it after a while.
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
      ended = waitpid(run.pid, &status, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
      kill(run.pid, SIGKILL);
    }
    RunResult result = Finish(run);
    ASSERT_NE(0, ended) << "still waiting 20 s after the signal";
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_BYTES_EQ(std::string("Interrupted (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                        ") in track 1: kelpa01.iso.part kept, not whole; later tracks not copied\r\n",
                    ReadFileBytes(run.errPath));
    EXPECT_EQ((Names{"kelpa.cue", "kelpa.log.part", "kelpa01.iso.part"}), FolderNames(rip_));
    const std::string part = File("kelpa01.iso.part");
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), 100u * 2048);
    EXPECT_TRUE(reference_["kelpa01.iso"].compare(0, part.size(), part) == 0);
  }
}

// A console reader that goes away after 100 bytes (| head -c 100) costs the
// console text and nothing else.
TEST_F(WholeFiles, ConsoleReaderGoesAway) {
  Launch launch = Slow();
  launch.timing = nullptr;
  launch.outToPipe = true;
  Started run = Start(launch);
  char head[100];
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = read(run.outPipe, head + got, sizeof head - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(run.outPipe);
  RunResult result = Finish(run);
  EXPECT_EQ(100u, got);
  EXPECT_EQ(0, result.status);
  EXPECT_BYTES_EQ("", result.err);
  EXPECT_EQ(kWholeRipFolder, FolderNames(rip_));
  ExpectWhole(kWholeRip);
}

// A file size limit is a write error with its reason: the image is kept as
// NAME.part, the MP3s below the limit are whole.
TEST_F(WholeFiles, FileSizeLimit) {
  Launch launch = Slow();
  launch.timing = nullptr;
  launch.fileSizeLimit = 100000;
  RunResult result = Finish(Start(launch));
  EXPECT_EQ(2, result.status);
  EXPECT_BYTES_EQ("Output file write error\r\nkelpa01.iso: File too large\r\nkelpa01.iso.part: kept, not whole\r\n",
                  result.err);
  EXPECT_EQ((Names{"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso.part", "kelpa02.mp3", "kelpa03.mp3"}),
            FolderNames(rip_));
  ExpectWhole({"kelpa.cue", "kelpa02.mp3", "kelpa03.mp3"});
  std::string part = File("kelpa01.iso.part");
  EXPECT_LE(part.size(), 100000u);
  EXPECT_TRUE(reference_["kelpa01.iso"].compare(0, part.size(), part) == 0);
}

// A second run of the same prefix in the same folder is refused before it
// writes anything; another prefix is not; the first run's half-written
// image is nowhere under its name, so no other run can take it for a disc.
// A run that crashed stands in nobody's way.
TEST_F(WholeFiles, OneRunPerPrefixAndFolder) {
  Started first = Start(Slow());
  ASSERT_TRUE(WaitForText(first, "Dumping ISO track #1"));
  EXPECT_FALSE(FileExists(rip_ + "/kelpa01.iso"));
  RunResult second = RipNow({"kelpa"});
  EXPECT_EQ(1, second.status);
  EXPECT_EQ(std::string::npos, second.out.find("Creating cue sheet"));
  EXPECT_BYTES_EQ("Another run is writing the files of kelpa in this folder...aborting\r\n",
                  second.out.substr(second.out.rfind("\r\n", second.out.size() - 3) + 2));
  RunResult other = RipNow({"-cue", "other"});
  EXPECT_EQ(0, other.status);
  RunResult firstEnd = Finish(first);
  EXPECT_EQ(0, firstEnd.status);
  EXPECT_BYTES_EQ("", firstEnd.err);
  Names expected = kWholeRipFolder;
  expected.insert("other.cue");
  EXPECT_EQ(expected, FolderNames(rip_));
  ExpectWhole(kWholeRip);

  Started crashed = Start(Slow());
  ASSERT_TRUE(WaitForText(crashed, "Dumping ISO track #1"));
  kill(crashed.pid, SIGKILL);
  Finish(crashed);
  RunResult after = RipNow({"kelpa"});
  EXPECT_EQ(0, after.status);
  ExpectWhole(kWholeRip);
  for (const std::string& name : FolderNames(rip_)) {
    EXPECT_EQ(std::string::npos, name.find(".lock")) << name << " left behind";
  }
}

// Names that lead elsewhere are replaced by the new file, never written
// through; a FIFO or a folder at a name is refused and left as it is.
TEST_F(WholeFiles, LinksAndOddFilesAtTheOutputNames) {
  WriteFileBytes(top_ + "/outside.txt", "someone's file");
  ASSERT_EQ(0, symlink("../outside.txt", (rip_ + "/kelpa.cue").c_str()));
  ASSERT_EQ(0, symlink("../nowhere/kelpa01.iso", (rip_ + "/kelpa01.iso").c_str()));
  std::string backup = top_ + "/backup";
  mkdir(backup.c_str(), 0755);
  WriteFileBytes(backup + "/kelpa02.mp3", "last year's rip");
  ASSERT_EQ(0, link((backup + "/kelpa02.mp3").c_str(), (rip_ + "/kelpa02.mp3").c_str()));
  ASSERT_EQ(0, mkfifo((rip_ + "/kelpa03.mp3").c_str(), 0644));
  RunResult run = RipNow({"kelpa"});
  EXPECT_EQ(2, run.status);
  EXPECT_BYTES_EQ(
      "Error creating file kelpa03.mp3\r\nkelpa03.mp3: it is a FIFO, and is left as it is\r\n"
      "kelpa.mount.cue: ends before track 3: no file holds any of its sectors\r\n"
      "kelpa.mount.cue.part: kept, not whole\r\n",
      run.err);
  ExpectWhole({"kelpa.cue", "kelpa01.iso", "kelpa02.mp3"});
  EXPECT_EQ("someone's file", ReadFileBytes(top_ + "/outside.txt"));
  EXPECT_FALSE(FileExists(top_ + "/nowhere"));
  EXPECT_EQ("last year's rip", ReadFileBytes(backup + "/kelpa02.mp3"));
  struct stat info;
  ASSERT_EQ(0, lstat((rip_ + "/kelpa03.mp3").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ((Names{"kelpa.cue", "kelpa.log", "kelpa.mount.cue.part", "kelpa01.iso", "kelpa02.mp3", "kelpa03.mp3"}),
            FolderNames(rip_));

  ASSERT_EQ(0, mkdir((rip_ + "/folder.cue").c_str(), 0755));
  RunResult folder = RipNow({"-cue", "folder"});
  EXPECT_EQ(2, folder.status);
  EXPECT_BYTES_EQ("folder.cue: it is a folder, and is left as it is\r\n", folder.err);
  EXPECT_NE(std::string::npos,
            folder.out.find("Creating cue sheet folder.cue...Could not open folder.cue for writing\r\n"));
}

// A re-rip that fails keeps the earlier whole file as it was, and says so.
TEST_F(WholeFiles, FailedRerip) {
  ASSERT_EQ(0, RipNow({"kelpa"}).status);
  std::string scratched = disc_.substr(0, disc_.rfind('/')) + "/scratched.cue";
  RunResult again = RipNow({"-audio", "kelpa"}, scratched);
  EXPECT_EQ(2, again.status);
  EXPECT_BYTES_EQ(
      "Read error in track 2 at sector 200: medium error: unrecovered read error\r\n"
      "kelpa02.mp3.part: kept, not whole; the earlier kelpa02.mp3 is left as it was\r\n",
      again.err);
  ExpectWhole(kWholeRip);
  // The track in full, silence in place of the scratched sector.
  Decoded part = DecodeMp3(rip_ + "/kelpa02.mp3.part");
  EXPECT_TRUE(part.ok);
  EXPECT_GE(part.Frames() + 1152, kAudioSectors * 588u);
  // A whole re-rip outdoes the part.
  ASSERT_EQ(0, RipNow({"-audio", "kelpa"}).status);
  EXPECT_EQ(kWholeRipFolder, FolderNames(rip_));
  ExpectWhole(kWholeRip);
}

// What runs that died left: their temporary files and locks go with the
// next run in the folder, in one line; those of a live run of another
// prefix stay, and that run ends whole. An interrupted run's NAME.part goes
// once its file is whole.
TEST_F(WholeFiles, DeadRunsLeaveNothingForLong) {
  auto hidden = [&] {
    size_t count = 0;
    for (const std::string& name : FolderNames(rip_)) {
      count += name.compare(0, 9, ".morvane-") == 0;
    }
    return count;
  };
  Started interrupted = Start(Slow());
  ASSERT_TRUE(WaitForText(interrupted, "Dumping AUDIO track #2"));
  kill(interrupted.pid, SIGINT);
  Finish(interrupted);
  // A console of its own, so that the last run's text does not stand for
  // this one's.
  Launch again = Slow();
  again.consoleDir = top_ + "/disc";
  Started killed = Start(again);
  ASSERT_TRUE(WaitForText(killed, "kelpa01.iso...."));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(killed.pid, SIGKILL);
  Finish(killed);
  EXPECT_EQ(2u, hidden());  // its image's temporary file and its lock

  Launch other = Slow();
  other.args = {"-data", "other"};
  other.consoleDir = top_;
  Started live = Start(other);
  ASSERT_TRUE(WaitForText(live, "Dumping ISO track #1"));
  EXPECT_EQ(2u, hidden());  // now the live run's own
  RunResult rerip = RipNow({"kelpa"});
  EXPECT_EQ(0, rerip.status);
  EXPECT_BYTES_EQ("", rerip.err);
  RunResult otherEnd = Finish(live);
  EXPECT_EQ(0, otherEnd.status);
  EXPECT_BYTES_EQ("Removed 2 temporary files left in this folder by runs that died\r\n", otherEnd.err);
  Names expected = kWholeRipFolder;
  expected.insert({"other.log", "other01.iso"});
  EXPECT_EQ(expected, FolderNames(rip_));
  ExpectWhole(kWholeRip);
}

// The lock holds for names that differ in case beyond A-Z, and a lock that
// cannot be taken refuses the run, with its reason.
TEST_F(WholeFiles, RunLockForEveryName) {
  Launch first = Slow();
  first.args = {"-data", "\xC3\x84rger"};  // Ärger
  Started running = Start(first);
  ASSERT_TRUE(WaitForText(running, "Dumping ISO track #1"));
  RunResult second = RipNow({"-data", "\xC3\xA4rger"});  // ärger
  EXPECT_EQ(1, second.status);
  EXPECT_NE(std::string::npos,
            second.out.find("Another run is writing the files of \xC3\xA4rger in this folder...aborting\r\n"));
  EXPECT_EQ(0, Finish(running).status);

  std::string lock = rip_ + "/" + RunLockName("kelpa");
  ASSERT_EQ(0, symlink("elsewhere", lock.c_str()));
  RunResult linked = RipNow({"kelpa"});
  EXPECT_EQ(1, linked.status);
  EXPECT_BYTES_EQ(RunLockName("kelpa") + ": " + std::strerror(ELOOP) + "\r\n", linked.err);
  EXPECT_NE(
      std::string::npos,
      linked.out.find("Could not make sure no other run is writing the files of kelpa in this folder...aborting"));
  EXPECT_EQ(std::string::npos, linked.out.find("Creating cue sheet"));
}

// A copy of the disc image at an output name, byte for byte and with the
// image's times, is another file: it is replaced like any earlier output,
// and the image itself stays as it was.
TEST_F(WholeFiles, CopyOfTheImageIsReplaced) {
  std::string image = top_ + "/image.iso";
  WriteFileBytes(image, reference_["kelpa01.iso"]);
  std::string copy = rip_ + "/kelpa01.iso";
  ASSERT_EQ(0, RunCommand("/bin/cp", RunSpec{{"-p", image, copy}, {}, {}, "", ""}).status);
  struct stat before;
  ASSERT_EQ(0, stat(copy.c_str(), &before));
  RunResult run = RipNow({"-data", "kelpa"}, image);
  EXPECT_EQ(0, run.status);
  EXPECT_BYTES_EQ("", run.err);
  struct stat after;
  ASSERT_EQ(0, stat(copy.c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_TRUE(File("kelpa01.iso") == reference_["kelpa01.iso"]);
  EXPECT_TRUE(ReadFileBytes(image) == reference_["kelpa01.iso"]);
}

// The folder goes while the image is written: that track fails with its
// reason, the later ones cannot be made, and the run ends with 2.
TEST_F(WholeFiles, FolderRemovedDuringATrack) {
  Started run = Start(Slow());
  ASSERT_TRUE(WaitForText(run, "Dumping ISO track #1"));
  ASSERT_EQ(0, RunCommand("/bin/rm", RunSpec{{"-rf", rip_}, {}, {}, "", ""}).status);
  RunResult result = Finish(run);
  const std::string gone = ": No such file or directory\r\n";
  EXPECT_EQ(2, result.status);
  EXPECT_BYTES_EQ("Output file write error\r\nkelpa01.iso" + gone +
                      "kelpa01.iso: nothing of it kept (No such file or directory)\r\n"
                      "Error creating file kelpa02.mp3\r\nkelpa02.mp3" +
                      gone + "Error creating file kelpa03.mp3\r\nkelpa03.mp3" + gone +
                      "kelpa.mount.cue: not written: track 1 left no file that holds any of its sectors\r\n"
                      "kelpa.log" +
                      gone,
                  result.err);
  EXPECT_EQ(std::string::npos, result.out.find("kelpa01.iso...done!"));
  EXPECT_NE(std::string::npos, result.out.find("\r\nAll Done!\r\n"));
}

// The disc image is the rip folder's own earlier image, reached through
// another mount of the folder: the output of that name is refused and the
// image stays as it is. Mounts need root (CI runs as root); FUSE needs
// /dev/fuse and bindfs.
class InputThroughAMount : public WholeFiles {
 protected:
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
      umount2(it->c_str(), MNT_DETACH);
    }
  }
  // Rips the image rip/kelpa01.iso seen as view/kelpa01.iso.
  void ExpectImageKept(const std::string& view) {
    WriteFileBytes(rip_ + "/kelpa01.iso", reference_["kelpa01.iso"]);
    Names before = FolderNames(rip_);
    before.insert("kelpa.log");
    RunResult run = RipNow({"-data", "kelpa"}, view + "/kelpa01.iso");
    EXPECT_EQ(2, run.status);
    EXPECT_BYTES_EQ(
        "Error creating file kelpa01.iso\r\nkelpa01.iso: it is a file of the disc image being read, and is left as it "
        "is\r\n",
        run.err);
    EXPECT_TRUE(File("kelpa01.iso") == reference_["kelpa01.iso"]);
    EXPECT_EQ(before, FolderNames(rip_));
  }
  std::string MakeView() {
    std::string view = top_ + "/view";
    mkdir(view.c_str(), 0755);
    return view;
  }
  void NeedRoot() {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to mount";
    }
  }
  std::vector<std::string> mounts_;
};

TEST_F(InputThroughAMount, Bind) {
  NeedRoot();
  std::string view = MakeView();
  if (mount(rip_.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mount refused: " << std::strerror(errno);
  }
  mounts_.push_back(view);
  ExpectImageKept(view);
}

TEST_F(InputThroughAMount, Overlay) {
  NeedRoot();
  // The upper layer on a tmpfs of its own: the rip folder may itself lie
  // on an overlay, which cannot hold another's upper layer.
  std::string layers = top_ + "/layers";
  mkdir(layers.c_str(), 0755);
  if (mount("morvane-test", layers.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "tmpfs refused: " << std::strerror(errno);
  }
  mounts_.push_back(layers);
  mkdir((layers + "/upper").c_str(), 0755);
  mkdir((layers + "/work").c_str(), 0755);
  std::string view = MakeView();
  std::string options = "lowerdir=" + rip_ + ",upperdir=" + layers + "/upper,workdir=" + layers + "/work";
  if (mount("overlay", view.c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "overlay mount refused: " << std::strerror(errno);
  }
  mounts_.push_back(view);
  ExpectImageKept(view);
}

TEST_F(InputThroughAMount, Fuse) {
  NeedRoot();
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no /dev/fuse";
  }
  if (access("/usr/bin/bindfs", X_OK) != 0) {
    GTEST_SKIP() << "no bindfs (tools/packages/tests.txt)";
  }
  std::string view = MakeView();
  RunResult mounted = RunCommand("/usr/bin/bindfs", RunSpec{{rip_, view}, {}, {}, "", ""});
  if (mounted.status != 0) {
    GTEST_SKIP() << "bindfs failed: " << mounted.err;
  }
  mounts_.push_back(view);
  ExpectImageKept(view);
}

}  // namespace
