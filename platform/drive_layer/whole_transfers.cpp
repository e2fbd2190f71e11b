/*
 * Sends commands to the drive and completes reads that end well but short. Execute passes the
 * command through Send; if too few bytes came, ReadRest fetches the missing sectors, also through
 * Send, so a recovered error counts as good in both. ReadOf takes the sector count and size from
 * the command, and without a size the answer goes back unchecked. Returned byte counts run from
 * the start of the caller's buffer, across pieces.
 */
#include "whole_transfers.h"

#include "read_cd_shape.h"

#include "aspi/aspi_records.h"
#include "scsi/mmc.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace drive_layer {
namespace {

using namespace scsi;

constexpr uint8_t kAscDataPhaseError = 0x4B;

// Where a read command keeps its first sector and its count.
struct ReadCommand {
  uint32_t first = 0;
  uint32_t count = 0;
  size_t sectorBytes = 0;  // 0: not known, so not checked
};

bool ReadOf(const uint8_t* cdb, size_t cdbLength, size_t dataLength, ReadCommand* read) {
  if (cdb == nullptr || cdbLength < kRead10Length) {
    return false;
  }
  read->first = GetBe32(cdb + 2);
  if (cdb[0] == kOpReadCd && cdbLength >= kReadCdLength) {
    read->count = TransferLength(cdb);
    read->sectorBytes = read->count == 0 ? 0 : ReadCdAnswerBytes(cdb, cdbLength) / read->count;
  } else if (cdb[0] == kOpRead10 || (cdb[0] == kOpRead12 && cdbLength >= 12)) {
    // The block length is the drive's mode: what the buffer was made for.
    read->count = cdb[0] == kOpRead10 ? GetBe16(cdb + 7) : GetBe32(cdb + 6);
    // The size comes only from an even division: 16 blocks into 32768 bytes give 2048, while 32769
    // bytes give 0 and so no check.
    read->sectorBytes = read->count == 0 || dataLength % read->count != 0 ? 0 : dataLength / read->count;
  } else {
    return false;
  }
  return read->sectorBytes != 0;
}

// Rewrites only address and count, so the command's other bytes stay as the caller set them. The
// default case is READ (12), the one other command ReadOf lets through.
void SetRange(uint8_t* cdb, uint32_t first, uint32_t count) {
  PutBe32(cdb + 2, first);
  switch (cdb[0]) {
    case kOpReadCd:
      PutBe24(cdb + 6, count);
      break;
    case kOpRead10:
      PutBe16(cdb + 7, count);
      break;
    default:
      PutBe32(cdb + 6, count);
      break;
  }
}

cdrom::CommandResult StillShort(size_t transferred) {
  cdrom::CommandResult result = cdrom::CheckCondition(kSenseAbortedCommand, kAscDataPhaseError, 0);
  result.hostStatus = HASTAT_DO_DU;
  result.transferred = transferred;
  return result;
}

}  // namespace

WholeTransfers::WholeTransfers(cdrom::Drive& drive, std::string name, Tell tell)
    : drive_(drive), name_(std::move(name)), tell_(std::move(tell)) {}

cdrom::CommandResult WholeTransfers::Send(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  cdrom::CommandResult result = drive_.Execute(cdb, cdbLength, data, dataLength);
  if (result.status != cdrom::kStatusGood && result.transport == cdrom::Transport::Delivered &&
      cdrom::SenseKey(result) == kSenseRecoveredError) {
    if (!toldRecovered_) {
      toldRecovered_ = true;
      tell_("the drive " + name_ + " recovered a read with its own retries or correction: its data is kept");
    }
    cdrom::CommandResult good;
    // The count is carried over because Execute still tests it: a recovered read can be short as
    // well.
    good.transferred = result.transferred;
    return good;
  }
  return result;
}

cdrom::CommandResult WholeTransfers::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  cdrom::CommandResult result = Send(cdb, cdbLength, data, dataLength);
  ReadCommand read;
  if (result.status != cdrom::kStatusGood || data == nullptr || !ReadOf(cdb, cdbLength, dataLength, &read)) {
    return result;
  }
  const uint32_t wanted = static_cast<uint32_t>(std::min<size_t>(read.count, dataLength / read.sectorBytes));
  if (result.transferred >= static_cast<size_t>(wanted) * read.sectorBytes) {
    return result;
  }
  if (!toldShort_) {
    toldShort_ = true;
    tell_("the drive " + name_ + " delivered fewer bytes than asked with a good status: such reads are read again in " +
          "smaller pieces");
  }
  // Rounding down drops a partly delivered sector, which is then read again in full: of 10 sectors
  // of 2352 bytes, 17000 bytes make 7 whole, and ReadRest starts at sector 7.
  const uint32_t whole = static_cast<uint32_t>(result.transferred / read.sectorBytes);
  return ReadRest(cdb, cdbLength, whole, wanted, std::max<uint32_t>(1, whole), read.sectorBytes, data);
}

cdrom::CommandResult WholeTransfers::ReadRest(const uint8_t* cdb, size_t cdbLength, uint32_t from, uint32_t end,
                                              uint32_t piece, size_t sectorBytes, uint8_t* data) {
  uint8_t command[kLongestCdb];
  std::memcpy(command, cdb, cdbLength);
  const uint32_t first = GetBe32(cdb + 2);
  while (from < end) {
    const uint32_t n = std::min(piece, end - from);
    SetRange(command, first + from, n);
    uint8_t* at = data + static_cast<size_t>(from) * sectorBytes;
    cdrom::CommandResult result = Send(command, cdbLength, at, static_cast<size_t>(n) * sectorBytes);
    const uint32_t arrived = static_cast<uint32_t>(std::min<size_t>(n, result.transferred / sectorBytes));
    if (result.status != cdrom::kStatusGood) {
      // Turns the piece's count into one for the whole command: the sectors before from, plus
      // those that arrived whole in this piece.
      result.transferred = static_cast<size_t>(from + arrived) * sectorBytes;
      return result;
    }
    if (arrived == n) {
      from += n;
      continue;
    }
    if (n == 1) {
      return StillShort(static_cast<size_t>(from) * sectorBytes);
    }
    // If nothing whole arrived, from stays put but piece falls to 1, below n, so each round moves
    // on, shrinks the piece or returns.
    from += arrived;
    piece = std::max<uint32_t>(1, arrived);
  }
  cdrom::CommandResult good;
  good.transferred = static_cast<size_t>(end) * sectorBytes;
  return good;
}

}  // namespace drive_layer
