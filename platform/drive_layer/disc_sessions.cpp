/*
 * Learns where a disc's sessions end and begin, and uses that to guard reads. After a successful
 * READ TOC the guard asks the drive for the full table, or failing that the session info, and
 * stores the gaps and the last lead-out under a lock. READ CD commands that touch a gap are then
 * refused without reaching the drive. An out-of-range error for sectors known to lie on the disc
 * is turned into a read error. A missing disc clears what was learnt.
 */
#include "disc_sessions.h"

#include "drive_condition.h"
#include "read_cd_shape.h"

#include "scsi/mmc.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace drive_layer {
namespace {

constexpr size_t kTocHeader = 4;
constexpr size_t kFullTocDescriptor = 11;
// Three points per session and one per track, with room for the two mode-5
// points a recordable disc adds to each session.
constexpr size_t kFullTocAllocation = kTocHeader + kFullTocDescriptor * (5 * 99 + 99);
constexpr size_t kSessionInfoLength = 12;

constexpr uint8_t kPointFirstTrack = 0xA0;
constexpr uint8_t kPointLeadOut = 0xA2;

// What the recording rules put before the last session's first track.
constexpr uint32_t kGapBeforeSecondSession = 6750 + 4500 + 150;
constexpr uint32_t kGapBeforeLaterSession = 2250 + 4500 + 150;

// The table's length from its header, within what the buffer holds.
size_t TableLength(const uint8_t* answer, size_t length) {
  if (length < kTocHeader) {
    return 0;
  }
  // The length field does not count its own two bytes: a field of 10 means a table of 12.
  return std::min<size_t>(length, 2 + scsi::GetBe16(answer));
}

bool MsfToLba(uint8_t minute, uint8_t second, uint8_t frame, uint32_t* lba) {
  if (second >= 60 || frame >= 75) {
    return false;
  }
  const int32_t value = minute * 4500 + second * 75 + frame - 150;
  // Positions before 00:02:00 would be negative LBAs and are refused; *lba is then left as it was.
  if (value < 0) {
    return false;
  }
  *lba = static_cast<uint32_t>(value);
  return true;
}

bool IsOutOfRange(const cdrom::CommandResult& result) {
  return result.status != cdrom::kStatusGood && result.transport == cdrom::Transport::Delivered &&
         cdrom::SenseKey(result) == scsi::kSenseIllegalRequest && cdrom::SenseAsc(result) == scsi::kAscLbaOutOfRange &&
         cdrom::SenseAscq(result) == 0;
}

bool IsSectorRead(const uint8_t* cdb, size_t cdbLength) {
  return (cdb[0] == scsi::kOpReadCd && cdbLength >= scsi::kReadCdLength) ||
         (cdb[0] == scsi::kOpRead10 && cdbLength >= scsi::kRead10Length) ||
         (cdb[0] == scsi::kOpRead12 && cdbLength >= 12);
}

// Valid only for commands that IsSectorRead accepts, since the default case reads the count as
// READ (12) holds it.
uint32_t SectorCount(const uint8_t* cdb) {
  switch (cdb[0]) {
    case scsi::kOpReadCd:
      return TransferLength(cdb);
    case scsi::kOpRead10:
      return scsi::GetBe16(cdb + 7);
    default:
      return scsi::GetBe32(cdb + 6);
  }
}

}  // namespace

bool SessionsFromFullToc(const uint8_t* answer, size_t length, DiscSessions* sessions) {
  sessions->gaps.clear();
  sessions->leadOut = 0;
  length = TableLength(answer, length);
  if (length < kTocHeader + kFullTocDescriptor) {
    return false;
  }

  struct Known {
    bool hasLeadOut = false, hasFirst = false;
    uint32_t leadOut = 0;
    uint8_t firstTrack = 0;
  };
  std::map<uint8_t, Known> bySession;
  // Kept for the whole disc rather than per session, so a session's first track is found wherever
  // its point stands in the table.
  std::map<uint8_t, uint32_t> trackStarts;
  for (size_t at = kTocHeader; at + kFullTocDescriptor <= length; at += kFullTocDescriptor) {
    const uint8_t* d = answer + at;
    if ((d[1] >> 4) != 1 || d[2] != 0) {
      continue;  // only the table's own Q points
    }
    const uint8_t point = d[3];
    Known& known = bySession[d[0]];
    uint32_t lba;
    if (point == kPointFirstTrack) {
      known.hasFirst = true;
      // For this point the byte holds a track number, not minutes, so it does not go through
      // MsfToLba.
      known.firstTrack = d[8];
    } else if (point == kPointLeadOut && MsfToLba(d[8], d[9], d[10], &lba)) {
      known.hasLeadOut = true;
      known.leadOut = lba;
    } else if (point >= 1 && point <= 99 && MsfToLba(d[8], d[9], d[10], &lba)) {
      trackStarts[point] = lba;
    }
  }
  // No usable point at all counts as failure, which sends LearnSessions to its second question.
  if (bySession.empty()) {
    return false;
  }
  const Known* before = nullptr;
  // The map yields sessions in ascending number, so the last lead-out found wins and the gaps come
  // out in session order.
  for (const auto& entry : bySession) {
    const Known& known = entry.second;
    if (known.hasLeadOut) {
      sessions->leadOut = known.leadOut;
    }
    if (before && before->hasLeadOut && known.hasFirst) {
      auto start = trackStarts.find(known.firstTrack);
      // Only a start beyond the lead-out makes a gap. With a lead-out at 200000 and the next
      // session's first track at 211400, the gap is [200000, 211400).
      if (start != trackStarts.end() && start->second > before->leadOut) {
        sessions->gaps.push_back({before->leadOut, start->second});
      }
    }
    // The pointer stays valid because the map no longer changes.
    before = &known;
  }
  return true;
}

bool SessionsFromSessionInfo(const uint8_t* answer, size_t length, DiscSessions* sessions) {
  sessions->gaps.clear();
  sessions->leadOut = 0;
  if (TableLength(answer, length) < kSessionInfoLength) {
    return false;
  }
  const uint8_t lastSession = answer[3];
  const uint32_t start = scsi::GetBe32(answer + 8);
  // A single session has no gap, and that is a good answer, not a failure.
  if (lastSession < 2) {
    return true;
  }
  // The answer gives no lead-out, so the gap's beginning is reckoned back from the track: for
  // session 2 starting at 211400, 211400 - 11400 = 200000. Only the gap before the last session is
  // found this way, and leadOut stays 0.
  const uint32_t gap = lastSession == 2 ? kGapBeforeSecondSession : kGapBeforeLaterSession;
  // Keeps the unsigned subtraction from wrapping for a start too close to the beginning.
  if (start > gap) {
    sessions->gaps.push_back({start - gap, start});
  }
  return true;
}

DiscSessions LearnSessions(cdrom::Drive& drive) {
  DiscSessions sessions;
  std::vector<uint8_t> answer(kFullTocAllocation);
  scsi::ReadTocFields full;
  full.format = scsi::TocFormat::kFullToc;
  full.msf = true;  // the only form a full table comes in
  // The buffer is 4 + 11 * 594 = 6538 bytes, which fits the 16-bit field.
  full.allocationLength = static_cast<uint16_t>(answer.size());
  uint8_t cdb[scsi::kReadTocLength];
  scsi::BuildReadToc(full, cdb);
  cdrom::CommandResult result = drive.Execute(cdb, sizeof cdb, answer.data(), answer.size());
  if (result.status == cdrom::kStatusGood && SessionsFromFullToc(answer.data(), answer.size(), &sessions)) {
    return sessions;
  }

  // Clears what the first answer left, so that a short second answer is not completed with old
  // bytes.
  std::fill(answer.begin(), answer.end(), 0);
  scsi::ReadTocFields lastSession;
  lastSession.format = scsi::TocFormat::kSessionInfo;
  lastSession.allocationLength = kSessionInfoLength;
  scsi::BuildReadToc(lastSession, cdb);
  result = drive.Execute(cdb, sizeof cdb, answer.data(), kSessionInfoLength);
  if (result.status != cdrom::kStatusGood || !SessionsFromSessionInfo(answer.data(), kSessionInfoLength, &sessions)) {
    sessions.gaps.clear();
  }
  return sessions;
}

// The address is taken as a plain LBA, so the table must have been asked for without the msf bit.
// 0 means that no lead-out entry was found.
uint32_t LeadOutOfToc(const uint8_t* answer, size_t length) {
  length = TableLength(answer, length);
  for (size_t at = kTocHeader; at + 8 <= length; at += 8) {
    if (answer[at + 2] == 0xAA) {
      return scsi::GetBe32(answer + at + 4);
    }
  }
  return 0;
}

bool InsideProgramArea(const DiscSessions& sessions, uint32_t first, uint32_t count) {
  // Added in 64 bits so that a large address and count cannot wrap. A count of 0 is checked as one
  // sector.
  const uint64_t end = static_cast<uint64_t>(first) + std::max<uint32_t>(count, 1);
  // A leadOut of 0 means unknown, and then nothing is taken to be inside.
  return sessions.leadOut != 0 && end <= sessions.leadOut && ReadableRun(sessions, first) >= end - first;
}

// Expects the gaps in ascending order, as the first one not yet passed decides. With a gap
// [200000, 211400), LBA 199990 gives 10, 205000 gives 0, and 211400 gives the maximum, meaning no
// gap ahead.
uint32_t ReadableRun(const DiscSessions& sessions, uint32_t lba) {
  for (const SessionGap& gap : sessions.gaps) {
    if (lba < gap.first) {
      return gap.first - lba;
    }
    if (lba < gap.end) {
      return 0;
    }
  }
  return std::numeric_limits<uint32_t>::max();
}

cdrom::CommandResult SessionGuard::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  if (cdb != nullptr && cdbLength >= scsi::kReadCdLength && cdb[0] == scsi::kOpReadCd) {
    const uint32_t first = scsi::GetBe32(cdb + 2);
    const uint32_t count = TransferLength(cdb);
    const uint32_t readable = ReadableFrom(first);
    // The whole read is refused even if only its tail enters a gap. A count of 0 is refused only
    // when its address lies in one.
    if (readable == 0 || (count != 0 && readable < count)) {
      return cdrom::CheckCondition(scsi::kSenseIllegalRequest, scsi::kAscLbaOutOfRange, 0);
    }
  }
  cdrom::CommandResult result = drive_.Execute(cdb, cdbLength, data, dataLength);
  if (cdb == nullptr || cdbLength == 0) {
    return result;
  }
  if (ConditionOf(result) == Condition::NoDisc) {
    std::lock_guard<std::mutex> hold(lock_);
    sessions_ = DiscSessions();
  } else if (cdb[0] == scsi::kOpReadToc && result.status == cdrom::kStatusGood) {
    // Goes straight to drive_ and not through this method, so the READ TOC commands it sends do
    // not set off another round of learning. The lock is taken only afterwards, not held while the
    // drive works.
    DiscSessions learnt = LearnSessions(drive_);
    // The program's own table, format 0 in LBA form, has the lead-out too.
    const bool plainToc = cdbLength >= scsi::kReadTocLength && (cdb[2] & 0x0F) == 0 && (cdb[9] >> 6) == 0 &&
                          (cdb[1] & 0x02) == 0 && cdb[6] <= 1;
    // The session info has no lead-out; without one, InsideProgramArea would answer false for
    // every read.
    if (learnt.leadOut == 0 && plainToc && data != nullptr) {
      learnt.leadOut = LeadOutOfToc(data, std::min(dataLength, result.transferred));
    }
    std::lock_guard<std::mutex> hold(lock_);
    sessions_ = std::move(learnt);
  } else if (IsOutOfRange(result) && IsSectorRead(cdb, cdbLength)) {
    const uint32_t first = scsi::GetBe32(cdb + 2);
    const uint32_t count = SectorCount(cdb);
    bool inside;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Decided under the lock, which is released before tell_ is called.
      inside = InsideProgramArea(sessions_, first, count);
    }
    if (inside) {
      if (!toldOutOfRange_ && tell_) {
        // Set before the call and not cleared here, so the user hears this once per guard, not per
        // sector.
        toldOutOfRange_ = true;
        tell_("the drive " + name_ + " calls sectors out of range that lie inside the disc: they are read errors");
      }
      const size_t transferred = result.transferred;
      result = cdrom::CheckCondition(scsi::kSenseMediumError, scsi::kAscUnrecoveredReadError, 0);
      // CheckCondition makes a fresh result, so the count of bytes that did arrive is carried over
      // by hand.
      result.transferred = transferred;
    }
  }
  return result;
}

bool SessionGuard::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  // Passed on as it is: this call neither teaches the guard sessions nor clears them.
  return drive_.ReadTocMsf(toc, length, errorCode);
}

// Takes lock_ itself, so it must not be called with the lock held.
uint32_t SessionGuard::ReadableFrom(uint32_t lba) {
  std::lock_guard<std::mutex> hold(lock_);
  return ReadableRun(sessions_, lba);
}

}  // namespace drive_layer
