// The order of an output's steps, the same on every system; the steps
// themselves are in output_file_posix.cpp and output_file_win32.cpp.
#include "output_file.h"

#include <cerrno>
#include <cstdio>

#include "output_file_system.h"

namespace {

void Release(OutputFile* out) {
  if (out->stream != nullptr) {
    fclose(out->stream);
  }
  CloseWorking(out);
  delete out;
}

}  // namespace

OutputFile* BeginOutput(const char* name) {
  bool exists = false;
  if (int refusal = MayReplace(name, &exists)) {
    errno = refusal;
    return nullptr;
  }
  OutputFile* out = new OutputFile;
  out->name = name;
  out->replaces = exists;
  if (int error = StartWorking(out)) {
    delete out;
    errno = error;
    return nullptr;
  }
  return out;
}

FILE* OutputStream(OutputFile* out) { return out->stream; }

const char* OutputWorkingPath(const OutputFile* out) { return out->working.c_str(); }

bool OutputReplacesAFile(const OutputFile* out) { return out->replaces; }

int EndOutputWrites(OutputFile* out) {
  if (out->stream == nullptr) {
    return 0;
  }
  int error = 0;
  if (fflush(out->stream) != 0) {
    error = errno != 0 ? errno : EIO;
  }
  if (error == 0) {
    error = SettleStream(out->stream);
  }
  if (fclose(out->stream) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  out->stream = nullptr;
  return error;
}

int CommitOutput(OutputFile* out) {
  if (int error = EndOutputWrites(out)) {
    return error;
  }
  if (int error = FlushWorking(out)) {
    return error;
  }
  bool exists = false;
  if (int refusal = MayReplace(out->name, &exists)) {
    return refusal;
  }
  if (int error = MoveWorking(out, out->name)) {
    return error;
  }
  // What an earlier run kept of this file is outdone by the whole one; a
  // name held by anything but a file, or by a file a drive reads, stays.
  std::string part = out->name + ".part";
  if (MayReplace(part, &exists) == 0 && exists) {
    std::remove(part.c_str());
  }
  Release(out);
  return 0;
}

int KeepPartial(OutputFile* out, std::string* keptAs) {
  EndOutputWrites(out);
  // A kept file is flushed as far as it goes; one that cannot be is kept all
  // the same.
  FlushWorking(out);
  std::string part = out->name + ".part";
  bool exists = false;
  int error = MayReplace(part, &exists);
  if (error == 0) {
    error = MoveWorking(out, part);
  }
  if (error != 0) {
    RemoveWorking(out);
  } else {
    *keptAs = part;
  }
  Release(out);
  return error;
}

void AbandonOutput(OutputFile* out) {
  EndOutputWrites(out);
  RemoveWorking(out);
  Release(out);
}
