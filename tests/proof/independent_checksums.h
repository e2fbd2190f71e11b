// The checksums of some bytes as independent_checksums.py computes them
// (zlib, hashlib and AccurateRip written out sample by sample): the values
// the program's own must equal.
#pragma once

#include "support/run_program.h"
#include "support/temp_dirs.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

// Keyed by the script's names: crc32, sha1, arv1, arv2. flags are passed
// to the script as they are (the first and last track's rules).
inline std::map<std::string, std::string> IndependentChecksums(const std::string& bytes,
                                                               const std::vector<std::string>& flags = {}) {
  const std::string file = MakeTempDir("checksums") + "/track";
  WriteFileBytes(file, bytes);
  RunSpec script;
  script.args = {std::string(MORVANE_PROOF_TEST_DIR) + "/independent_checksums.py", file};
  script.args.insert(script.args.end(), flags.begin(), flags.end());
  RunResult run = RunCommand("/usr/bin/python3", script);
  EXPECT_EQ(0, run.status) << run.err;
  std::map<std::string, std::string> values;
  std::istringstream words(run.out);
  std::string key, value;
  while (words >> key >> value) {
    values[key] = value;
  }
  return values;
}
