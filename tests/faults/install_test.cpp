// The installed program: `cmake --install` into a fresh prefix, then a rip
// from an unrelated working folder finds the modules in PREFIX/lib/morvane.
// The main job's look at its folder before it builds anything.
#include "fault_support.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace {

TEST(Installed, RipsFromAnyFolder) {
  const std::string prefix = MakeTempDir("faults-install") + "/usr";
  RunSpec install;
  install.args = {"--install", MORVANE_BINARY_DIR, "--prefix", prefix};
  RunResult installed = RunCommand(MORVANE_CMAKE_COMMAND, install);
  ASSERT_EQ(0, installed.status) << installed.out << installed.err;

  EXPECT_TRUE(FileExists(prefix + "/bin/morvane"));
  EXPECT_TRUE(FileExists(prefix + "/lib/morvane/wnaspi32.so"));
  EXPECT_TRUE(FileExists(prefix + "/lib/morvane/lame_enc.so"));
  EXPECT_FALSE(FileExists(prefix + "/bin/wnaspi32.so"));
  const std::string page = ReadFileBytes(prefix + "/share/man/man1/morvane.1");
  EXPECT_NE(std::string::npos, page.find(".TH MORVANE 1")) << "no man page header";
  EXPECT_NE(std::string::npos, page.find("VIRTUAL_CDROMS"));

  const std::string disc = MakeTempDir("faults-install-disc");
  const std::string work = MakeTempDir("faults-install-work");
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv["VIRTUAL_CDROMS"] = TinyDisc(disc);
  launch.workDir = work;
  RunResult run = RunCommand(prefix + "/bin/morvane", launch);
  EXPECT_EQ(0, run.status);
  EXPECT_BYTES_EQ("", run.err);
  EXPECT_BYTES_EQ(
      "\nDumping CUE DATA AUDIO using kelpa as a prefix\n"
      "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\n\n"
      "Creating cue sheet kelpa.cue...done!\n"
      "Dumping ISO track #1 - kelpa01.iso...done!\n"
      "Dumping AUDIO track #2 - kelpa02.mp3...done!\n"
      "Creating cue sheet kelpa.mount.cue...done!\n"
      "Creating log kelpa.log...done!\n"
      "\nAll Done!\n",
      Screen(run.out));
  EXPECT_TRUE(ReadFileBytes(disc + "/data.iso") == ReadFileBytes(work + "/kelpa01.iso"));
  Decoded mp3 = DecodeMp3(work + "/kelpa02.mp3");
  EXPECT_TRUE(mp3.ok);
  EXPECT_GE(mp3.Frames() + 1152, 150u * 588);
}

// Every file that the program can write for the prefix is an earlier rip's:
// the main job takes such a folder as its own. Anything else makes it
// refuse the folder, naming what is in the way, before it installs or builds.
TEST(MainJob, TellsAnEarlierRipFromOtherFiles) {
  const std::string folder = MakeTempDir("faults-main-job");
  for (const char* name : {"kelpa.cue", "kelpa.mount.cue.part", "kelpa01.iso", "kelpa02.mp3.part", "kelpa03.mp3",
                           "kelpa.cue.part", "kelpa.log", "kelpa.log.part", "kelpa04.ogg", "kelpa05.flac.part",
                           ".morvane-a1B2c3", ".morvane-1f3-00ab12", ".morvane-0123456789abcdef.lock"}) {
    WriteFileBytes(folder + "/" + name, "x");
  }
  const std::string script = std::string(MORVANE_SOURCE_DIR) + "/tools/rip-sample.sh";
  RunSpec look;
  look.args = {"-c", std::string(". ") + MORVANE_SOURCE_DIR + "/tools/rip-files.sh && other_files \"$0\" kelpa",
               folder};
  RunResult none = RunCommand("/bin/bash", look);
  EXPECT_EQ(0, none.status) << none.err;
  EXPECT_BYTES_EQ("", none.out);

  for (const char* name : {"notes.txt", "kelpa.txt", "kelpa1.iso", ".hidden", "other.cue"}) {
    WriteFileBytes(folder + "/" + name, "mine");
  }
  mkdir((folder + "/photos").c_str(), 0755);
  mkdir((folder + "/kelpa04.mp3").c_str(), 0755);
  RunSpec job;
  job.args = {script, folder};
  RunResult refused = RunCommand("/bin/bash", job);
  EXPECT_EQ(1, refused.status);
  EXPECT_BYTES_EQ("", refused.out);
  EXPECT_BYTES_EQ(folder +
                      " holds files other than a sample rip's (.hidden, kelpa.txt, kelpa04.mp3/, kelpa1.iso, "
                      "notes.txt and 2 more): give a new or empty folder\n",
                  refused.err);
  EXPECT_EQ("mine", ReadFileBytes(folder + "/notes.txt"));
  EXPECT_EQ("x", ReadFileBytes(folder + "/kelpa01.iso"));
}

// As a user whose sudo would ask for a password with no terminal to type it
// at, the install step says that, not that there is no sudo.
TEST(InstallStep, SaysWhySudoCannotAsk) {
  const std::string bin = MakeTempDir("faults-install-step");
  const std::map<std::string, std::string> stubs = {
      {"id", "#!/bin/sh\necho 1000\n"},
      {"sudo", "#!/bin/sh\necho 'sudo: a password is required' >&2\nexit 1\n"},
      {"dpkg-query", "#!/bin/sh\nexit 1\n"},
      {"dpkg", "#!/bin/sh\n[ \"$1\" = --print-architecture ] && echo amd64\nexit 0\n"},
  };
  for (const auto& [name, text] : stubs) {
    WriteFileBytes(bin + "/" + name, text);
    chmod((bin + "/" + name).c_str(), 0755);
  }
  RunSpec step;
  step.args = {std::string(MORVANE_SOURCE_DIR) + "/tools/install-packages.sh", "rip"};
  step.setEnv["PATH"] = bin + ":/usr/bin:/bin";
  RunResult run = RunCommand("/bin/bash", step);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos,
            run.err.find("install-packages: this step needs root, and sudo wants a password with no terminal to ask "
                         "it at; run this as root:"))
      << run.err;
}

}  // namespace
