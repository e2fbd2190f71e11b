// What kind of source a process rips from: disc images answered as fast as
// memory, or drives that take a drive's time. The inventory is one or the
// other (VIRTUAL_CDROMS lists images, else the machine's drives), so the
// kind is the process's, known before any drive is opened, and it never
// depends on how fast anything turned out to be.
#pragma once

namespace cdrom {

// virtualCdroms and timing as for BuildInventory: true when the drives are
// virtual ones over disc images that take no time (no timing, or one that
// is no CMD_US,SPEED and so ignored); false for real drives and for
// virtual drives that take a real drive's time.
bool DrivesAreImagesInMemory(const char* virtualCdroms, const char* timing);

// The same for this process, from VIRTUAL_CDROMS and VIRTUAL_CDROM_TIMING.
bool ProcessDrivesAreImagesInMemory();

}  // namespace cdrom
