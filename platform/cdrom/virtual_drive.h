// A drive that answers from a disc image, or one without a disc.
#pragma once

#include "cdrom/drive.h"
#include "cdrom/virtual_drive_answers.h"
#include "cdrom/virtual_drive_audio.h"
#include "cdrom/virtual_drive_timing.h"
#include "disc_image/disc_image.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace cdrom {

class VirtualDrive : public Drive {
 public:
  // A null image is a drive without a disc. With a timing (speed not 0)
  // every command takes its time on clock (null: the system's clock).
  // The image's drive remarks (fault_remarks.h) make the drive behave as
  // they say; a disc to be put in later is opened here, and when it cannot
  // be, one line on standard error says why and the drive is left empty.
  explicit VirtualDrive(std::unique_ptr<disc_image::DiscImage> image, DriveTiming timing = {},
                        DriveClock* clock = nullptr);

  // TEST UNIT READY, INQUIRY, READ TOC (formats 0, 1 and 2: see below),
  // MODE SENSE (6, 10) of the capabilities page (virtual_drive_answers.h),
  // READ CD, READ (10), READ (12) and SET CD SPEED; anything else is
  // refused with 05/20/00. With a timing, reads go no faster than the speed
  // set (never faster than the timing's own); without one the speed changes
  // nothing.
  //
  // READ CD: a sector whose type is not the one expected (CD-DA for a data
  // sector, Mode 1 for audio, Mode 2 Form 1 for a Form 2 sector ...) is
  // refused with 05/64/00 at that sector. The fields are a drive's (Mode 2
  // ones by the sector's form: sector.h); C2 error pointers (294 or 296
  // bytes) follow each sector when asked for, all clear but for a concealed
  // read (fault_remarks.h). A sector between two sessions fails as a
  // medium error (03/11/00), of whatever type it was asked for: the
  // lead-out, the lead-in and the pregap there hold nothing a drive
  // decodes, and drives that try fail there (some stall first). A caller
  // that knows the sessions never asks for them.
  //
  // READ (10) and (12) read blocks of the length that the last MODE SELECT
  // set (2048 until then): 2048 bytes of user data of a Mode 1 or Mode 2
  // Form 1 sector, refused with 05/64/00 for any other; or whole 2352-byte
  // sectors, audio or data.
  //
  // Audio sectors come as the drive's remarks say (its read offset, its
  // byte order, concealed and jittery reads). Once the disc has been
  // changed, the next command but INQUIRY is answered with 06/28/00 and the
  // commands after it read the disc put in. Safe to call from several
  // threads at once; with a timing, one command runs at a time.
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  // MODE SELECT (6, 10): a block descriptor of 2048-byte blocks (density
  // code 0), or of 2352-byte ones (density 0, or 0x82 on a drive that
  // wants it: then 0 is refused with 05/26/00); mode pages after it change
  // nothing. A list too short for what its header says: 05/1A/00. Anything
  // else: 05/20/00.
  CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) override;
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;

  // The disc in the drive now (null: none); not to be held across a
  // command that may change it.
  const disc_image::DiscImage* Image() const { return image_.get(); }

  // The drive's disc is an image that could not be loaded (its line said
  // why): it answers as a drive whose disc it cannot read (02/30/01, and
  // ERROR_UNRECOGNIZED_MEDIA to the device control), never as an empty one.
  void HoldUnreadableDisc() { unreadable_ = true; }

 private:
  // Runs command(&sectors) on the drive's timeline when it has a timing:
  // the command tells how many sectors it read off the disc.
  template <typename Command>
  auto OnTimeline(Command command) -> decltype(command(nullptr));

  // The command itself; *sectors: how many sectors it read off the disc.
  CommandResult Run(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength, uint32_t* sectors);
  // Counts sectors read towards a disc change.
  void Read(uint32_t sectors);
  // true when a change of disc was due: the disc put in is in the drive now.
  bool ChangeDisc();
  CommandResult Inquiry(const uint8_t* cdb, uint8_t* data, size_t dataLength) const;
  CommandResult ReadToc(const uint8_t* cdb, uint8_t* data, size_t dataLength) const;
  CommandResult RunOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength);
  CommandResult ReadCd(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength, uint32_t* sectors);
  CommandResult ReadBlocks(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength, uint32_t* sectors);
  CommandResult ModeSelect(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength);
  // How each sector of a read becomes bytes.
  struct Reading {
    uint8_t expected = 0;  // READ CD's expected sector type
    uint8_t fields = 0;    // READ CD byte 9 without the C2 bits
    size_t c2 = 0;         // C2 bytes after each sector: 0, 294 or 296
    bool blocks = false;   // READ (10), (12): blocks of blockLength bytes
    uint32_t blockLength = 0;
  };
  // Reads count sectors from first into data as reading says, stopping at
  // the first that fails; *sectors counts those read off the disc.
  CommandResult ReadSectors(int64_t first, uint32_t count, const Reading& reading, uint8_t* data, size_t dataLength,
                            uint32_t* sectors);
  bool TocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) const;

  std::unique_ptr<disc_image::DiscImage> image_;
  bool unreadable_ = false;  // no image_, because it could not be loaded
  // Held shared by every command, alone by the change of disc.
  mutable std::shared_mutex discLock_;
  bool unfilteredAudio_ = false;
  bool untypedData_ = false;
  bool noReadCd_ = false;
  bool density82_ = false;
  Capabilities capabilities_;
  std::atomic<uint32_t> blockLength_{scsi::kDataBlockLength};
  std::unique_ptr<DriveAudio> audio_;  // null without a disc
  enum class Change { Never, Later, Due, Done };
  std::atomic<Change> change_{Change::Never};
  int64_t changeAfter_ = 0;
  std::atomic<int64_t> sectorsRead_{0};
  std::unique_ptr<disc_image::DiscImage> otherDisc_;  // put in at the change; then the disc taken out
  std::atomic<uint16_t> readSpeedKbps_{0};            // SET CD SPEED's; 0: none set
  bool timed_ = false;
  DriveClock* clock_ = nullptr;
  std::mutex timelineLock_;  // held for the whole of a timed command
  CommandTimeline timeline_;
};

// READ TOC answers for image, whole (the caller cuts them to the
// allocation length); false for a field a drive refuses (05/24/00).
//
// Format 0: every track of every session, then the lead-out of the last
// session (0xAA), from track firstTrack on (0: from the first), addresses as
// LBAs or as 0, minute, second, frame. false when firstTrack is past the
// last track.
bool BuildTocAnswer(const disc_image::DiscImage& image, bool msf, uint8_t firstTrack, std::vector<uint8_t>* answer);

// Format 1: the first and last session numbers, and the first track of the
// last session with its start.
bool BuildSessionAnswer(const disc_image::DiscImage& image, bool msf, std::vector<uint8_t>* answer);

// Format 2, the full table of contents (always minute, second, frame): for
// each session from firstSession on (0: from the first), points A0 (first
// track, disc type), A1 (last track), A2 (the session's lead-out), then each
// of its tracks, 11 bytes each. false when firstSession is past the last.
bool BuildFullTocAnswer(const disc_image::DiscImage& image, uint8_t firstSession, std::vector<uint8_t>* answer);

}  // namespace cdrom
