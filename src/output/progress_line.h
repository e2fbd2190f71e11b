// The one console line of a track being copied: the opening words, then a
// display of percentage, elapsed and remaining time rewritten in place
// every hundred sectors, then "done!". Backspaces move the cursor back over
// the display without erasing it, so every update and the closing text land
// on the same 35 columns.
#pragma once

#include "disc/disc_toc.h"

#include <cstdint>
#include <string>

struct ProgressLine {
  uint32_t StartTicks;  // GetTickCount just before the first sector is requested
  int32_t FirstSector;  // the track's first LBA
  int32_t EndSector;    // one past its last LBA; kLastTrackEnd for the disc's last track
};

// "Dumping ISO track #" or "Dumping AUDIO track #", the number, " - ", the
// file name, four dots and the placeholder display, left open.
void BeginProgressLine(TrackKind kind, uint32_t trackNumber, const char* fileName);

// Stores the extent and reads the clock; prints nothing.
void StartProgressClock(ProgressLine* line, int32_t firstSector, int32_t endSector);

// Rewrites the display when sector (the LBA about to be requested) is a
// multiple of 100; prints nothing otherwise.
void UpdateProgressLine(const ProgressLine* line, int32_t sector);

// Ends the line with "done!".
void FinishProgressLine();

// While held is not null, the texts above are appended to *held instead of
// being printed: the line of a track that is read before its turn, printed
// as it was when the track's turn comes.
void HoldProgressText(std::string* held);
