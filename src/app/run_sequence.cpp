#include "run_sequence.h"

#include "common/console.h"
#include "disc/alternate_toc.h"
#include "disc/aspi.h"
#include "disc/disc_toc.h"
#include "output/track_dump.h"
#include "win32/win32.h"

#include <cstdio>

int ChooseWayToDrive() {
  if (UseAlternateMethod) {
    if ((GetVersion() & 0x80000000u) != 0) {
      Print("You cannot dump the cue sheet using the alternate method if you are running\r\n");
      Print("Windows 95,98, or ME.  It is only supported under NT,2000, and XP.\r\n");
      return 1;
    }
    if (ChooseCdDrive() != 0) {
      Print("Could not initialize DEVICEIO system.  You'll have to try ASPI instead...\r\n");
      return 1;
    }
    return 0;
  }
  if (ChooseAspiDevice() != 0) {
    Print("Could not initialize ASPI...aborting\r\n");
    return 1;
  }
  return 0;
}

bool WalkTracks(const RunOptions& options) {
  bool whole = true;
  char fileName[kNameBufferSize];
  for (unsigned t = DiscToc.FirstTrack; t <= DiscToc.LastTrack; ++t) {
    bool data = EntryKind(TrackEntryIndex(t)) == TrackKind::Data;
    std::snprintf(fileName, sizeof fileName, "%s%02u.%s", options.Prefix, t, data ? "iso" : "mp3");
    if (data && options.DumpData) {
      whole = DumpDataTrack(t, fileName) == 0 && whole;
    } else if (!data && options.DumpAudio) {
      whole = EncodeAudioTrack(t, fileName, options.Mono ? 1 : 0, options.BitrateKbps, options.ResampleHz,
                               options.Quality) == 0 &&
              whole;
    }
  }
  return whole;
}

