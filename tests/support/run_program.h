// Runs the built program, or any command, the way a user would: arguments,
// environment, a working folder and typed input in; console bytes and exit
// status out.
#pragma once

#include "temp_dirs.h"

#include <map>
#include <string>
#include <vector>

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

struct RunSpec {
  std::vector<std::string> args;              // argv[1..]
  std::map<std::string, std::string> setEnv;  // added to the environment
  std::vector<std::string> unsetEnv;          // removed from it
  std::string input;                          // standard input; closed after it
  std::string workDir;                        // empty: the current folder
};

// Path of a file in the build folder ("morvane", "wnaspi32.so", ...).
std::string BuildPath(const std::string& name);

// Runs program (a path) as launch says.
RunResult RunCommand(const std::string& program, const RunSpec& launch);

// Runs build/morvane as launch says.
RunResult RunMorvane(const RunSpec& launch);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
