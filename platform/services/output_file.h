// The files the program writes. A file is whole under its final name, or not
// there: it is written under a short temporary name in the same folder
// (".morvane-XXXXXX"), flushed to the disk, and only then renamed to its
// final name, replacing whatever had that name. A file that does not become
// whole is kept as NAME.part, so that nothing read is lost and nothing looks
// whole; an earlier file of the final name is then left as it was.
//
// A name is replaced, never written through: a symbolic link, a hard link or
// a file shared with another name at the final name gives way to the new
// file, and the file behind it stays as it was. A name that is a folder, a
// FIFO, a socket or a device is refused. So is a file that the run is
// reading (a disc image, its cue sheet, a file the sheet names), however the
// run reached it: same path, another link, a bind mount, or a FUSE or
// overlay mount that shows the same file under another device and inode.
// A copy of such a file, however alike, is another file and is replaced.
//
//   OutputFile* out = BeginOutput("kelpa.cue");   // nullptr: errno says why
//   fprintf(OutputStream(out), ...);
//   if (CommitOutput(out) == 0) -> whole under "kelpa.cue"; out is gone
//   else KeepPartial(out, &kept) or AbandonOutput(out)
//
// The steps in one order for every system (output_file.cpp), each step per
// system: output_file_posix.cpp, output_file_win32.cpp.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile;

// Reasons of BeginOutput beyond the system's errno values: a name held by
// something that is not a file, which is left as it is.
constexpr int kOutputNameIsFolder = 0x4F0001;
constexpr int kOutputNameIsFifo = 0x4F0002;
constexpr int kOutputNameIsSocket = 0x4F0003;
constexpr int kOutputNameIsDevice = 0x4F0004;
// A file that may be one the run reads, seen through a mount that shows it
// under other numbers, where nothing can tell whether it is: left as it is.
constexpr int kOutputNameMayBeInput = 0x4F0005;

// Starts the file that will be name: a new, empty temporary file beside it.
// nullptr when it cannot be started, errno then says why: EBUSY when name is
// a file that the run is reading, kOutputNameMayBeInput when that cannot be
// told, kOutputName* when name is not a file, else
// the system's reason for the temporary file. Nothing at name is touched.
OutputFile* BeginOutput(const char* name);

// The stream to write the file's bytes to, binary; nullptr once
// EndOutputWrites has closed it.
FILE* OutputStream(OutputFile* out);

// Where the bytes are until the file is committed or kept: for a library
// that opens the file by its name (the encoder's VBR header).
const char* OutputWorkingPath(const OutputFile* out);

// true when a file already had the final name as the output began: a file
// that does not become whole leaves it as it was.
bool OutputReplacesAFile(const OutputFile* out);

// Closes the stream, so that another writer may open the working path.
// 0, or the errno of bytes the close lost. Nothing when it is closed already.
int EndOutputWrites(OutputFile* out);

// The file is whole: the stream closed, the bytes flushed to the disk, and
// the file renamed to its final name (and the folder flushed, so that the
// name lasts); a NAME.part that an earlier run kept goes. 0: done, and out
// is released. Otherwise the errno of what
// failed (EBUSY: the final name became a file that the run reads); out is
// still there, for KeepPartial or AbandonOutput.
int CommitOutput(OutputFile* out);

// The file is not whole: kept as its final name plus ".part", replacing any
// file of that name (but never one that the run reads). 0: kept, *keptAs is
// that path. Otherwise the errno of why it could not be kept; nothing of it
// is left. Either way out is released and the final name is untouched.
int KeepPartial(OutputFile* out, std::string* keptAs);

// Removes the temporary files and run locks that runs which died left in
// the folder of nameInFolder (a name that may begin with a folder part):
// those that no live run holds. Returns how many went.
int RemoveDeadTemporaries(const std::string& nameInFolder);

// Nothing of the file is wanted: the temporary file goes and out is
// released. The final name is untouched.
void AbandonOutput(OutputFile* out);
