/*
 * Stacks the drive layers so that each sends its commands to the one beneath, and picks the
 * topmost for ServedDrive to call. It also reads the on/off setting for read-ahead.
 */
#include "served_drive.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace drive_layer {
namespace {

void TellOnStandardError(const std::string& line) {
  std::fprintf(stderr, "wnaspi32: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// Each layer holds on to the one built before it, so the order of the members in the class
// matters. readAhead_ calls sessions_ through this, and being declared later it is destroyed
// first; top_ comes last because it looks at readAhead_.
ServedDrive::ServedDrive(cdrom::Drive& drive, const std::string& name, LayerOptions options)
    : whole_(drive, name, options.tell ? options.tell : Tell(TellOnStandardError)),
      recovering_(whole_, name, std::move(options.pacing), options.tell ? options.tell : Tell(TellOnStandardError)),
      legacy_(recovering_, name, options.tell ? options.tell : Tell(TellOnStandardError)),
      byteOrder_(legacy_, name, options.tell ? options.tell : Tell(TellOnStandardError)),
      sessions_(byteOrder_, name, options.tell ? options.tell : Tell(TellOnStandardError)),
      readAhead_(options.readAhead ? std::make_unique<ReadAheadDrive>(
                                         sessions_, options.tell ? options.tell : Tell(TellOnStandardError),
                                         StartThread, [this](uint32_t lba) { return sessions_.ReadableFrom(lba); })
                                   : nullptr),
      top_(readAhead_ ? static_cast<cdrom::Drive*>(readAhead_.get()) : &sessions_) {}

bool ReadAheadFromSetting(const char* setting) {
  // The comparison is exact: "On" is reported as unknown, and read-ahead stays on.
  if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "on") == 0) {
    return true;
  }
  if (std::strcmp(setting, "off") == 0) {
    return false;
  }
  TellOnStandardError(std::string("WNASPI32_READ_AHEAD=") + setting + " is neither on nor off; reading ahead");
  return true;
}

}  // namespace drive_layer
