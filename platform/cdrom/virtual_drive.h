// A drive that answers from a disc image, or one without a disc.
#pragma once

#include "cdrom/drive.h"
#include "disc_image/disc_image.h"

#include <memory>

namespace cdrom {

class VirtualDrive : public Drive {
 public:
  // A null image is a drive without a disc.
  explicit VirtualDrive(std::unique_ptr<disc_image::DiscImage> image);

  // TEST UNIT READY, INQUIRY, READ TOC (format 0, LBA or MSF) and READ CD;
  // anything else is refused with 05/20/00.
  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;

  const disc_image::DiscImage* Image() const { return image_.get(); }

 private:
  CommandResult Inquiry(const uint8_t* cdb, uint8_t* data, size_t dataLength);
  CommandResult ReadToc(const uint8_t* cdb, uint8_t* data, size_t dataLength);
  CommandResult ReadCd(const uint8_t* cdb, uint8_t* data, size_t dataLength);

  std::unique_ptr<disc_image::DiscImage> image_;
};

// The READ TOC format-0 answer for image from track firstTrack on (0: from
// the first), the lead-out (0xAA) included, addresses as LBAs or as
// 0, minute, second, frame. false when firstTrack is past the last track.
bool BuildTocAnswer(const disc_image::DiscImage& image, bool msf, uint8_t firstTrack, std::vector<uint8_t>* answer);

}  // namespace cdrom
