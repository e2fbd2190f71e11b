// Missing and broken module files beside a copy of the program: a module
// cut short (within its headers or its code; the loader would map the
// missing pages), empty, not a library at all, or a folder by that name, is
// a module that does not load, reported as such with the loader's reason,
// never a crash.
#include "fault_support.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Breakage {
  const char* name;
  std::function<void(const std::string& module, const std::string& good)> make;
};

const Breakage kBreakages[] = {
    {"missing", [](const std::string&, const std::string&) {}},
    {"cut short",
     [](const std::string& m, const std::string& good) { WriteFileBytes(m, ReadFileBytes(good).substr(0, 3000)); }},
    {"cut in its code",
     [](const std::string& m, const std::string& good) { WriteFileBytes(m, ReadFileBytes(good).substr(0, 10000)); }},
    {"empty", [](const std::string& m, const std::string&) { WriteFileBytes(m, ""); }},
    {"text", [](const std::string& m, const std::string&) { WriteFileBytes(m, "not a library\n"); }},
    {"folder", [](const std::string& m, const std::string&) { mkdir(m.c_str(), 0755); }},
    // Root reads any file, so only an ordinary user sees this one fail.
    {"unreadable",
     [](const std::string& m, const std::string& good) {
       WriteFileBytes(m, ReadFileBytes(good));
       chmod(m.c_str(), geteuid() == 0 ? 0644 : 0);
     }},
};

// dir/bin/morvane with the given modules beside it (no lib/ beside bin/).
std::string InstallCopy(const std::string& dir) {
  mkdir((dir + "/bin").c_str(), 0755);
  const std::string program = dir + "/bin/morvane";
  WriteFileBytes(program, ReadFileBytes(BuildPath("morvane")));
  chmod(program.c_str(), 0755);
  return program;
}

// err is the message, then one line "LIBRARY: REASON" in the loader's words.
void ExpectLoadReason(const std::string& err, const std::string& message, const std::string& library) {
  const std::string head = message + library + ": ";
  ASSERT_GT(err.size(), head.size() + 2) << Visible(err);
  EXPECT_BYTES_EQ(head, err.substr(0, head.size()));
  EXPECT_EQ(err.find("\r\n", head.size()), err.size() - 2) << Visible(err);
}

RunResult Rip(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  RunSpec launch;
  launch.args = args;
  launch.setEnv["VIRTUAL_CDROMS"] = TinyDisc(dir);
  launch.workDir = dir;
  return RunCommand(program, launch);
}

TEST(BrokenModule, AspiManager) {
  for (const Breakage& b : kBreakages) {
    SCOPED_TRACE(b.name);
    std::string dir = MakeTempDir("faults-aspi-module");
    std::string program = InstallCopy(dir);
    b.make(dir + "/bin/wnaspi32.so", BuildPath("wnaspi32.so"));
    RunResult run = Rip(program, {"-cue", "kelpa"}, dir);
    if (std::string(b.name) == "unreadable" && geteuid() == 0) {
      EXPECT_EQ(0, run.status) << "root reads the module all the same";
      continue;
    }
    EXPECT_EQ(1, run.status);
    ExpectLoadReason(run.err, "", "WNASPI32.DLL");
    EXPECT_BYTES_EQ(
        "\r\nDumping CUE using kelpa as a prefix\r\n"
        "ASPI error - aborting\r\n"
        "Could not initialize ASPI...aborting\r\n",
        run.out);
    EXPECT_FALSE(FileExists(dir + "/kelpa.cue"));
  }
}

// Every audio track is given up before its file is made; the rest of the
// run is whole, and its end says that a file is missing.
TEST(BrokenModule, Encoder) {
  for (const Breakage& b : kBreakages) {
    SCOPED_TRACE(b.name);
    std::string dir = MakeTempDir("faults-lame-module");
    std::string program = InstallCopy(dir);
    WriteFileBytes(dir + "/bin/wnaspi32.so", ReadFileBytes(BuildPath("wnaspi32.so")));
    b.make(dir + "/bin/lame_enc.so", BuildPath("lame_enc.so"));
    RunResult run = Rip(program, {"kelpa"}, dir);
    if (std::string(b.name) == "unreadable" && geteuid() == 0) {
      EXPECT_EQ(0, run.status);
      EXPECT_TRUE(DecodeMp3(dir + "/kelpa02.mp3").ok) << "root reads the module all the same";
      continue;
    }
    EXPECT_EQ(2, run.status);
    // With no MP3 the emulators' sheet holds the data track alone, and says so.
    const std::string sheetEnds =
        "kelpa.mount.cue: ends before track 2: no file holds any of its sectors\r\nkelpa.mount.cue.part: kept, not "
        "whole\r\n";
    ASSERT_GT(run.err.size(), sheetEnds.size()) << Visible(run.err);
    EXPECT_BYTES_EQ(sheetEnds, run.err.substr(run.err.size() - sheetEnds.size()));
    ExpectLoadReason(run.err.substr(0, run.err.size() - sheetEnds.size()), "Error loading lame_enc.DLL\r\n",
                     "lame_enc.dll");
    EXPECT_BYTES_EQ(Golden("faults/no-encoder.screen"), Screen(run.out));
    EXPECT_FALSE(FileExists(dir + "/kelpa02.mp3"));
    EXPECT_TRUE(ReadFileBytes(dir + "/data.iso") == ReadFileBytes(dir + "/kelpa01.iso"));
  }
}

}  // namespace
