// What the outcome of every command carries, whoever sent it: the status
// byte and the length of fixed-form sense. Kept apart from the commands'
// bytes (mmc.h) so that the drive interface, which every drive and layer
// includes, does not bring every command with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scsi {

// Status bytes.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;
constexpr uint8_t kStatusTaskSetFull = 0x28;

// Fixed-form sense data, the form every caller here reads.
constexpr size_t kSenseLength = 18;

}  // namespace scsi
