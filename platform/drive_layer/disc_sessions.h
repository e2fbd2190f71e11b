// What the drive layer knows of a disc's sessions. Between two sessions
// lie some 11,400 sectors that no drive reads (the lead-out of the session
// before, the lead-in and first pregap of the next), and READ TOC format 0,
// the table a program reads, does not show them: a program that copies a
// track up to the next track's start walks into them from the last track of
// a session. The layer learns where they lie and answers a read there at
// once with 05/21/00 (logical block address out of range), as a drive
// answers a read past the disc's end, so that the track ends at its own
// session's lead-out and the gap never reaches the drive.
#pragma once

#include "readiness.h"

#include "cdrom/drive.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace drive_layer {

// Sectors [first, end) that lie between two sessions.
struct SessionGap {
  uint32_t first = 0;
  uint32_t end = 0;
};

// Gaps in LBA order; none for a disc of one session, or one that the drive
// would not describe. leadOut: where the last session's lead-out begins,
// the end of the disc's program area; 0 while it is not known.
struct DiscSessions {
  std::vector<SessionGap> gaps;
  uint32_t leadOut = 0;
};

// The gaps that a READ TOC format-2 answer (the full table of contents, in
// minute, second, frame) of length bytes gives: from each session's
// lead-out (point A2) to the start of the next session's first track (its
// A0 names the track). true when the answer is whole and describes at
// least one session; a session whose points are missing or do not fit
// gives no gap. The last session's A2 gives the lead-out.
bool SessionsFromFullToc(const uint8_t* answer, size_t length, DiscSessions* sessions);

// The gap that a READ TOC format-1 answer (asked for in LBA form) gives:
// the one before the last session, whose first track it names, as long as
// the recording rules make it (11,400 sectors before the second session,
// 6,900 before a later one: its lead-out is 2,250 sectors). Earlier gaps of
// a disc of three sessions or more stay unknown. true when the answer is
// whole.
bool SessionsFromSessionInfo(const uint8_t* answer, size_t length, DiscSessions* sessions);

// Asks drive for format 2, and for format 1 when that is refused or cannot
// be read. A drive that refuses both has one session, as far as anyone can
// tell.
DiscSessions LearnSessions(cdrom::Drive& drive);

// The lead-out's LBA (track 0xAA) in a READ TOC format-0 answer asked for
// in LBA form, of length bytes; 0 when it holds none.
uint32_t LeadOutOfToc(const uint8_t* answer, size_t length);

// How many sectors from lba on lie before the next gap: 0 when lba is in a
// gap, UINT32_MAX when no gap follows.
uint32_t ReadableRun(const DiscSessions& sessions, uint32_t lba);

// true when every sector of [first, first + count) lies in a session's
// program area: before the lead-out (known) and in no gap.
bool InsideProgramArea(const DiscSessions& sessions, uint32_t first, uint32_t count);

// Keeps READ CDs out of the gaps between sessions. The sessions are learnt
// whenever a READ TOC passes through with success (a program reads the
// table before it reads any track) and forgotten when the drive says it
// holds no disc. A READ CD of which any sector lies in a gap is answered
// with 05/21/00 and not sent; everything else goes to the drive as it came.
//
// The other way round, a drive that answers 05/21/00 for sectors that all
// lie inside a session's program area is wrong about them: that answer
// would end a track that goes on. It is handed on as the read error it is
// (03/11/00, unrecovered read error), and one line says so the first time.
class SessionGuard : public cdrom::Drive {
 public:
  // drive must outlive this; name is how the user knows the drive.
  explicit SessionGuard(cdrom::Drive& drive, std::string name = "", Tell tell = {})
      : drive_(drive), name_(std::move(name)), tell_(std::move(tell)) {}

  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                  size_t dataLength) override {
    return drive_.ExecuteOut(cdb, cdbLength, data, dataLength);
  }
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;
  size_t LargestTransfer() const override { return drive_.LargestTransfer(); }

  // ReadableRun over what is known now.
  uint32_t ReadableFrom(uint32_t lba);

 private:
  cdrom::Drive& drive_;
  const std::string name_;
  const Tell tell_;
  bool toldOutOfRange_ = false;
  std::mutex lock_;  // sessions_, shared with a read-ahead thread
  DiscSessions sessions_;
};

}  // namespace drive_layer
