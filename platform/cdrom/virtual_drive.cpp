#include "cdrom/virtual_drive.h"

#include "disc_image/sector.h"
#include "scsi/mmc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace cdrom {
namespace {

using disc_image::SectorKind;
using namespace scsi;

CommandResult Good(size_t transferred) {
  CommandResult result;
  result.transferred = transferred;
  return result;
}

CommandResult NoDisc() { return CheckCondition(kSenseNotReady, kAscMediumNotPresent, 0); }
CommandResult BadField() { return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb, 0); }

size_t CopyOut(const std::vector<uint8_t>& answer, size_t allocation, uint8_t* data, size_t dataLength) {
  size_t count = std::min({answer.size(), allocation, dataLength});
  if (count) {
    std::memcpy(data, answer.data(), count);
  }
  return count;
}

// Sync without a header, or EDC/ECC after a header with no data between,
// are the field choices that a drive refuses for any sector.
bool FieldChoiceValid(uint8_t fields) {
  const bool sync = fields & kFieldSync;
  const bool header = fields & kFieldHeader;
  const bool user = fields & kFieldUserData;
  const bool edc = fields & kFieldEdcEcc;
  if (sync && !header) {
    return false;
  }
  if (header && edc && !user) {
    return false;
  }
  return true;
}

bool TypeMatches(uint8_t expected, SectorKind kind) {
  switch (expected) {
    case kAnySectorType:
      return true;
    case kCddaSectorType:
      return kind == SectorKind::Audio;
    case kMode1SectorType:
      return kind == SectorKind::Mode1;
    default:  // 3 to 5: Mode 2, formless or either form
      return kind == SectorKind::Mode2;
  }
}

// Appends the chosen fields of one raw sector to out.
size_t SelectFields(const uint8_t* raw, SectorKind kind, uint8_t fields, uint8_t* out) {
  if (kind == SectorKind::Audio) {
    if (!(fields & (kFieldSync | kFieldHeader | kFieldSubheader | kFieldUserData | kFieldEdcEcc))) {
      return 0;
    }
    std::memcpy(out, raw, disc_image::kRawSectorSize);
    return disc_image::kRawSectorSize;
  }
  size_t length = 0;
  auto take = [&](size_t from, size_t count) {
    std::memcpy(out + length, raw + from, count);
    length += count;
  };
  if (fields & kFieldSync) {
    take(0, disc_image::kSyncSize);
  }
  if (fields & kFieldHeader) {
    take(disc_image::kHeaderOffset, 4);
  }
  if (kind == SectorKind::Mode1) {
    if (fields & kFieldUserData) {
      take(disc_image::kUserDataOffset, disc_image::kUserDataSize);
    }
    if (fields & kFieldEdcEcc) {
      take(disc_image::kEdcOffset, disc_image::kRawSectorSize - disc_image::kEdcOffset);
    }
  } else if (fields & kFieldUserData) {
    take(disc_image::kUserDataOffset, disc_image::kMode2UserDataSize);
  }
  return length;
}

}  // namespace

bool BuildTocAnswer(const disc_image::DiscImage& image, bool msf, uint8_t firstTrack, std::vector<uint8_t>* answer) {
  const std::vector<disc_image::Track>& tracks = image.Tracks();
  answer->assign(4, 0);
  auto addEntry = [&](uint8_t number, uint8_t control, int32_t lba) {
    uint8_t entry[8] = {0, static_cast<uint8_t>(0x10 | (control & 0x0F)), number, 0, 0, 0, 0, 0};
    if (msf) {
      disc_image::LbaToMsf(lba, &entry[5], &entry[6], &entry[7]);
    } else {
      PutBe32(entry + 4, static_cast<uint32_t>(lba));
    }
    answer->insert(answer->end(), entry, entry + 8);
  };
  const uint8_t last = tracks.back().number;
  if (firstTrack > last && firstTrack != 0xAA) {
    return false;
  }
  for (const disc_image::Track& track : tracks) {
    if (track.number >= firstTrack) {
      addEntry(track.number, track.control, track.start);
    }
  }
  addEntry(0xAA, tracks.back().control, image.LeadOut());
  PutBe16(answer->data(), static_cast<uint32_t>(answer->size() - 2));
  (*answer)[2] = tracks.front().number;
  (*answer)[3] = last;
  return true;
}

bool BuildSessionAnswer(const disc_image::DiscImage& image, bool msf, std::vector<uint8_t>* answer) {
  const std::vector<disc_image::Session>& sessions = image.Sessions();
  const disc_image::Track& first = image.Tracks()[sessions.back().firstTrack];
  answer->assign(12, 0);
  PutBe16(answer->data(), 10);
  (*answer)[2] = sessions.front().number;
  (*answer)[3] = sessions.back().number;
  (*answer)[5] = static_cast<uint8_t>(0x10 | (first.control & 0x0F));
  (*answer)[6] = first.number;
  if (msf) {
    disc_image::LbaToMsf(first.start, &(*answer)[9], &(*answer)[10], &(*answer)[11]);
  } else {
    PutBe32(answer->data() + 8, static_cast<uint32_t>(first.start));
  }
  return true;
}

bool BuildFullTocAnswer(const disc_image::DiscImage& image, uint8_t firstSession, std::vector<uint8_t>* answer) {
  const std::vector<disc_image::Session>& sessions = image.Sessions();
  const std::vector<disc_image::Track>& tracks = image.Tracks();
  if (firstSession > sessions.back().number) {
    return false;
  }
  answer->assign(4, 0);
  // Each descriptor as the lead-in's Q sub-channel holds it: ADR 1, no
  // running time of its own, the point's time in PMIN, PSEC, PFRAME.
  auto add = [&](uint8_t session, uint8_t control, uint8_t point, uint8_t pmin, uint8_t psec, uint8_t pframe) {
    const uint8_t entry[11] = {session, static_cast<uint8_t>(0x10 | (control & 0x0F)), 0, point, 0, 0, 0, 0, pmin, psec,
                               pframe};
    answer->insert(answer->end(), entry, entry + 11);
  };
  for (const disc_image::Session& session : sessions) {
    if (session.number < firstSession) {
      continue;
    }
    const disc_image::Track& first = tracks[session.firstTrack];
    const disc_image::Track& last = tracks[session.lastTrack];
    bool mode2 = false;
    for (size_t k = session.firstTrack; k <= session.lastTrack; ++k) {
      mode2 |= tracks[k].kind == SectorKind::Mode2;
    }
    const uint8_t discType = mode2 ? 0x20 : 0x00;  // CD-ROM XA, or CD-DA and CD-ROM
    add(session.number, first.control, 0xA0, first.number, discType, 0);
    add(session.number, last.control, 0xA1, last.number, 0, 0);
    uint8_t m, s, f;
    disc_image::LbaToMsf(session.leadOut, &m, &s, &f);
    add(session.number, last.control, 0xA2, m, s, f);
    for (size_t k = session.firstTrack; k <= session.lastTrack; ++k) {
      disc_image::LbaToMsf(tracks[k].start, &m, &s, &f);
      add(session.number, tracks[k].control, tracks[k].number, m, s, f);
    }
  }
  PutBe16(answer->data(), static_cast<uint32_t>(answer->size() - 2));
  (*answer)[2] = sessions.front().number;
  (*answer)[3] = sessions.back().number;
  return true;
}

VirtualDrive::VirtualDrive(std::unique_ptr<disc_image::DiscImage> image, DriveTiming timing, DriveClock* clock)
    : image_(std::move(image)),
      timed_(timing.speed != 0),
      clock_(clock ? clock : &SteadyDriveClock()),
      timeline_(timing) {
  if (!image_) {
    return;
  }
  const disc_image::FaultRemarks& faults = image_->Faults();
  unfilteredAudio_ = faults.unfilteredAudio;
  untypedData_ = faults.untypedData;
  if (faults.changeAfter < 0) {
    return;
  }
  changeAfter_ = faults.changeAfter;
  change_ = Change::Later;
  if (faults.changeTo.empty()) {
    return;
  }
  disc_image::LoadError error;
  otherDisc_ = disc_image::DiscImage::Open(faults.changeTo, &error);
  if (!otherDisc_) {
    std::fprintf(stderr, "%s\n", disc_image::DescribeLoadError(error).c_str());
    std::fflush(stderr);
  }
}

void VirtualDrive::Read(uint32_t sectors) {
  if (change_.load() != Change::Later || sectors == 0) {
    return;
  }
  Change later = Change::Later;
  if (sectorsRead_.fetch_add(sectors) + sectors >= changeAfter_) {
    change_.compare_exchange_strong(later, Change::Due);
  }
}

bool VirtualDrive::ChangeDisc() {
  if (change_.load() != Change::Due) {
    return false;
  }
  std::unique_lock<std::shared_mutex> alone(discLock_);
  Change due = Change::Due;
  if (!change_.compare_exchange_strong(due, Change::Done)) {
    return false;
  }
  std::swap(image_, otherDisc_);  // the disc taken out lives on with the drive
  return true;
}

template <typename Command>
auto VirtualDrive::OnTimeline(Command command) -> decltype(command(nullptr)) {
  uint32_t sectors = 0;
  if (!timed_) {
    return command(&sectors);
  }
  std::lock_guard<std::mutex> hold(timelineLock_);
  const int64_t arrival = clock_->NowNs();
  auto result = command(&sectors);
  timeline_.LimitSpeed(readSpeedKbps_.load());
  const int64_t deadline = timeline_.Deadline(arrival, sectors);
  clock_->SleepUntilNs(deadline);
  timeline_.Ended(deadline, clock_->NowNs());
  return result;
}

CommandResult VirtualDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  return OnTimeline([&](uint32_t* sectors) { return Run(cdb, cdbLength, data, dataLength, sectors); });
}

CommandResult VirtualDrive::Run(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength,
                                uint32_t* sectors) {
  if (!data) {
    dataLength = 0;
  }
  if (!cdb || cdbLength == 0) {
    return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0);
  }
  // A drive tells of a new disc to the first command that may depend on it.
  if (cdb[0] != kOpInquiry && ChangeDisc()) {
    return CheckCondition(kSenseUnitAttention, kAscMediumMayHaveChanged, 0);
  }
  std::shared_lock<std::shared_mutex> reading(discLock_);
  switch (cdb[0]) {
    case kOpTestUnitReady:
      return image_ ? Good(0) : NoDisc();
    case kOpInquiry:
      return cdbLength < 6 ? BadField() : Inquiry(cdb, data, dataLength);
    case kOpReadToc:
      return cdbLength < 10 ? BadField() : ReadToc(cdb, data, dataLength);
    case kOpSetCdSpeed:
      if (cdbLength < 12) {
        return BadField();
      }
      readSpeedKbps_ = static_cast<uint16_t>(GetBe16(cdb + 2));
      return Good(0);
    case kOpReadCd:
      if (cdbLength < 12) {
        return BadField();
      }
      {
        const CommandResult result = ReadCd(cdb, data, dataLength, sectors);
        Read(*sectors);
        return result;
      }
    default:
      return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0);
  }
}

CommandResult VirtualDrive::Inquiry(const uint8_t* cdb, uint8_t* data, size_t dataLength) const {
  if (cdb[1] & 0x01) {
    return BadField();  // no vital product data pages
  }
  std::vector<uint8_t> answer(36, 0);
  answer[0] = kDeviceTypeCdDvd;
  answer[1] = 0x80;  // removable medium
  answer[2] = 0x05;
  answer[3] = 0x02;
  answer[4] = static_cast<uint8_t>(answer.size() - 5);
  std::memcpy(&answer[8], "MORVANE VIRTUAL CD-ROM  1.0 ", 28);
  return Good(CopyOut(answer, GetBe16(cdb + 3), data, dataLength));
}

CommandResult VirtualDrive::ReadToc(const uint8_t* cdb, uint8_t* data, size_t dataLength) const {
  if (!image_) {
    return NoDisc();
  }
  uint8_t format = cdb[2] & 0x0F;
  if (format == 0) {
    format = cdb[9] >> 6;  // the older place of the format
  }
  const bool msf = (cdb[1] & 0x02) != 0;
  std::vector<uint8_t> answer;
  bool built = false;
  switch (format) {
    case 0:
      built = BuildTocAnswer(*image_, msf, cdb[6], &answer);
      break;
    case 1:
      built = BuildSessionAnswer(*image_, msf, &answer);
      break;
    case 2:
      built = BuildFullTocAnswer(*image_, cdb[6], &answer);
      break;
    default:
      break;
  }
  if (!built) {
    return BadField();
  }
  return Good(CopyOut(answer, GetBe16(cdb + 7), data, dataLength));
}

CommandResult VirtualDrive::ReadCd(const uint8_t* cdb, uint8_t* data, size_t dataLength, uint32_t* sectors) const {
  if (!image_) {
    return NoDisc();
  }
  const uint8_t expected = ExpectedSectorType(cdb);
  const uint8_t fields = cdb[9];
  // C2 error pointers are not kept in an image: asking for them is refused.
  if (expected > kMode2Form2SectorType || (fields & (kFieldC2Errors | kFieldReserved)) || (cdb[10] & 0x07) ||
      !FieldChoiceValid(fields)) {
    return BadField();
  }
  // A drive that cannot pick out sectors by type refuses to be asked to.
  if ((unfilteredAudio_ && expected == kCddaSectorType) || (untypedData_ && expected >= kMode1SectorType)) {
    return BadField();
  }
  const int64_t first = static_cast<int32_t>(GetBe32(cdb + 2));
  const uint32_t count = GetBe24(cdb + 6);
  // The whole range is checked before any sector moves, as drives do.
  if (first < 0 || first + count > image_->LeadOut() || (count == 0 && first > image_->LeadOut())) {
    return CheckCondition(kSenseIllegalRequest, kAscLbaOutOfRange, 0);
  }
  const disc_image::FaultRemarks& faults = image_->Faults();
  size_t transferred = 0;
  bool recovered = false;
  uint8_t raw[disc_image::kRawSectorSize];
  uint8_t selected[disc_image::kRawSectorSize];
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t lba = first + i;
    if (transferred == dataLength && fields != 0) {
      break;  // nothing more would reach the caller
    }
    if (disc_image::InRanges(faults.hang, static_cast<int32_t>(lba))) {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
      }
    }
    if (disc_image::InRanges(faults.outOfRange, static_cast<int32_t>(lba))) {
      CommandResult refused = CheckCondition(kSenseIllegalRequest, kAscLbaOutOfRange, 0);
      refused.transferred = transferred;
      return refused;
    }
    recovered = recovered || disc_image::InRanges(faults.recovered, static_cast<int32_t>(lba));
    SectorKind kind;
    disc_image::ReadStatus status = image_->ReadSector(static_cast<int32_t>(lba), raw, &kind, fields == kFieldUserData);
    CommandResult failure;
    if (status == disc_image::ReadStatus::BetweenSessions) {
      failure = CheckCondition(kSenseMediumError, kAscUnrecoveredReadError, 0);
    } else if (!TypeMatches(expected, kind)) {
      failure = CheckCondition(kSenseIllegalRequest, kAscIllegalModeForTrack, 0);
    } else if (status != disc_image::ReadStatus::Ok) {
      failure = CheckCondition(kSenseMediumError, kAscUnrecoveredReadError, 0);
    }
    if (failure.status != kStatusGood) {
      failure.transferred = transferred;
      return failure;
    }
    ++*sectors;
    size_t length = SelectFields(raw, kind, fields, selected);
    size_t fits = std::min(length, dataLength - transferred);
    const bool cut = disc_image::InRanges(faults.shortAt, static_cast<int32_t>(lba));
    if (cut) {
      fits /= 2;
    }
    if (fits) {
      std::memcpy(data + transferred, selected, fits);
    }
    transferred += fits;
    if (cut) {
      break;  // the transfer ends inside this sector
    }
  }
  if (faults.shortTransfer && count > 1) {
    transferred /= 2;
  }
  if (recovered) {
    CommandResult result = CheckCondition(kSenseRecoveredError, kAscRecoveredWithRetries, 0x01);
    result.transferred = transferred;
    return result;
  }
  return Good(transferred);
}

bool VirtualDrive::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  return OnTimeline([&](uint32_t*) {
    std::shared_lock<std::shared_mutex> reading(discLock_);
    return TocMsf(toc, length, errorCode);
  });
}

bool VirtualDrive::TocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) const {
  if (!image_) {
    if (errorCode) {
      *errorCode = kErrorNotReady;
    }
    return false;
  }
  std::vector<uint8_t> answer;
  BuildTocAnswer(*image_, true, 0, &answer);
  answer.resize(kTocMsfSize, 0);
  if (toc) {
    std::memcpy(toc, answer.data(), std::min(length, answer.size()));
  }
  if (errorCode) {
    *errorCode = 0;
  }
  return true;
}

}  // namespace cdrom
