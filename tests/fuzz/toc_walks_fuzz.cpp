// Any 804 bytes as the device control's table of contents: the bounds check,
// the address conversion, the cue sheet and every track's extent must stay
// inside the table, whatever the bytes say.
#include "disc/alternate_toc.h"
#include "disc/disc_toc.h"
#include "output/cue_sheet.h"
#include "win32/stand_in_modules.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const uint8_t* input = nullptr;
size_t inputSize = 0;

DWORD Mask() { return 1u << 3; }
unsigned Type(const char*) { return DRIVE_CDROM; }
BOOL Toc(char, BYTE* toc, DWORD length) {
  std::memset(toc, 0, length);
  std::memcpy(toc, input, inputSize < length ? inputSize : length);
  return TRUE;
}
const StandInDrives kDrives{Mask, Type, Toc};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The console texts are not what is tested here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 1;
  }
  SetStandInDrives(&kDrives);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input = data;
  inputSize = size;
  DiscTocImage toc = {};
  if (!ReadTocDeviceIo('D', &toc)) {
    return 0;
  }
  WriteCueSheet("/dev/null", PlanTracks(toc, "fuzz"));
  for (unsigned n = toc.FirstTrack; n <= toc.LastTrack; ++n) {
    int i = TrackEntryIndex(toc, n);
    Extent extent = TrackExtent(toc, i);
    if (n == toc.LastTrack && extent.end != kLastTrackEnd && extent.end != EntryLba(toc, i + 1)) {
      __builtin_trap();
    }
  }
  return 0;
}
