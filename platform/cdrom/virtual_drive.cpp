/*
 * Plays a CD drive from a disc image, faults included, or an empty drive when there is no image.
 * Execute, ExecuteOut and ReadTocMsf all pass through OnTimeline, which makes a timed drive take
 * its time, and then reach Run, RunOut or TocMsf for the answer. READ CD and the READ(10) and
 * READ(12) commands are reduced to a Reading, which ReadSectors carries out sector by sector. The
 * sectors it counts feed both the timeline and the pending disc change. A command holds discLock_
 * shared while it uses image_, and ChangeDisc takes it alone to swap discs, so the change must be
 * over before the shared lock is taken.
 */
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

// An empty drive, or one whose disc it cannot read (unknown format).
CommandResult NoDisc(bool unreadable) { return unreadable ? UnreadableDiscAnswer() : NoDiscAnswer(); }

// Sync without a header, or EDC/ECC after a header with no data between,
// are the field choices that a drive refuses for any sector.
bool FieldChoiceValid(uint8_t fields) {
  // Sync with header passes, sync alone does not; header with EDC/ECC passes only if the user data
  // between them is asked for too.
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

// Whether a sector of kind may be of the expected type, as far as its kind
// tells; a Mode 2 form is told by the sector's bytes (FormMatches).
bool KindMatches(uint8_t expected, SectorKind kind) {
  switch (expected) {
    case kAnySectorType:
      return true;
    case kCddaSectorType:
      return kind == SectorKind::Audio;
    case kMode1SectorType:
      return kind == SectorKind::Mode1;
    // Values above 5 would also land here, so ReadCd refuses them before any sector is looked at.
    default:  // 3 to 5: Mode 2, formless or either form
      return kind == SectorKind::Mode2;
  }
}

// Needs the sector's bytes in raw, so ReadSectors calls it only after a successful read. Any
// pairing that does not set a particular form against a Mode 2 sector counts as a match.
bool FormMatches(uint8_t expected, SectorKind kind, const uint8_t* raw) {
  if (kind != SectorKind::Mode2 || (expected != kMode2Form1SectorType && expected != kMode2Form2SectorType)) {
    return true;
  }
  const disc_image::Mode2Form form = disc_image::Mode2FormOf(raw);
  return form == (expected == kMode2Form1SectorType ? disc_image::Mode2Form::Form1 : disc_image::Mode2Form::Form2);
}

// Audio has no mode and gives 0, which SelectSectorFields receives along with the wanted fields.
uint8_t ModeOf(SectorKind kind) {
  switch (kind) {
    case SectorKind::Mode1:
      return 1;
    case SectorKind::Mode2:
      return 2;
    default:
      return 0;
  }
}

CommandResult NotACommand() { return CheckCondition(kSenseIllegalRequest, kAscInvalidOperationCode, 0); }

}  // namespace

// Writes a 4-byte header and 8 bytes for each track from firstTrack on, then the lead-out. The
// image must have at least one track. A firstTrack of 0 lists the whole disc, 0xAA the lead-out
// alone, and a number past the last track returns false.
bool BuildTocAnswer(const disc_image::DiscImage& image, bool msf, uint8_t firstTrack, std::vector<uint8_t>* answer) {
  const std::vector<disc_image::Track>& tracks = image.Tracks();
  answer->assign(4, 0);
  auto addEntry = [&](uint8_t number, uint8_t control, int32_t lba) {
    // ADR 1 goes in the upper half of the byte, the track's control bits in the lower.
    uint8_t entry[8] = {0, static_cast<uint8_t>(0x10 | (control & 0x0F)), number, 0, 0, 0, 0, 0};
    if (msf) {
      // In MSF form byte 4 stays zero and the three after it hold the time; otherwise the address
      // fills all four bytes.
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
  // The length does not count its own two bytes: two tracks and the lead-out make 4 + 3 * 8 = 28
  // bytes, and the field says 26.
  PutBe16(answer->data(), static_cast<uint32_t>(answer->size() - 2));
  (*answer)[2] = tracks.front().number;
  (*answer)[3] = last;
  return true;
}

// Describes the first track of the last session, in a fixed 12 bytes whose length field is
// therefore 10.
bool BuildSessionAnswer(const disc_image::DiscImage& image, bool msf, std::vector<uint8_t>* answer) {
  const std::vector<disc_image::Session>& sessions = image.Sessions();
  // A session's firstTrack is an index into Tracks(), not a track number; the number to report is
  // first.number.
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

// Gives each session from firstSession on as three points (A0 first track, A1 last track, A2
// lead-out) and then its tracks. Returns false when firstSession lies past the last session. 0
// takes them all.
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
    // One Mode 2 track is enough to mark the whole session as XA in its A0 descriptor.
    for (size_t k = session.firstTrack; k <= session.lastTrack; ++k) {
      mode2 |= tracks[k].kind == SectorKind::Mode2;
    }
    const uint8_t discType = mode2 ? 0x20 : 0x00;  // CD-ROM XA, or CD-DA and CD-ROM
    // Points A0 and A1 carry a track number where the others have minutes, and A0 has the disc
    // type in place of seconds.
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
  // Descriptors are 11 bytes: one session with two tracks has 3 + 2 of them, 59 bytes with the
  // header, and the field says 57. The session numbers after it are those of the whole disc, even
  // if firstSession left some out.
  PutBe16(answer->data(), static_cast<uint32_t>(answer->size() - 2));
  (*answer)[2] = sessions.front().number;
  (*answer)[3] = sessions.back().number;
  return true;
}

// A speed of 0 switches timing off, and a null clock means the shared steady one. Without an image
// the drive keeps its defaults and audio_ stays null, so code that uses audio_ must have found a
// disc first.
VirtualDrive::VirtualDrive(std::unique_ptr<disc_image::DiscImage> image, DriveTiming timing, DriveClock* clock)
    : image_(std::move(image)),
      timed_(timing.speed != 0),
      clock_(clock ? clock : &SteadyDriveClock()),
      timeline_(timing) {
  if (!image_) {
    return;
  }
  const disc_image::FaultRemarks& faults = image_->Faults();
  // These settings and the capabilities are read once, from the first disc, and stay with the
  // drive after a change. The faults tied to sector ranges are read from the current image in
  // ReadSectors.
  unfilteredAudio_ = faults.unfilteredAudio;
  untypedData_ = faults.untypedData;
  noReadCd_ = faults.noReadCd;
  density82_ = faults.density82;
  capabilities_.c2Pointers = !faults.noC2 && !faults.noReadCd;
  capabilities_.cddaCommands = !faults.noReadCd;
  audio_ = std::make_unique<DriveAudio>(faults);
  // A negative count means that the disc is never changed.
  if (faults.changeAfter < 0) {
    return;
  }
  changeAfter_ = faults.changeAfter;
  change_ = Change::Later;
  // The change still happens with no other disc named: ChangeDisc then swaps in a null image and
  // the drive becomes empty.
  if (faults.changeTo.empty()) {
    return;
  }
  disc_image::LoadError error;
  otherDisc_ = disc_image::DiscImage::Open(faults.changeTo, &error);
  // A second disc that does not load is reported but does not stop the drive; the change will then
  // leave it empty.
  if (!otherDisc_) {
    std::fprintf(stderr, "%s\n", disc_image::DescribeLoadError(error).c_str());
    std::fflush(stderr);
  }
}

// Counts delivered sectors and, once the total reaches changeAfter_, marks the change as due. It
// must not swap the disc itself, since Run calls it with discLock_ held shared; the next command
// that calls ChangeDisc does that.
void VirtualDrive::Read(uint32_t sectors) {
  if (change_.load() != Change::Later || sectors == 0) {
    return;
  }
  Change later = Change::Later;
  // fetch_add returns the total before this read, so the sectors are added again: with a threshold
  // of 100, 90 read and 16 more, 106 makes the change due.
  if (sectorsRead_.fetch_add(sectors) + sectors >= changeAfter_) {
    change_.compare_exchange_strong(later, Change::Due);
  }
}

// Returns true to exactly one caller, which then reports the new disc. The caller must not hold
// discLock_, because it is taken exclusively here and waits for running commands to finish with
// image_.
bool VirtualDrive::ChangeDisc() {
  if (change_.load() != Change::Due) {
    return false;
  }
  std::unique_lock<std::shared_mutex> alone(discLock_);
  Change due = Change::Due;
  // Asked again under the lock: of two commands that both saw Due, the first moves it to Done and
  // the second goes on as a normal command.
  if (!change_.compare_exchange_strong(due, Change::Done)) {
    return false;
  }
  std::swap(image_, otherDisc_);  // the disc taken out lives on with the drive
  // Whatever the audio side remembers belongs to the disc that has just left.
  audio_->Forget();
  return true;
}

// Runs command and, on a timed drive, returns no earlier than a drive of that speed would. The
// call with nullptr in the return type is never made; it only names the result type, so one
// template serves both CommandResult and bool.
template <typename Command>
auto VirtualDrive::OnTimeline(Command command) -> decltype(command(nullptr)) {
  uint32_t sectors = 0;
  // Without timing no lock is taken here, so commands may run side by side under the shared
  // discLock_.
  if (!timed_) {
    return command(&sectors);
  }
  // A timed drive does one command at a time, sleep included. The arrival is read after the lock
  // is won, so it does not count the wait for an earlier command.
  std::lock_guard<std::mutex> hold(timelineLock_);
  const int64_t arrival = clock_->NowNs();
  auto result = command(&sectors);
  // Read after the command has run, so that a SET CD SPEED is already in force when its own
  // deadline is worked out.
  timeline_.LimitSpeed(readSpeedKbps_.load());
  const int64_t deadline = timeline_.Deadline(arrival, sectors);
  clock_->SleepUntilNs(deadline);
  // The timeline is told both the planned end and the real one, as a sleep may last longer than
  // asked.
  timeline_.Ended(deadline, clock_->NowNs());
  return result;
}

CommandResult VirtualDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  return OnTimeline([&](uint32_t* sectors) { return Run(cdb, cdbLength, data, dataLength, sectors); });
}

CommandResult VirtualDrive::Run(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength,
                                uint32_t* sectors) {
  // Without a buffer nothing may be copied, so the length is dropped once here for all the
  // commands below.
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
  // Keeps image_ in place for the rest of the command. It comes after ChangeDisc, which would
  // otherwise wait for this very lock.
  std::shared_lock<std::shared_mutex> reading(discLock_);
  switch (cdb[0]) {
    case kOpTestUnitReady:
      // Like the other good answers here without data, it moves 0 bytes.
      return image_ ? GoodAnswer(0) : NoDisc(unreadable_);
    case kOpInquiry:
      return cdbLength < 6 ? InvalidFieldAnswer() : Inquiry(cdb, data, dataLength);
    case kOpReadToc:
      return cdbLength < kReadTocLength ? InvalidFieldAnswer() : ReadToc(cdb, data, dataLength);
    case kOpModeSense6:
    case kOpModeSense10:
      return ModeSenseAnswer(cdb, cdbLength, capabilities_, data, dataLength);
    case kOpSetCdSpeed:
      if (cdbLength < 12) {
        return InvalidFieldAnswer();
      }
      // Kept for OnTimeline, which hands it to the timeline as a limit after each timed command.
      readSpeedKbps_ = static_cast<uint16_t>(GetBe16(cdb + 2));
      return GoodAnswer(0);
    case kOpReadCd:
    case kOpRead10:
    case kOpRead12: {
      const CommandResult result = cdb[0] == kOpReadCd ? ReadCd(cdb, cdbLength, data, dataLength, sectors)
                                                       : ReadBlocks(cdb, cdbLength, data, dataLength, sectors);
      // Counted for failed reads too, since the sectors before the failure were read.
      Read(*sectors);
      return result;
    }
    default:
      return NotACommand();
  }
}

CommandResult VirtualDrive::ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) {
  // Commands that send data read no sectors, so the count OnTimeline offers is ignored and stays
  // 0.
  return OnTimeline([&](uint32_t*) { return RunOut(cdb, cdbLength, data, dataLength); });
}

CommandResult VirtualDrive::RunOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) {
  if (!data) {
    dataLength = 0;
  }
  if (!cdb || cdbLength == 0) {
    return NotACommand();
  }
  if (ChangeDisc()) {
    return CheckCondition(kSenseUnitAttention, kAscMediumMayHaveChanged, 0);
  }
  std::shared_lock<std::shared_mutex> reading(discLock_);
  if (cdb[0] == kOpModeSelect6 || cdb[0] == kOpModeSelect10) {
    return ModeSelect(cdb, cdbLength, data, dataLength);
  }
  return NotACommand();
}

// Accepts a parameter list to set the block length that READ(10) and READ(12) use afterwards. The
// header, the descriptor's size and the descriptor are each checked before use, and nothing is
// stored unless they all pass.
CommandResult VirtualDrive::ModeSelect(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) {
  const bool ten = cdb[0] == kOpModeSelect10;
  if (cdbLength < (ten ? 10u : 6u)) {
    return InvalidFieldAnswer();
  }
  const size_t listLength = ten ? GetBe16(cdb + 7) : cdb[4];
  // The command's length and the caller's buffer may differ; only bytes covered by both are read.
  const size_t given = std::min(listLength, dataLength);
  const size_t header = ten ? kModeHeader10 : kModeHeader6;
  // An empty list is no error in SCSI: it asks for no change.
  if (listLength == 0) {
    return GoodAnswer(0);
  }
  const CommandResult tooShort = CheckCondition(kSenseIllegalRequest, kAscParameterListLengthError, 0);
  const CommandResult badList = CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInParameterList, 0);
  if (given < header) {
    return tooShort;
  }
  const size_t descriptors = ten ? GetBe16(data + 6) : data[3];
  if (descriptors == 0) {
    return GoodAnswer(0);  // pages alone: none of them changes a thing here
  }
  if (descriptors != kBlockDescriptorLength) {
    return badList;  // a CD drive has one block descriptor
  }
  if (given < header + descriptors) {
    return tooShort;
  }
  const uint8_t* descriptor = data + header;
  const uint8_t density = descriptor[0];
  // The length is the descriptor's last three bytes: 00 08 00 is 2048 and 00 09 30 is 2352.
  const uint32_t length = GetBe24(descriptor + 5);
  const bool data2048 = length == kDataBlockLength && density == kDensityDefault;
  // Raw blocks need the density this drive was set up to know; the other one is refused even with
  // the right length.
  const bool raw2352 = length == kRawBlockLength && density == (density82_ ? kDensityCdDa : kDensityDefault);
  if (!data2048 && !raw2352) {
    return badList;
  }
  blockLength_.store(length);
  return GoodAnswer(0);
}

CommandResult VirtualDrive::Inquiry(const uint8_t* cdb, uint8_t* data, size_t dataLength) const {
  if (cdb[1] & 0x01) {
    return InvalidFieldAnswer();  // no vital product data pages
  }
  std::vector<uint8_t> answer(36, 0);
  answer[0] = kDeviceTypeCdDvd;
  answer[1] = 0x80;  // removable medium
  answer[2] = 0x05;
  answer[3] = 0x02;
  // Counts the bytes after this one: 36 - 5 = 31.
  answer[4] = static_cast<uint8_t>(answer.size() - 5);
  // Fills bytes 8 to 35, space-padded as 8 for the vendor, 16 for the product and 4 for the
  // revision. A new text must keep these widths.
  std::memcpy(&answer[8], "MORVANE VIRTUAL CD-ROM  1.0 ", 28);
  return CopyAnswer(answer, GetBe16(cdb + 3), data, dataLength);
}

CommandResult VirtualDrive::ReadToc(const uint8_t* cdb, uint8_t* data, size_t dataLength) const {
  if (!image_) {
    return NoDisc(unreadable_);
  }
  const ReadTocFields fields = ReadTocFieldsOf(cdb);
  std::vector<uint8_t> answer;
  bool built = false;
  switch (fields.format) {
    case TocFormat::kTracks:
      built = BuildTocAnswer(*image_, fields.msf, fields.trackOrSession, &answer);
      break;
    case TocFormat::kSessionInfo:
      built = BuildSessionAnswer(*image_, fields.msf, &answer);
      break;
    case TocFormat::kFullToc:
      built = BuildFullTocAnswer(*image_, fields.trackOrSession, &answer);
      break;
    default:
      break;
  }
  // Reached for a format not known here as well as for a track or session past the end of the
  // disc.
  if (!built) {
    return InvalidFieldAnswer();
  }
  return CopyAnswer(answer, fields.allocationLength, data, dataLength);
}

// Checks the command in a fixed order: whether the drive knows it, its length, the disc, then its
// fields. An empty drive therefore answers "no disc" even to a bad choice of fields.
CommandResult VirtualDrive::ReadCd(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength,
                                   uint32_t* sectors) {
  if (noReadCd_) {
    return NotACommand();
  }
  if (cdbLength < kReadCdLength) {
    return InvalidFieldAnswer();
  }
  if (!image_) {
    return NoDisc(unreadable_);
  }
  Reading reading;
  reading.expected = ExpectedSectorType(cdb);
  // The C2 choice shares byte 9 with the field flags and is taken out, so that fields can be
  // compared with a plain value such as kFieldUserData.
  reading.fields = cdb[9] & static_cast<uint8_t>(~kFieldC2Errors);
  reading.c2 = C2Bytes(cdb[9]);
  const bool c2Asked = (cdb[9] & kFieldC2Errors) != 0;
  // Refuses type values past the last one, set reserved bits, any sub-channel request in byte 10,
  // field choices no drive takes, and C2 that is either of an unknown kind or not offered by this
  // drive.
  if (reading.expected > kMode2Form2SectorType || (cdb[9] & kFieldReserved) || (cdb[10] & 0x07) ||
      !FieldChoiceValid(reading.fields) || (c2Asked && (reading.c2 == 0 || !capabilities_.c2Pointers))) {
    return InvalidFieldAnswer();
  }
  // A drive that cannot pick out sectors by type refuses to be asked to.
  if ((unfilteredAudio_ && reading.expected == kCddaSectorType) ||
      (untypedData_ && reading.expected >= kMode1SectorType)) {
    return InvalidFieldAnswer();
  }
  // The address is read as signed, so FF FF FF FF becomes -1 and is refused by the range check in
  // ReadSectors.
  return ReadSectors(static_cast<int32_t>(GetBe32(cdb + 2)), GetBe24(cdb + 6), reading, data, dataLength, sectors);
}

CommandResult VirtualDrive::ReadBlocks(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength,
                                       uint32_t* sectors) {
  const bool twelve = cdb[0] == kOpRead12;
  if (cdbLength < (twelve ? 12u : 10u)) {
    return InvalidFieldAnswer();
  }
  if (!image_) {
    return NoDisc(unreadable_);
  }
  const uint32_t count = twelve ? GetBe32(cdb + 6) : GetBe16(cdb + 7);
  // READ(12) has room for a 32-bit count; it is held to the 24 bits that READ CD can ask for.
  if (count > 0xFFFFFF) {
    return InvalidFieldAnswer();
  }
  Reading reading;
  reading.blocks = true;
  // Loaded once, so a MODE SELECT on another thread cannot change the block size in the middle of
  // a read.
  reading.blockLength = blockLength_.load();
  return ReadSectors(static_cast<int32_t>(GetBe32(cdb + 2)), count, reading, data, dataLength, sectors);
}

// Reads count sectors from first, picks the wanted bytes of each and packs them into data. A bad
// sector ends the read with its sense, and transferred then tells how much came before it.
// *sectors grows by one for each sector that passed the checks.
CommandResult VirtualDrive::ReadSectors(int64_t first, uint32_t count, const Reading& reading, uint8_t* data,
                                        size_t dataLength, uint32_t* sectors) {
  // The whole range is checked before any sector moves, as drives do.
  if (first < 0 || first + count > image_->LeadOut() || (count == 0 && first > image_->LeadOut())) {
    return CheckCondition(kSenseIllegalRequest, kAscLbaOutOfRange, 0);
  }
  const disc_image::FaultRemarks& faults = image_->Faults();
  // When no bytes are asked for, the loop still goes over each sector, checking its type and
  // counting it, and a full buffer is no reason to stop.
  const bool movesBytes = reading.blocks || reading.fields != 0 || reading.c2 != 0;
  const bool userDataOnly = reading.blocks ? reading.blockLength == kDataBlockLength : reading.fields == kFieldUserData;
  size_t transferred = 0;
  bool recovered = false;
  uint8_t raw[disc_image::kRawSectorSize];
  uint8_t c2[kC2BitsSize];
  // Large enough for a whole raw sector followed by the longer C2 form.
  uint8_t selected[disc_image::kRawSectorSize + kC2BlockSize];
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t lba = first + i;
    if (transferred == dataLength && movesBytes) {
      break;  // nothing more would reach the caller
    }
    // Stands for a drive that stops answering: the command never returns.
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
    // Stays set once a sector has set it. The read carries on, and the recovered error is reported
    // at the end unless a later sector fails, which returns at once.
    recovered = recovered || disc_image::InRanges(faults.recovered, static_cast<int32_t>(lba));
    SectorKind kind;
    const disc_image::ReadStatus status = image_->ReadSector(static_cast<int32_t>(lba), raw, &kind, userDataOnly);
    CommandResult failure;
    const CommandResult wrongType = CheckCondition(kSenseIllegalRequest, kAscIllegalModeForTrack, 0);
    const CommandResult unreadable = CheckCondition(kSenseMediumError, kAscUnrecoveredReadError, 0);
    const bool cooked = reading.blocks && reading.blockLength == kDataBlockLength;
    // Cooked 2048-byte blocks come from Mode 1 or Mode 2 Form 1. An audio sector is therefore held
    // against Mode 1, does not match and is refused as the wrong type.
    const uint8_t expected = cooked ? (kind == SectorKind::Mode2 ? kMode2Form1SectorType : kMode1SectorType)
                                    : (reading.blocks ? kAnySectorType : reading.expected);
    // The order decides which sense is reported: a gap between sessions first, then a wrong type
    // even if the sector is also unreadable, then the read error. The form comes last because it
    // is found in bytes that only a good read provides.
    if (status == disc_image::ReadStatus::BetweenSessions) {
      failure = unreadable;
    } else if (!KindMatches(expected, kind)) {
      failure = wrongType;
    } else if (status != disc_image::ReadStatus::Ok) {
      failure = unreadable;
    } else if (!FormMatches(expected, kind, raw)) {
      failure = wrongType;
    }
    // A result that no branch above assigned still has the good status and lets the sector
    // through.
    if (failure.status != kStatusGood) {
      failure.transferred = transferred;
      return failure;
    }
    ++*sectors;
    if (kind == SectorKind::Audio) {
      // Done before any bytes are picked, since both raw and c2 are handed over and copied from
      // below.
      audio_->Deliver(*image_, static_cast<int32_t>(lba), raw, c2);
    } else {
      // c2 is used again for each sector; without this a data sector would repeat the error bits
      // of the audio sector before it.
      std::memset(c2, 0, sizeof c2);
    }
    size_t length = 0;
    if (cooked) {
      // Mode 2 XA has an 8-byte subheader after the header, so its user data starts at 24 instead
      // of 16.
      const size_t from = kind == SectorKind::Mode2 ? disc_image::kXaUserDataOffset : disc_image::kUserDataOffset;
      std::memcpy(selected, raw + from, disc_image::kUserDataSize);
      length = disc_image::kUserDataSize;
    } else if (reading.blocks) {
      std::memcpy(selected, raw, disc_image::kRawSectorSize);
      length = disc_image::kRawSectorSize;
    } else {
      length = disc_image::SelectSectorFields(raw, ModeOf(kind), reading.fields, selected);
    }
    // The longer C2 form puts two bytes ahead of the bits: the OR of them all, which is nonzero if
    // any bit is set, and a zero.
    if (reading.c2 == kC2BlockSize) {
      uint8_t any = 0;
      for (uint8_t bits : c2) {
        any |= bits;
      }
      selected[length++] = any;
      selected[length++] = 0;
    }
    if (reading.c2 != 0) {
      std::memcpy(selected + length, c2, sizeof c2);
      length += sizeof c2;
    }
    // The last sector may fit only in part: with 5000 bytes of room and 2352 a sector, the third
    // one gets 5000 - 4704 = 296.
    size_t fits = std::min(length, dataLength - transferred);
    const bool cut = disc_image::InRanges(faults.shortAt, static_cast<int32_t>(lba));
    if (cut) {
      // A cut sector delivers half of what would have fitted, 1176 bytes of 2352, and the read
      // ends without an error of its own.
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
  // Only the reported count is halved: four blocks of 2048 are all in data, but 4096 is what the
  // caller is told.
  if (faults.shortTransfer && count > 1) {
    transferred /= 2;
  }
  if (recovered) {
    // Recovered data is complete, so this CHECK CONDITION still carries the transferred count and
    // the caller can use the bytes.
    CommandResult result = CheckCondition(kSenseRecoveredError, kAscRecoveredWithRetries, 0x01);
    result.transferred = transferred;
    return result;
  }
  return GoodAnswer(transferred);
}

// Takes its turn on the timeline like a command, with 0 sectors. It does not call ChangeDisc, so a
// change that is due waits for the next command and this table is still the old disc's.
bool VirtualDrive::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  return OnTimeline([&](uint32_t*) {
    std::shared_lock<std::shared_mutex> reading(discLock_);
    return TocMsf(toc, length, errorCode);
  });
}

bool VirtualDrive::TocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) const {
  if (!image_) {
    if (errorCode) {
      *errorCode = unreadable_ ? kErrorUnrecognizedMedia : kErrorNotReady;
    }
    return false;
  }
  std::vector<uint8_t> answer;
  // The result needs no check: a firstTrack of 0 cannot lie past the last track.
  BuildTocAnswer(*image_, true, 0, &answer);
  // Padded with zeros to the fixed 804 bytes that a system's table has. The length field was
  // written before this and still covers the real entries alone.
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
