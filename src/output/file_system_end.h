// Where a data track's data end, as its own file system says. The table of
// contents counts to a data track everything up to the next track's start:
// the run-out that a disc written track at once leaves, and the pause. A
// drive refuses those sectors just as it refuses a damaged one, so a
// refusal near the track's end cannot tell them apart; the file system's
// size can.
#pragma once

#include "disc/sector_reader.h"
#include "output/track_plan.h"

#include <cstdint>

// The sector of a data track, counted from its first, that holds the ISO
// 9660 primary volume descriptor.
constexpr int32_t kVolumeDescriptorSector = 16;

// The LBA where the data of track end, from the 2048 bytes of user data
// of its sector kVolumeDescriptorSector: an ISO 9660 primary volume
// descriptor (type 1, "CD001", version 1) whose volume space size (byte 80,
// little-endian, and the same big-endian at 84) counts sectors from LBA 0,
// as a pressed disc's extents are absolute. A file system written for its
// track alone (its sizes counted from the track's start) is taken as such
// when counting from LBA 0 cannot be meant. 0 when the sector holds no
// such descriptor, or the end it gives does not lie past the descriptor
// and inside the track's extent.
int32_t FileSystemEnd(const PlannedTrack& track, const unsigned char* descriptor);
