// Which session each track is in, from the drive's full table of contents
// (READ TOC format 2): the format-0 table the run reads shows no sessions.
#pragma once

#include "aspi.h"

#include <cstddef>
#include <cstdint>

struct TrackSessions {
  bool Known = false;     // the drive answered with a full table
  unsigned Sessions = 0;  // the last session's number
  uint8_t Of[100] = {};   // Of[n]: track n's session; 0 where none was listed
};

TrackSessions ReadTrackSessions(const AspiDrive& drive);

// The sessions in a full table's answer (length bytes at answer).
TrackSessions ParseFullToc(const uint8_t* answer, size_t length);
