// Faults for tests, written into a cue sheet as remarks that other readers
// pass over. Each one makes the disc, or the virtual drive that holds it,
// behave as a worn disc or an awkward drive does:
//
//   REM MORVANE_UNREADABLE 1234 1300-1310
//       each absolute LBA listed (a number, or an inclusive range
//       first-last) fails as a scratched sector does, with a medium error.
//   REM MORVANE_OTHER_MODE 1234 1300-1310
//       each data sector listed holds the other data mode (Mode 2 in a
//       Mode 1 track, Mode 1 in a Mode 2 track), as a protected disc's odd
//       sectors do: a read that expects the track's mode is refused there.
//       Audio sectors listed stay audio.
//   REM MORVANE_OUT_OF_RANGE 1234
//       the drive refuses each sector listed as beyond the disc (05/21/00,
//       logical block address out of range), though it lies inside it.
//   REM MORVANE_RECOVERED 1234
//       each sector listed reads whole, but the read that brings it ends in
//       a recovered error (01/17/01: recovered data with retries).
//   REM MORVANE_SHORT 1234
//       a read that reaches a sector listed ends there with a good status,
//       having delivered the bytes before it and half of its own.
//   REM MORVANE_HANG 1234
//       a read that reaches a sector listed never ends: the drive hangs.
//   REM MORVANE_CONCEALED 1234 1300-1310
//       the first read of each audio sector listed is concealed, as a drive
//       conceals what its error correction could not mend: it comes with a
//       good status and altered samples, and C2 error bits for exactly the
//       altered bytes when they are asked for. Every later read is right. A
//       sector read into a read-ahead block has been read, whether or not
//       anyone took it from there.
//   REM MORVANE_CONCEALED_ALWAYS 1234 1300-1310
//       every read of each audio sector listed comes concealed: the same
//       altered samples and C2 bits each time.
//   REM MORVANE_JITTER 1234 1300-1310
//       every read of each audio sector listed comes with other altered
//       samples, and no C2 error bits: only reading twice shows it.
//   REM MORVANE_NO_C2
//       the drive does not report C2 error pointers: its capabilities page
//       says so, and a READ CD that asks for them is refused (05/24/00).
//   REM MORVANE_READ_OFFSET 6
//       the drive's read offset wants a correction of N samples (from
//       -5880 to 5880; AccurateRip's sign): a read of audio sector L hands
//       over the disc's samples from L * 588 - N on, zeros where they fall
//       outside the disc's audio sectors. A reader that asks for the
//       sectors holding samples S + N on gets the disc's samples from S on.
//   REM MORVANE_DRIVE UNFILTERED_AUDIO
//       the drive cannot pick out audio sectors: it refuses a READ CD that
//       expects CD-DA as an invalid field, and reads of any type hand over
//       whatever the sector is.
//   REM MORVANE_DRIVE UNTYPED_DATA
//       the drive refuses a READ CD that expects a data mode (Mode 1 or
//       either Mode 2) as an invalid field.
//   REM MORVANE_DRIVE NO_READ_CD
//       the drive has no READ CD (05/20/00, and its capabilities page says
//       it has no CD-DA commands): it reads with READ (10) and READ (12),
//       2048 bytes of user data a block, or whole 2352-byte sectors (audio
//       too) after a MODE SELECT of a block descriptor for 2352-byte blocks.
//   REM MORVANE_DRIVE DENSITY_82
//       the drive takes 2352-byte blocks only with density code 0x82; with
//       0x00 its MODE SELECT is refused (05/26/00).
//   REM MORVANE_DRIVE BIG_ENDIAN_AUDIO
//       the drive hands over audio samples most significant byte first,
//       whichever command reads them.
//   REM MORVANE_DRIVE SHORT_TRANSFER
//       a read of more than one sector delivers half of its bytes (cut
//       inside a sector) and calls that good, as some USB bridges do.
//   REM MORVANE_DISC_CHANGE 5000 ["other.cue"]
//       once the drive has read 5000 sectors, its disc is taken out and the
//       other disc (a sheet or .iso, relative to this sheet's folder) is put
//       in; without a name the drive is left empty. The next command is
//       answered with a unit attention (medium may have changed). Naming
//       this same sheet puts the same disc back.
//
// Any number of lines, in any place; numbers in the lists may repeat. A
// sector both unreadable and concealed is unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_image {

struct LbaRange {
  int32_t first;
  int32_t last;
};

// The largest read offset correction a drive is given, in samples (ten
// sectors' worth).
constexpr int32_t kLargestReadOffset = 5880;

struct FaultRemarks {
  std::vector<LbaRange> unreadable;
  std::vector<LbaRange> otherMode;
  std::vector<LbaRange> outOfRange;
  std::vector<LbaRange> recovered;
  std::vector<LbaRange> shortAt;
  std::vector<LbaRange> hang;
  bool shortTransfer = false;
  std::vector<LbaRange> concealed;
  std::vector<LbaRange> concealedAlways;
  std::vector<LbaRange> jitter;
  bool noC2 = false;
  int32_t readOffset = 0;
  bool unfilteredAudio = false;
  bool untypedData = false;
  bool noReadCd = false;
  bool density82 = false;
  bool bigEndianAudio = false;
  int64_t changeAfter = -1;  // sectors read before the disc is changed; -1: never
  std::string changeTo;      // the disc then put in, as written; "": none
};

// true when words (the words of a REM line, "REM" first) are one of the
// remarks above, or another remark that changes nothing: *faults then holds
// what it says. false for a faulty remark of ours, with *why saying what is
// wrong with it.
bool ParseFaultRemark(const std::vector<std::string>& words, FaultRemarks* faults, std::string* why);

// true when lba lies in one of ranges.
bool InRanges(const std::vector<LbaRange>& ranges, int32_t lba);

}  // namespace disc_image
