// What output_file.cpp asks of each system to make, flush, move and remove
// an output's temporary file. One implementation per system:
// output_file_posix.cpp, output_file_win32.cpp. Only those and
// output_file.cpp include this.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
  std::string name;     // the final name
  std::string working;  // the temporary file's path
  FILE* stream = nullptr;
  bool replaces = false;
  int fd = -1;  // POSIX: the temporary file, kept open for fsync
};

// 0: path may be replaced (*exists says whether something is there);
// otherwise the refusal: kOutputName*, EBUSY for a file that the run reads,
// or the system's reason.
int MayReplace(const std::string& path, bool* exists);

// Makes the new, empty temporary file beside out->name and sets
// out->working and out->stream (and what else the system keeps). 0, or the
// errno of why not; then nothing of it is left and out is as it was.
int StartWorking(OutputFile* out);

// What the system does with the stream's bytes once flushed and before the
// stream closes: 0, or the errno of what failed.
int SettleStream(FILE* stream);

// Flushes the temporary file to the disk, its stream closed already: 0, or
// the errno of what failed.
int FlushWorking(OutputFile* out);

// Renames the temporary file to path, replacing what is there, so that the
// new name lasts: 0, or the errno of what failed.
int MoveWorking(OutputFile* out, const std::string& path);

// The temporary file goes.
void RemoveWorking(OutputFile* out);

// Lets go of what the system holds for out besides its stream.
void CloseWorking(OutputFile* out);
