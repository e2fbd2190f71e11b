/*
 * Runs each command under one lock and hides the failures that pass. Execute goes through
 * ExecuteLocked to Repeat, or to ReadAnyType for a drive that cannot filter by sector type, and
 * both reach the drive through watched_. Watched raises attention_ when an answer hints at another
 * disc; CheckDisc lowers it and compares the table and the kept sectors with what the drive
 * returns now. A difference sets discChanged_, which is not reset here and makes later reads fail.
 * The private methods expect commands_ to be held already.
 */
#include "recovering_drive.h"

#include "drive_condition.h"
#include "read_cd_shape.h"

#include "disc_image/sector.h"
#include "scsi/mmc.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace drive_layer {
namespace {

using namespace scsi;
constexpr size_t kRawSector = disc_image::kRawSectorSize;
// What one read of whole sectors may move when the drive sets no limit.
constexpr size_t kCommonTransfer = 64 * 1024;

bool IsReadCd(const uint8_t* cdb, size_t cdbLength) { return cdbLength >= kReadCdLength && cdb[0] == kOpReadCd; }

bool IsRead(const uint8_t* cdb) { return cdb[0] == kOpReadCd || cdb[0] == kOpRead10 || cdb[0] == kOpRead12; }

cdrom::CommandResult DiscChanged() { return cdrom::CheckCondition(kSenseUnitAttention, kAscMediumMayHaveChanged, 0); }

bool SaysDiscMayHaveChanged(const cdrom::CommandResult& result) {
  // A reset or power-on is told instead of a change that came with it.
  return result.status != cdrom::kStatusGood && cdrom::SenseKey(result) == kSenseUnitAttention &&
         (cdrom::SenseAsc(result) == kAscMediumMayHaveChanged || cdrom::SenseAsc(result) == kAscPowerOnOrReset);
}

// The bytes of a table of contents as its own length field gives them.
size_t TableBytes(const uint8_t* table, size_t length) {
  // The length field does not count its own two bytes: a field of 18 gives 20 bytes, even in an
  // 804-byte buffer. Leaving out the unused tail keeps it from counting as a difference between
  // two tables.
  return length < 2 ? length : std::min(length, 2 + static_cast<size_t>(GetBe16(table)));
}

}  // namespace

// Only notes the attention and returns the answer unchanged. The check itself is left to the
// callers, because CheckDisc sends its own commands through here.
cdrom::CommandResult RecoveringDrive::Watched::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                                       size_t dataLength) {
  cdrom::CommandResult result = drive_.Execute(cdb, cdbLength, data, dataLength);
  if (SaysDiscMayHaveChanged(result)) {
    *attention_ = true;
  }
  return result;
}

cdrom::CommandResult RecoveringDrive::Watched::ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                                          size_t dataLength) {
  cdrom::CommandResult result = drive_.ExecuteOut(cdb, cdbLength, data, dataLength);
  if (SaysDiscMayHaveChanged(result)) {
    *attention_ = true;
  }
  return result;
}

RecoveringDrive::RecoveringDrive(cdrom::Drive& drive, std::string name, Pacing pacing, Tell tell)
    : drive_(drive),
      name_(std::move(name)),
      pacing_(std::move(pacing)),
      tell_(std::move(tell)),
      watched_(drive, &attention_) {}

// Polls through watched_, since the poll that clears a unit attention may be the only command to
// see it. Whether the drive became ready is not passed on: the command that follows gets the
// drive's own answer.
void RecoveringDrive::AwaitReady() { WaitUntilReady(watched_, pacing_, name_, tell_, &toldWaiting_); }

cdrom::CommandResult RecoveringDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  std::lock_guard<std::mutex> guard(commands_);
  cdrom::CommandResult result = ExecuteLocked(cdb, cdbLength, data, dataLength);
  // Only reads made while the disc is still the known one may serve as proof of it. A good result
  // that reports 0 bytes transferred is taken to have filled the buffer.
  if (result.status == cdrom::kStatusGood && !discChanged_ && cdb != nullptr && cdbLength > 0 && IsRead(cdb)) {
    proof_.Keep(cdb, cdbLength, data, result.transferred != 0 ? result.transferred : dataLength);
  }
  return result;
}

cdrom::CommandResult RecoveringDrive::ExecuteLocked(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                                    size_t dataLength) {
  // A command that is missing, empty or too long for the copy below goes straight to the drive,
  // with no wait, repeat or disc check.
  if (cdb == nullptr || cdbLength == 0 || cdbLength > kLongestCdb) {
    return drive_.Execute(cdb, cdbLength, data, dataLength);
  }
  if (!readied_) {
    // Set before the wait, so that a drive that never gets ready costs the first command one full
    // wait and not every command after it.
    readied_ = true;
    AwaitReady();
  }
  // Must come before the read is sent: an attention noted during an earlier command or the wait
  // above may mean that this read would bring another disc's data.
  if (attention_) {
    CheckDisc();
  }
  if (discChanged_ && IsRead(cdb)) {
    return DiscChanged();
  }
  uint8_t command[kLongestCdb];
  std::memcpy(command, cdb, cdbLength);
  const bool readCd = IsReadCd(command, cdbLength);
  const uint8_t type = readCd ? ExpectedSectorType(command) : kAnySectorType;
  // Once a drive is known not to filter a type, the attempt it would refuse is skipped.
  if (readCd && type == kCddaSectorType && cannotFilterAudio_) {
    return ReadAnyType(command, Wanted::Audio, data, dataLength);
  }
  if (readCd && type == kMode1SectorType && cannotFilterData_) {
    return ReadAnyType(command, Wanted::Mode1, data, dataLength);
  }
  if (readCd && type == kMode2Form1SectorType && cannotFilterData_) {
    return ReadAnyType(command, Wanted::Form1, data, dataLength);
  }

  cdrom::CommandResult result = Repeat(command, cdbLength, data, dataLength);
  if (readCd && IsInvalidField(result) && !discChanged_) {
    const bool audio = type == kCddaSectorType && !cannotFilterAudio_;
    const bool mode1 = type == kMode1SectorType && !cannotFilterData_;
    const bool form1 = type == kMode2Form1SectorType && !cannotFilterData_;
    if (audio || mode1 || form1) {
      const Wanted wanted = audio ? Wanted::Audio : mode1 ? Wanted::Mode1 : Wanted::Form1;
      cdrom::CommandResult second = ReadAnyType(command, wanted, data, dataLength);
      // The flag is set only after the read of any type got past the refusal. A data read that
      // ReadAnyType cannot check is sent again unchanged, so it is normally refused again and
      // teaches nothing about the drive.
      if (IsInvalidField(second)) {
        return result;  // something else in the command is wrong
      }
      if (audio) {
        cannotFilterAudio_ = true;
        tell_("the drive " + name_ + " cannot pick out audio sectors: its audio is read as sectors of any type");
      } else {
        cannotFilterData_ = true;
        tell_("the drive " + name_ + " cannot pick out data sectors: its data is read as sectors of any type");
      }
      return second;
    }
  }
  // Keeps the command with its answer, so that CheckDisc can ask in the same way and compare like
  // with like.
  if (result.status == cdrom::kStatusGood && command[0] == kOpReadToc && !discChanged_) {
    KeepTable(command, cdbLength, data, dataLength);
  }
  return result;
}

cdrom::CommandResult RecoveringDrive::ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                                 size_t dataLength) {
  std::lock_guard<std::mutex> guard(commands_);
  if (!readied_) {
    readied_ = true;
    AwaitReady();
  }
  // Both kinds of failure share one count: with kTransientRepeats at 5 the command is sent at most
  // six times. The disc is checked inside the loop because a failed try or the wait after it can
  // raise attention_.
  for (int repeats = 0;; ++repeats) {
    if (attention_) {
      CheckDisc();
    }
    cdrom::CommandResult result = watched_.ExecuteOut(cdb, cdbLength, data, dataLength);
    if (result.status == cdrom::kStatusGood || repeats == kTransientRepeats) {
      return result;
    }
    const Condition condition = ConditionOf(result);
    if (condition == Condition::NotReadyYet) {
      AwaitReady();
    } else if (condition != Condition::Transient) {
      return result;
    }
  }
}

// Reads whole sectors of any type in blocks, checks each sector's type, and copies only the fields
// asked for into data. For 60 sectors at 27 a command it reads 27, 27 and 6. On a failure or a
// sector of the wrong type, transferred counts what was delivered before it over all blocks.
cdrom::CommandResult RecoveringDrive::ReadAnyType(const uint8_t* command, Wanted wanted, uint8_t* data,
                                                  size_t dataLength) {
  uint8_t any[kReadCdLength];
  std::memcpy(any, command, kReadCdLength);
  SetExpectedSectorType(any, kAnySectorType);
  const uint8_t fields = command[9];
  // Sub-channel data would have to be told apart from the sector in each
  // answer: such a read is sent as it came. Audio with its C2 error
  // pointers is checked like audio alone, the pointers kept after each
  // sector, so that a data sector is not handed over as samples.
  const size_t c2 = wanted == Wanted::Audio ? C2Bytes(fields) : 0;
  const bool checkable = command[10] == 0 && !(fields & kFieldReserved) && ((fields & kFieldC2Errors) == 0 || c2 != 0);
  if (!checkable) {
    if (wanted != Wanted::Audio) {
      // Repeat takes a writable pointer but does not write through it.
      return Repeat(const_cast<uint8_t*>(command), kReadCdLength, data, dataLength);
    }
    return Repeat(any, kReadCdLength, data, dataLength);
  }
  const uint32_t first = GetBe32(command + 2);
  const uint32_t count = TransferLength(command);
  // No sector will come back to be checked, but the drive still gets to answer the command.
  if (count == 0) {
    return Repeat(any, kReadCdLength, data, dataLength);
  }
  // The whole sector is read whatever the caller chose, because its type is told from the sector
  // itself.
  any[9] = static_cast<uint8_t>(kFieldsWholeSector | (c2 != 0 ? (fields & kFieldC2Errors) : 0));
  const size_t stride = kRawSector + c2;
  size_t limit = drive_.LargestTransfer();
  if (limit == 0 || limit > kCommonTransfer) {
    limit = kCommonTransfer;
  }
  // With 65536 bytes and 2352-byte sectors this is 27; with 294 bytes of C2 pointers added to
  // each, 24. At least one sector is asked for, even when the limit is smaller than that.
  const uint32_t perCommand = static_cast<uint32_t>(std::max<size_t>(1, limit / stride));

  std::vector<uint8_t> raw;
  size_t out = 0;
  auto put = [&](const uint8_t* from, size_t length) {
    // out never passes dataLength, so the subtraction cannot wrap. What does not fit is dropped,
    // while the sectors are still read and checked.
    const size_t fits = std::min(length, dataLength - out);
    if (fits) {
      std::memcpy(data + out, from, fits);
    }
    out += fits;
  };
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(count - done, perCommand);
    PutBe32(any + 2, first + done);
    PutBe24(any + 6, n);
    raw.assign(static_cast<size_t>(n) * stride, 0);
    cdrom::CommandResult result = Repeat(any, kReadCdLength, raw.data(), raw.size());
    // Sectors from before and after a change must not be joined into one answer, so the whole read
    // is refused.
    if (discChanged_) {
      return DiscChanged();
    }
    const bool good = result.status == cdrom::kStatusGood;
    // After a failure only sectors that arrived whole count: 5000 bytes at a stride of 2352 are 2
    // sectors.
    const uint32_t arrived = good ? n : static_cast<uint32_t>(std::min<size_t>(n, result.transferred / stride));
    for (uint32_t i = 0; i < arrived; ++i) {
      const uint8_t* sector = raw.data() + static_cast<size_t>(i) * stride;
      const uint8_t mode = disc_image::RawDataMode(sector);
      const bool fits = wanted == Wanted::Audio ? mode == 0
                        : wanted == Wanted::Mode1
                            ? mode == 1
                            : mode == 2 && disc_image::Mode2FormOf(sector) == disc_image::Mode2Form::Form1;
      if (!fits) {
        cdrom::CommandResult refused = cdrom::CheckCondition(kSenseIllegalRequest, kAscIllegalModeForTrack, 0);
        refused.transferred = out;
        return refused;
      }
      if (wanted == Wanted::Audio) {
        // With no field chosen the sectors are still checked, but nothing is copied.
        if (fields) {
          put(sector, stride);
        }
        continue;
      }
      uint8_t chosen[kRawSector];
      put(chosen, disc_image::SelectSectorFields(sector, mode, fields, chosen));
    }
    if (!good) {
      result.transferred = out;
      return result;
    }
    done += n;
  }
  cdrom::CommandResult good;
  good.transferred = out;
  return good;
}

// Sends the command until it succeeds or its failure is not worth another try. Waits and transient
// failures share one count, medium errors have their own. The counts are tested before they go up,
// so limits of 5 and 3 allow six and four sends.
cdrom::CommandResult RecoveringDrive::Repeat(uint8_t* command, size_t cdbLength, uint8_t* data, size_t dataLength) {
  const bool readCd = IsReadCd(command, cdbLength);
  int transientRepeats = 0;
  int mediumRepeats = 0;
  for (;;) {
    cdrom::CommandResult result = watched_.Execute(command, cdbLength, data, dataLength);
    // TEST UNIT READY is not repeated: its refusal is the very answer the caller asked for.
    if (result.status == cdrom::kStatusGood || command[0] == kOpTestUnitReady) {
      return result;
    }
    switch (ConditionOf(result)) {
      case Condition::NotReadyYet:
        if (transientRepeats++ == kTransientRepeats) {
          return result;
        }
        AwaitReady();
        // The wait may have swallowed the attention of a disc put in meanwhile, so the disc is
        // checked before the read goes out again.
        if (attention_) {
          CheckDisc();
        }
        if (discChanged_ && IsRead(command)) {
          return DiscChanged();
        }
        break;
      case Condition::Transient:
        if (!readCd || transientRepeats++ == kTransientRepeats) {
          return result;
        }
        break;
      case Condition::MediumError:
        if (!readCd || TransferLength(command) != 1 || mediumRepeats++ == kMediumRepeats) {
          return result;
        }
        break;
      default:
        return result;
    }
  }
}

void RecoveringDrive::KeepTable(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) {
  if (cdb) {
    tableCdb_.assign(cdb, cdb + cdbLength);
  } else {
    tableCdb_.clear();
  }
  // The length asked for is kept, not the length of the table, so that the next reading has the
  // same room and is cut off at the same place.
  tableLength_ = dataLength;
  table_.assign(data, data + TableBytes(data, dataLength));
  proof_.LearnTable(cdb, cdbLength, table_.data(), table_.size());
}

// Uses watched_ and not Execute, which would lock commands_ a second time. With no sectors kept
// the answer is true, and the table alone decides. *differs is set before each read, so it means
// something only when the result is false.
bool RecoveringDrive::SameData(uint32_t* differs) {
  for (const DiscProof::Sector& kept : proof_.Kept()) {
    *differs = kept.lba;
    std::vector<uint8_t> now(kept.bytes.size(), 0);
    cdrom::CommandResult result;
    for (int attempt = 0; attempt <= kTransientRepeats; ++attempt) {
      result = watched_.Execute(kept.cdb.data(), kept.cdb.size(), now.data(), now.size());
      const Condition condition = ConditionOf(result);
      if (result.status == cdrom::kStatusGood ||
          (condition != Condition::NotReadyYet && condition != Condition::Transient)) {
        break;
      }
      AwaitReady();
    }
    // A sector that read before and no longer does proves nothing either.
    if (result.status != cdrom::kStatusGood || now != kept.bytes) {
      return false;
    }
  }
  return true;
}

Condition RecoveringDrive::ReadTable(std::vector<uint8_t>* table) {
  std::vector<uint8_t> buffer(tableLength_, 0);
  if (tableCdb_.empty()) {
    uint32_t error = 0;
    if (!watched_.ReadTocMsf(buffer.data(), buffer.size(), &error)) {
      // The system's call gives no condition to judge by, so its failure counts as final and
      // CheckDisc does not try again.
      return Condition::Final;
    }
  } else {
    const cdrom::CommandResult result =
        watched_.Execute(tableCdb_.data(), tableCdb_.size(), buffer.data(), buffer.size());
    if (result.status != cdrom::kStatusGood) {
      return ConditionOf(result);
    }
  }
  table->assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(TableBytes(buffer.data(), buffer.size())));
  return Condition::Good;
}

void RecoveringDrive::CheckDisc() {
  // Lowered before the early return as well: with no table there is nothing to compare, and a
  // changed disc stays changed.
  attention_ = false;
  if (table_.empty() || discChanged_) {
    return;
  }
  // The drive may still be settling: the table is asked for again while
  // the drive gives a reason that passes.
  std::vector<uint8_t> now;
  Condition read = Condition::Final;
  for (int attempt = 0; attempt <= kTransientRepeats; ++attempt) {
    AwaitReady();
    read = ReadTable(&now);
    if (read != Condition::NotReadyYet && read != Condition::Transient) {
      break;
    }
  }
  // The attentions raised by the polls and reads above belong to this same check. Left standing,
  // they would start another one at the next command.
  attention_ = false;
  if (read == Condition::Good && now == table_) {
    uint32_t differs = 0;
    const bool same = SameData(&differs);
    attention_ = false;
    if (same) {
      return;
    }
    discChanged_ = true;
    tell_("the disc in the drive " + name_ + " was changed for one with the same table of contents but not sector " +
          std::to_string(differs) + " read before: its reads fail from here on");
    return;
  }
  // Reached for a different table and also when none could be read: a disc that cannot be shown to
  // be the same counts as another.
  discChanged_ = true;
  tell_("the disc in the drive " + name_ + " was changed: its reads fail from here on");
}

bool RecoveringDrive::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  std::lock_guard<std::mutex> guard(commands_);
  if (!readied_) {
    readied_ = true;
    AwaitReady();
  }
  if (attention_) {
    CheckDisc();
  }
  const bool read = watched_.ReadTocMsf(toc, length, errorCode);
  // Once the disc has changed, the table is still handed to the caller but no longer replaces the
  // one kept.
  if (read && toc && !discChanged_) {
    KeepTable(nullptr, 0, toc, length);
  }
  return read;
}

}  // namespace drive_layer
