// A drive that answers from a disc image, or one without a disc.
#pragma once

#include "cdrom/drive.h"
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

  // TEST UNIT READY, INQUIRY, READ TOC (format 0, LBA or MSF) and READ CD;
  // anything else is refused with 05/20/00. A READ CD whose expected
  // sector type the sector does not have (CD-DA for a data sector, Mode 1
  // for audio ...) is refused with 05/64/00 at that sector. Once the disc
  // has been changed, the next command but INQUIRY is answered with
  // 06/28/00 and the commands after it read the disc put in. Safe to call
  // from several threads at once; with a timing, one command runs at a
  // time.
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;

  // The disc in the drive now (null: none); not to be held across a
  // command that may change it.
  const disc_image::DiscImage* Image() const { return image_.get(); }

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
  CommandResult ReadCd(const uint8_t* cdb, uint8_t* data, size_t dataLength, uint32_t* sectors) const;
  bool TocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) const;

  std::unique_ptr<disc_image::DiscImage> image_;
  // Held shared by every command, alone by the change of disc.
  mutable std::shared_mutex discLock_;
  bool unfilteredAudio_ = false;
  bool untypedData_ = false;
  enum class Change { Never, Later, Due, Done };
  std::atomic<Change> change_{Change::Never};
  int64_t changeAfter_ = 0;
  std::atomic<int64_t> sectorsRead_{0};
  std::unique_ptr<disc_image::DiscImage> otherDisc_;  // put in at the change; then the disc taken out
  bool timed_ = false;
  DriveClock* clock_ = nullptr;
  std::mutex timelineLock_;  // held for the whole of a timed command
  CommandTimeline timeline_;
};

// The READ TOC format-0 answer for image from track firstTrack on (0: from
// the first), the lead-out (0xAA) included, addresses as LBAs or as
// 0, minute, second, frame. false when firstTrack is past the last track.
bool BuildTocAnswer(const disc_image::DiscImage& image, bool msf, uint8_t firstTrack, std::vector<uint8_t>* answer);

}  // namespace cdrom
