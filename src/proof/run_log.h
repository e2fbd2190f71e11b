// PREFIX.log: what a run read, from which drive, and the checksums that
// prove each track, in a form a person reads and a program parses.
//
// The form (README "Proving a rip" shows one whole):
//   - lines end in CR LF; the first line is "MORVANE rip log, form 1" and
//     names the form, which changes only when a line below changes meaning;
//   - every other line that is not blank is "Key: value", after two spaces
//     inside a section; a key is the text before the first ": ";
//   - sections begin with an unindented line: the run's own keys first,
//     then "Table of contents", then "Track N" for each track of the
//     table, then "Run";
//   - sector numbers are LBAs, lists of them are separated by spaces, and
//     "A-B" is every sector from A to B; "none" is an empty list;
//   - CRC-32 and AccurateRip values are eight uppercase hexadecimal digits,
//     a SHA-1 forty lowercase ones, or "not given" where none is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LogDrive {
  std::string Vendor;  // INQUIRY bytes 8-15, 16-31, 32-35, trailing spaces dropped
  std::string Product;
  std::string Revision;
  std::string C2;             // "reported", "not reported", or why it was not asked
  int32_t OffsetSamples = 0;  // the read offset correction the run applied
};

struct LogTocTrack {
  unsigned Number = 0;
  bool Data = false;
  uint8_t Control = 0;
  int32_t Start = 0;
  int32_t Length = -1;   // -1: the table gives no end (no lead-out entry)
  unsigned Session = 0;  // 0: not known
};

struct LogToc {
  unsigned FirstTrack = 0;
  unsigned LastTrack = 0;
  unsigned Sessions = 0;  // 0: not known
  int32_t LeadOut = -1;   // -1: no lead-out entry
  std::vector<LogTocTrack> Tracks;
};

enum class LogOutcome {
  NotAskedFor,  // its kind was not selected
  NotReached,   // an interruption ended the run before it
  Whole,        // its file holds every sector ("done!")
  KeptAsPart,   // its file is kept as NAME.part
  Failed,       // nothing of it was kept
};

struct LogReRead {
  int32_t Lba = 0;
  unsigned Reads = 0;  // reads of the sector in all, the first one included
};

// Where a data track's raw sectors for its SHA-1 came from.
enum class LogRawSectors {
  AsRead,          // -raw: the 2352 bytes the drive handed over
  RebuiltAsMode1,  // from the user data, with the header, EDC and ECC computed
  // XA Mode 2 Form 1 user data: each raw sector's subheader (file, channel,
  // submode) is not in them, so no raw sector is rebuilt and no SHA-1 given.
  NotRebuiltXa,
};

struct LogTrack {
  unsigned Number = 0;
  bool Data = false;
  std::string File;  // the file the track was to be written to
  LogOutcome Outcome = LogOutcome::NotAskedFor;
  std::string KeptAs;  // KeptAsPart: the name it was kept under
  int32_t SectorsCopied = 0;
  std::vector<int32_t> ReadErrors;  // sectors refused and copied as zeros
  std::vector<LogReRead> ReRead;    // read again until two reads agreed, clean
  std::vector<int32_t> Concealed;   // never came back clean: the data most reads gave
  bool HasChecksums = false;        // at least one sector was copied
  uint32_t CopyCrc = 0;
  bool Verified = false;  // -verify read the track a second time
  uint32_t VerifyCrc = 0;
  uint32_t AccurateRipV1 = 0;  // audio
  uint32_t AccurateRipV2 = 0;
  std::string RawSha1;  // data; empty for NotRebuiltXa
  LogRawSectors RawSectors = LogRawSectors::AsRead;
};

struct RunLog {
  std::string Program;  // the version line's words
  std::string Options;  // the command line after the program's name
  LogDrive Drive;
  LogToc Toc;
  std::vector<LogTrack> Tracks;  // in table order
  std::string Ending;            // "complete", or how the run was cut short
};

// The log's whole text.
std::string FormatRunLog(const RunLog& log);

// LBAs as the log lists them, runs of consecutive sectors as "A-B": for the
// log and for the console lines that name the same sectors.
std::string FormatSectorList(const std::vector<int32_t>& lbas);
