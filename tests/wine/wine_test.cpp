// The Windows build against the Linux build. morvane.exe with our
// WNASPI32.DLL and lame_enc.dll, run under Wine, must give what morvane
// with its two modules gives for the same command line and disc: the same
// files byte for byte, the same console bytes (the clock figures aside)
// and the same exit status.
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include "services/run_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <unistd.h>
#include <thread>
#include <vector>

namespace {

const std::string kWindowsDir = MORVANE_WINDOWS_DIR;
// A rip of the sample disc takes seconds either way.
constexpr int kTimeLimitSeconds = 90;
std::string winePrefix;
std::string wineTemp;  // where Wine keeps its server's folder, gone with the rest
// A Linux path as the Windows program sees it: Wine's drive Z: is /.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::string SampleCue() { return BuildPath("sample/sample.cue"); }

std::map<std::string, std::string> WineSettings() {
  // Wine has a built-in wnaspi32.dll of its own and prefers it to the one
  // beside the program unless told.
  return {{"WINEPREFIX", winePrefix}, {"TMPDIR", wineTemp}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "wnaspi32=n"}};
}

// Runs program (a Windows program under Wine, or a Linux one) with a time
// limit, so that a process that never ends fails the test and not the run.
RunResult RunLimited(const std::string& program, RunSpec launch, bool underWine) {
  std::vector<std::string> args = {"-k", "10", std::to_string(kTimeLimitSeconds)};
  if (underWine) {
    args.push_back(WINE_PROGRAM);
    for (const auto& setting : WineSettings()) {
      launch.setEnv.emplace(setting.first, setting.second);  // a setting of the case wins
    }
  }
  args.push_back(program);
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  launch.args = args;
  return RunCommand("/usr/bin/timeout", launch);
}

// A Wine tool with its output thrown away: what it starts (the prefix's
// wineserver and system processes) lives on and must not hold the pipes of
// a run.
int RunWineTool(const std::string& tool, const std::string& arguments, const std::string& settings) {
  std::string command = "WINEPREFIX='" + winePrefix + "' TMPDIR='" + wineTemp + "' WINEDEBUG=-all " + settings + " '" +
                        tool + "' " + arguments + " </dev/null >/dev/null 2>&1";
  return std::system(command.c_str());
}

// A fresh prefix for the whole program, with a server that stays up between
// runs: a first start takes seconds, a run after it far less.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    winePrefix = MakeTempDir("wine-prefix");
    wineTemp = MakeTempDir("wine-tmp");
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, RunWineTool(WINESERVER_PROGRAM, "-p", ""));
    ASSERT_EQ(0, RunWineTool(WINEBOOT_PROGRAM, "-i", "WINEDLLOVERRIDES=mscoree,mshtml="));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("fresh WINEPREFIX %s in %.1f s\n", winePrefix.c_str(), took.count());
  }

  void TearDown() override {
    // Before the prefix goes, with the other folders of the program.
    RunWineTool(WINESERVER_PROGRAM, "-k", "");
  }
};

const auto* const kPrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// Why a module did not load is the system's own text (FormatMessageA), in
// its own words on each system; that it is given, and for which module, is
// the same.
std::string MaskLoadReasons(const std::string& err) {
  static const std::regex reason("(^|\\n)(WNASPI32\\.DLL|lame_enc\\.dll): [^\\r\\n]+\\r\\n");
  return std::regex_replace(err, reason, "$1$2: (the system's reason)\r\n");
}

// The two programs, each in a folder of its own with the modules named.
struct Install {
  std::string linuxProgram, windowsProgram;
};

Install InstallWith(const std::vector<std::string>& linuxFiles, const std::vector<std::string>& windowsFiles) {
  Install install;
  std::string linuxDir = MakeTempDir("wine-linux-bin"), windowsDir = MakeTempDir("wine-windows-bin");
  for (const std::string& file : linuxFiles) {
    RunSpec copy;
    copy.args = {"-p", BuildPath(file), linuxDir};
    RunCommand("/bin/cp", copy);
  }
  for (const std::string& file : windowsFiles) {
    RunSpec copy;
    copy.args = {"-p", kWindowsDir + "/" + file, windowsDir};
    RunCommand("/bin/cp", copy);
  }
  install.linuxProgram = linuxDir + "/morvane";
  install.windowsProgram = windowsDir + "/morvane.exe";
  return install;
}

Install FullInstall() {
  return InstallWith({"morvane", "wnaspi32.so", "lame_enc.so", "vorbis_enc.so", "flac_enc.so"},
                     {"morvane.exe", "WNASPI32.DLL", "lame_enc.dll", "vorbis_enc.dll", "flac_enc.dll"});
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> linuxDrives, windowsDrives;  // VIRTUAL_CDROMS elements
  std::map<std::string, std::string> setEnv;
  std::string typed;
};

// The two runs' folders, for files that are judged apart.
struct RunFolders {
  std::string linuxDir, windowsDir;
};

// Runs one case both ways in fresh folders (holding the files before, if
// any) and compares everything: every file byte for byte but those whose
// names end in judgedApart, which the caller judges in folders. Returns the
// Linux run, for checks that the case did what it is there for.
RunResult RunBothAndCompare(const Install& install, const Case& c,
                            const std::map<std::string, std::string>& before = {}, const std::string& judgedApart = "",
                            RunFolders* folders = nullptr) {
  auto join = [](const std::vector<std::string>& parts, const std::string& separator) {
    std::string joined;
    for (const std::string& part : parts) {
      joined += (joined.empty() ? "" : separator) + part;
    }
    return joined;
  };
  RunSpec linuxSpec;
  linuxSpec.args = c.args;
  linuxSpec.setEnv = c.setEnv;
  linuxSpec.input = c.typed;
  linuxSpec.workDir = MakeTempDir("wine-linux-" + c.name);
  RunSpec windowsSpec = linuxSpec;
  windowsSpec.workDir = MakeTempDir("wine-windows-" + c.name);
  for (const auto& file : before) {
    WriteFileBytes(linuxSpec.workDir + "/" + file.first, file.second);
    WriteFileBytes(windowsSpec.workDir + "/" + file.first, file.second);
  }
  if (!c.linuxDrives.empty()) {
    linuxSpec.setEnv["VIRTUAL_CDROMS"] = join(c.linuxDrives, ":");
    windowsSpec.setEnv["VIRTUAL_CDROMS"] = join(c.windowsDrives, ";");
  }

  auto start = std::chrono::steady_clock::now();
  RunResult onLinux = RunLimited(install.linuxProgram, linuxSpec, false);
  auto middle = std::chrono::steady_clock::now();
  RunResult onWindows = RunLimited(install.windowsProgram, windowsSpec, true);
  auto end = std::chrono::steady_clock::now();
  std::printf("%-22s Linux %.2f s, Wine %.2f s\n", c.name.c_str(),
              std::chrono::duration<double>(middle - start).count(),
              std::chrono::duration<double>(end - middle).count());

  EXPECT_EQ(onLinux.status, onWindows.status)
      << (onWindows.status == 124 ? "the Windows program did not end within the time limit" : "");
  EXPECT_BYTES_EQ(MaskProgress(onLinux.out), MaskProgress(onWindows.out));
  EXPECT_BYTES_EQ(MaskLoadReasons(onLinux.err), MaskLoadReasons(onWindows.err));
  std::vector<std::string> files = NamesIn(linuxSpec.workDir);
  EXPECT_EQ(files, NamesIn(windowsSpec.workDir));
  if (folders != nullptr) {
    *folders = RunFolders{linuxSpec.workDir, windowsSpec.workDir};
  }
  for (const std::string& file : files) {
    if (!judgedApart.empty() && file.size() > judgedApart.size() &&
        file.compare(file.size() - judgedApart.size(), judgedApart.size(), judgedApart) == 0) {
      continue;
    }
    std::string linuxBytes = ReadFileBytes(linuxSpec.workDir + "/" + file);
    std::string windowsBytes =
        FileExists(windowsSpec.workDir + "/" + file) ? ReadFileBytes(windowsSpec.workDir + "/" + file) : "";
    auto differ = std::mismatch(linuxBytes.begin(), linuxBytes.end(), windowsBytes.begin(), windowsBytes.end());
    EXPECT_TRUE(linuxBytes == windowsBytes)
        << file << ": " << linuxBytes.size() << " bytes on Linux, " << windowsBytes.size()
        << " under Wine, first difference at byte " << (differ.first - linuxBytes.begin());
  }
  return onLinux;
}

TEST(WineRip, SampleDiscInBothCompletionModes) {
  Install install = FullInstall();
  for (const char* completion : {"immediate", "deferred"}) {
    SCOPED_TRACE(completion);
    Case c{std::string("rip-") + completion,      {"sample"}, {SampleCue()}, {WindowsPath(SampleCue())},
           {{"WNASPI32_COMPLETION", completion}}, ""};
    RunResult linuxRun = RunBothAndCompare(install, c);
    // Two programs that fail alike would agree too.
    EXPECT_EQ(0, linuxRun.status);
    EXPECT_NE(std::string::npos, linuxRun.out.find("Dumping AUDIO track #4"));
    EXPECT_NE(std::string::npos, linuxRun.out.find("\r\nAll Done!\r\n"));
  }
}

// The proof of a rip through the Windows build: C2 pointers asked and a
// concealed sector read again, -verify's second reads, -offset's shifted
// samples, and the log with its checksums, all as the Linux build has them.
TEST(WineRip, ProvedRipsAlike) {
  Install install = FullInstall();
  const std::string disc = MakeTempDir("wine-proof");
  ASSERT_EQ(0, link(BuildPath("sample/sample.bin").c_str(), (disc + "/sample.bin").c_str()));
  const std::string sheet = disc + "/proof.cue";
  WriteFileBytes(sheet, "REM MORVANE_CONCEALED 5000 5001\nREM MORVANE_READ_OFFSET 30\n" + ReadFileBytes(SampleCue()));
  Case c{"proof", {"-audio", "-verify", "-offset", "30", "sample"}, {sheet}, {WindowsPath(sheet)}, {}, ""};
  RunResult linuxRun = RunBothAndCompare(install, c);
  EXPECT_EQ(0, linuxRun.status) << linuxRun.err;
  EXPECT_NE(std::string::npos, linuxRun.err.find("read again until two clean reads agreed")) << linuxRun.err;
}

std::string Decoded(const std::string& program, const std::vector<std::string>& args) {
  RunSpec launch;
  launch.args = args;
  RunResult r = RunCommand(program, launch);
  EXPECT_EQ(0, r.status) << r.err;
  return ReadFileBytes(args[args.size() - 2]);
}

// Ogg Vorbis and FLAC through the Windows build's DLLs. libvorbis and
// libFLAC compute in floating point, and the Linux build's libFLAC picks
// vector code for the processor it runs on, so the bytes are not the Linux
// files' own: FLAC's decode to the same samples, with the same STREAMINFO
// total and signature; Vorbis's to as many samples, the same music within
// the rounding of the arithmetic.
TEST(WineRip, OggAndFlacFiles) {
  Install install = FullInstall();
  const std::string wanted[] = {"sample02", "sample03", "sample04"};
  {
    Case c{"flac", {"-flac", "-audio", "sample"}, {SampleCue()}, {WindowsPath(SampleCue())}, {}, ""};
    RunFolders folders;
    RunResult linuxRun = RunBothAndCompare(install, c, {}, ".flac", &folders);
    EXPECT_EQ(0, linuxRun.status);
    for (const std::string& name : wanted) {
      SCOPED_TRACE(name);
      const std::string linuxFile = folders.linuxDir + "/" + name + ".flac";
      const std::string windowsFile = folders.windowsDir + "/" + name + ".flac";
      // Rate, channels, bits, total of samples and the MD5 signature.
      EXPECT_TRUE(ReadFileBytes(linuxFile).substr(18, 24) == ReadFileBytes(windowsFile).substr(18, 24));
      const std::vector<std::string> raw = {"-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                                            "-o"};
      std::vector<std::string> a = raw, b = raw;
      a.insert(a.end(), {linuxFile + ".raw", linuxFile});
      b.insert(b.end(), {windowsFile + ".raw", windowsFile});
      EXPECT_TRUE(Decoded(FLAC_PROGRAM, a) == Decoded(FLAC_PROGRAM, b));
    }
  }
  {
    Case c{"ogg", {"-ogg", "-audio", "sample"}, {SampleCue()}, {WindowsPath(SampleCue())}, {}, ""};
    RunFolders folders;
    RunResult linuxRun = RunBothAndCompare(install, c, {}, ".ogg", &folders);
    EXPECT_EQ(0, linuxRun.status);
    for (const std::string& name : wanted) {
      SCOPED_TRACE(name);
      const std::string linuxFile = folders.linuxDir + "/" + name + ".ogg";
      const std::string windowsFile = folders.windowsDir + "/" + name + ".ogg";
      const std::string x = Decoded(OGGDEC_PROGRAM, {"-Q", "-R", "-o", linuxFile + ".raw", linuxFile});
      const std::string y = Decoded(OGGDEC_PROGRAM, {"-Q", "-R", "-o", windowsFile + ".raw", windowsFile});
      ASSERT_EQ(x.size(), y.size());
      double xy = 0, xx = 0, yy = 0;
      for (size_t i = 0; i + 1 < x.size(); i += 2) {
        const double a = static_cast<int16_t>(static_cast<uint8_t>(x[i]) | static_cast<uint8_t>(x[i + 1]) << 8);
        const double b = static_cast<int16_t>(static_cast<uint8_t>(y[i]) | static_cast<uint8_t>(y[i + 1]) << 8);
        xy += a * b;
        xx += a * a;
        yy += b * b;
      }
      EXPECT_GT(xy / std::sqrt(xx * yy), 0.9999);
    }
  }
}

// A list of two drives in each system's form, and the second one chosen at
// the prompt.
TEST(WineRip, DriveListAndChoice) {
  Install install = FullInstall();
  Case c{"choice", {"-cue", "sample"}, {"empty", SampleCue()}, {"empty", WindowsPath(SampleCue())}, {}, "2"};
  RunResult linuxRun = RunBothAndCompare(install, c);
  EXPECT_EQ(0, linuxRun.status);
  EXPECT_NE(std::string::npos, linuxRun.out.find("Please choose which CDROM to use."));
  EXPECT_NE(std::string::npos, linuxRun.out.find("Creating cue sheet sample.cue...done!"));
}

// Scratches in the data track and in track 2 over an earlier rip: on both
// systems the tracks cut short are kept as NAME.part beside the earlier
// files, which stay as they were, and the whole tracks replace theirs.
TEST(WineRip, FilesNotWholeAreKeptAsPart) {
  std::string dir = MakeTempDir("wine-scratched");
  std::string sheet = ReadFileBytes(SampleCue());
  WriteFileBytes(dir + "/scratched.cue", "REM MORVANE_UNREADABLE 100 1283-1290\n" + sheet);
  ASSERT_EQ(0, symlink(BuildPath("sample/sample.bin").c_str(), (dir + "/sample.bin").c_str()));
  Case c{"scratched", {"sample"}, {dir + "/scratched.cue"}, {WindowsPath(dir + "/scratched.cue")}, {}, ""};
  RunResult linuxRun =
      RunBothAndCompare(FullInstall(), c, {{"sample01.iso", "earlier rip"}, {"sample03.mp3", "earlier rip"}});
  EXPECT_EQ(2, linuxRun.status);
  EXPECT_NE(std::string::npos,
            linuxRun.err.find("sample01.iso.part: kept, not whole; the earlier sample01.iso is left as it was\r\n"));
  EXPECT_NE(std::string::npos, linuxRun.err.find("sample02.mp3.part: kept, not whole\r\n"));
  EXPECT_EQ(std::string::npos, linuxRun.err.find("sample03"));
}

TEST(WineRip, EarlyExits) {
  const std::vector<std::string> drive = {SampleCue()}, windowsDrive = {WindowsPath(SampleCue())};
  struct EarlyExit {
    Case c;
    Install install;
    std::string shown;  // what the Linux run must show for the case to mean anything
  };
  const std::vector<EarlyExit> cases = {
      {{"usage", {}, {}, {}, {}, ""}, FullInstall(), "gamename"},
      {{"version", {"-version"}, {}, {}, {}, ""}, FullInstall(), "version"},
      {{"no-aspi", {"sample"}, drive, windowsDrive, {}, ""},
       InstallWith({"morvane"}, {"morvane.exe"}),
       "ASPI error - aborting"},
      {{"no-encoder", {"sample"}, drive, windowsDrive, {}, ""},
       InstallWith({"morvane", "wnaspi32.so"}, {"morvane.exe", "WNASPI32.DLL"}),
       "Error loading lame_enc.DLL"},
  };
  for (const EarlyExit& exit : cases) {
    SCOPED_TRACE(exit.c.name);
    RunResult linuxRun = RunBothAndCompare(exit.install, exit.c);
    EXPECT_NE(std::string::npos, (linuxRun.out + linuxRun.err).find(exit.shown));
  }
}

// Prefixes that Windows takes for a device: the Windows build refuses them
// before anything is written; on Linux the same names are plain files.
TEST(WineRip, DeviceNamesAreRefusedAsPrefixes) {
  Install install = FullInstall();
  for (const std::string prefix : {"nul", "Com1.x", "C:con.txt", "lpt9", "CONIN$", "conout$.x"}) {
    SCOPED_TRACE(prefix);
    RunSpec launch;
    launch.args = {"-cue", prefix};
    launch.setEnv = {{"VIRTUAL_CDROMS", WindowsPath(SampleCue())}};
    launch.workDir = MakeTempDir("wine-device");
    RunResult run = RunLimited(install.windowsProgram, launch, true);
    EXPECT_EQ(1, run.status);
    EXPECT_BYTES_EQ(
        "The prefix names a device, not a file (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$)!\r\n",
        run.out);
    EXPECT_EQ(std::vector<std::string>{}, NamesIn(launch.workDir));
  }
}

// Without the override Wine's own wnaspi32 stub answers, which has no
// drives: the run stops as with any ASPI manager that fails, and one line
// says which one answered and how to get ours.
TEST(WineRip, WinesOwnAspiManagerIsNamed) {
  Install install = FullInstall();
  RunSpec launch;
  launch.args = {"-cue", "kelpa"};
  launch.setEnv = {{"VIRTUAL_CDROMS", WindowsPath(SampleCue())}};
  launch.workDir = MakeTempDir("wine-builtin");
  RunResult run = RunLimited(install.windowsProgram, launch, true);
  EXPECT_EQ(0, run.status) << "with the override";
  launch.setEnv["WINEDLLOVERRIDES"] = "wnaspi32=b";
  run = RunLimited(install.windowsProgram, launch, true);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.out.find("Could not initialize ASPI...aborting\r\n"));
  EXPECT_BYTES_EQ(
      "WNASPI32.DLL: Wine's builtin wnaspi32 answered, not the one beside morvane.exe; run with "
      "WINEDLLOVERRIDES=wnaspi32=n\r\n",
      run.err);
}

// Two names that one folder which ignores case takes for the same, beyond
// A-Z: the second run waits for nobody and is refused while the first
// writes, and the lock is the Linux build's for the same name.
TEST(WineRip, RunLockFoldsUnicodeCase) {
  Install install = FullInstall();
  const std::string folder = MakeTempDir("wine-lock");
  RunSpec first;
  first.args = {"-data", "\xC3\x84rger"};  // Ärger, in UTF-8 as a shell passes it
  first.setEnv = {{"VIRTUAL_CDROMS", WindowsPath(SampleCue())}, {"VIRTUAL_CDROM_TIMING", "0,1"}, {"LANG", "C.UTF-8"}};
  first.workDir = folder;
  RunResult firstRun;
  std::thread running([&] { firstRun = RunLimited(install.windowsProgram, first, true); });
  const std::string lock = RunLockName("\xC3\xA4rger");
  bool locked = false;
  for (int k = 0; k < 3000 && !locked; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked = FileExists(folder + "/" + lock);
  }
  EXPECT_TRUE(locked) << lock << " never appeared";
  RunSpec second = first;
  second.args = {"-data", "\xC3\xA4rger"};  // ärger
  second.setEnv.erase("VIRTUAL_CDROM_TIMING");
  RunResult secondRun = RunLimited(install.windowsProgram, second, true);
  running.join();
  EXPECT_EQ(1, secondRun.status);
  EXPECT_NE(std::string::npos, secondRun.out.find("in this folder...aborting\r\n")) << secondRun.out;
  EXPECT_EQ(0, firstRun.status) << firstRun.err;
}

// The zip a Windows user downloads: the five files and a README.txt with
// CRLF line ends, in one folder; unpacked, it rips as the build does.
TEST(WineRip, TheDownloadUnpackedRipsTheSampleDisc) {
  const std::string unpacked = MakeTempDir("wine-zip");
  RunSpec unzip;
  unzip.args = {"-q", kWindowsDir + "/morvane-1.0-win32.zip", "-d", unpacked};
  ASSERT_EQ(0, RunCommand("/usr/bin/unzip", unzip).status);
  ASSERT_EQ(std::vector<std::string>{"morvane"}, NamesIn(unpacked));
  const std::string folder = unpacked + "/morvane";
  EXPECT_EQ((std::vector<std::string>{"README.txt", "WNASPI32.DLL", "flac_enc.dll", "lame_enc.dll", "morvane.exe",
                                      "vorbis_enc.dll"}),
            NamesIn(folder));
  for (const std::string file : {"morvane.exe", "WNASPI32.DLL", "lame_enc.dll", "vorbis_enc.dll", "flac_enc.dll"}) {
    EXPECT_TRUE(ReadFileBytes(folder + "/" + file) == ReadFileBytes(kWindowsDir + "/" + file)) << file;
  }
  const std::string readme = ReadFileBytes(folder + "/README.txt");
  size_t lines = 0;
  for (size_t at = readme.find('\n'); at != std::string::npos; at = readme.find('\n', at + 1), ++lines) {
    ASSERT_TRUE(at > 0 && readme[at - 1] == '\r') << "a line end without CR at byte " << at;
  }
  EXPECT_GT(lines, 10u);
  EXPECT_NE(std::string::npos, readme.find("WINEDLLOVERRIDES=wnaspi32=n"));

  Install install = InstallWith({"morvane", "wnaspi32.so", "lame_enc.so"}, {});
  install.windowsProgram = folder + "/morvane.exe";
  Case c{"zip", {"sample"}, {SampleCue()}, {WindowsPath(SampleCue())}, {}, ""};
  RunResult linuxRun = RunBothAndCompare(install, c);
  EXPECT_EQ(0, linuxRun.status);
  EXPECT_NE(std::string::npos, linuxRun.out.find("\r\nAll Done!\r\n"));
}

}  // namespace
