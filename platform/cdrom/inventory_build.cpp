/*
 * Turns the configured values into drive slots, or into words for a user who has none. A null list
 * leads to the system's scan; any other value, even an empty string, goes through the image list,
 * so the two kinds of drive never mix. In both branches a slot's position decides its host adapter
 * and letter, and messages are appended as trouble is met.
 */
#include "cdrom/inventory_build.h"

#include "cdrom/real_drives.h"
#include "cdrom/virtual_drive.h"
#include "disc_image/image_file.h"

namespace cdrom {
namespace {

// D: to Z:; drives past Z: have no letter.
char LetterFor(size_t position) { return position < 23 ? static_cast<char>('D' + position) : '\0'; }

}  // namespace

std::vector<DriveSlot> BuildInventory(const char* virtualCdroms, const char* timingText, const std::string& deviceDir,
                                      std::string* messages) {
  std::vector<DriveSlot> slots;
  if (!virtualCdroms) {
    std::vector<FoundDrive> found = ScanRealDrives(deviceDir, messages);
    for (size_t k = 0; k < found.size(); ++k) {
      DriveSlot slot;
      // Targets and LUNs may repeat between drives, so the position as host adapter keeps their
      // addresses apart.
      slot.hostAdapter = static_cast<uint8_t>(k);
      slot.target = found[k].target;
      slot.lun = found[k].lun;
      slot.letter = LetterFor(k);
      slot.source = found[k].path;
      slot.drive = std::move(found[k].drive);
      slots.push_back(std::move(slot));
    }
    return slots;
  }
  DriveTiming timing;
  if (timingText && *timingText && !ParseDriveTiming(timingText, &timing)) {
    *messages += std::string("VIRTUAL_CDROM_TIMING=") + timingText +
                 " is not CMD_US,SPEED (for example 1000,48): virtual drives take no time\n";
  }
  const std::string list = virtualCdroms;
  const char separator = disc_image::ImageListSeparator();
  size_t start = 0;
  // At the last element end is list.size(), so start becomes one more and the loop stops; an empty
  // list runs once and adds nothing.
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) {
      end = list.size();
    }
    const std::string element = list.substr(start, end - start);
    start = end + 1;
    if (element.empty()) {
      continue;
    }
    std::unique_ptr<disc_image::DiscImage> image;
    bool unreadable = false;
    if (element != "empty") {
      disc_image::LoadError error;
      image = disc_image::DiscImage::Open(element, &error);
      if (!image) {
        *messages += disc_image::DescribeLoadError(error) + "\n";
        unreadable = true;
      }
    }
    // Counted from the slots kept, so skipped elements leave no gap: the tenth drive has k 9 and
    // gets host adapter 1, target 1, letter M.
    const size_t k = slots.size();
    DriveSlot slot;
    slot.hostAdapter = static_cast<uint8_t>(k / 8);
    slot.target = static_cast<uint8_t>(k % 8);
    slot.lun = 0;
    slot.letter = LetterFor(k);
    slot.source = element;
    auto drive = std::make_unique<VirtualDrive>(std::move(image), timing);
    // The image is null here just as for "empty", so this call is what tells the two apart.
    if (unreadable) {
      drive->HoldUnreadableDisc();
    }
    slot.drive = std::move(drive);
    slots.push_back(std::move(slot));
  }
  return slots;
}

std::string NoDriveWords(const char* virtualCdroms, const std::string& deviceDir) {
  const std::string separator(1, disc_image::ImageListSeparator());
  const std::string example = "VIRTUAL_CDROMS=/path/game.cue" + separator + "/path/other.iso";
  if (virtualCdroms) {
    return std::string("No CD drive: VIRTUAL_CDROMS=\"") + virtualCdroms + "\" lists no disc image; list them (" +
           example + ") or unset it to use the machine's drives";
  }
  return "No CD drive: " + RealDriveSearchWords(deviceDir) + "; or rip a disc image: " + example;
}

}  // namespace cdrom
