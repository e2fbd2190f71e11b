// What a finished ASPI request tells besides its status byte: the host
// adapter's and the device's status and, after a CHECK CONDITION, the sense
// data in which the drive says why it refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kSenseLengthAsked = 14;

struct RequestOutcome {
  bool sent = false;         // false: no event could be made, so nothing was sent
  bool timedOut = false;     // the manager did not complete it in time: aborted
  bool interrupted = false;  // an interruption ended the wait: aborted
  uint32_t boundMs = 0;      // with timedOut: how long it was waited for
  bool stuckBehind = false;  // not sent: the manager still holds a request given up on
  uint8_t status = 0;        // SRB_Status
  uint8_t hostAdapterStatus = 0;
  uint8_t targetStatus = 0;  // 0x02: CHECK CONDITION, the sense holds the reason
  uint8_t sense[kSenseLengthAsked] = {};
};

// A request that the device carried out.
RequestOutcome CompletedOutcome();

// A request that the device refused with CHECK CONDITION and fixed-form
// sense data of key, asc and ascq: what a drive of any kind answers, for
// a reader that is not ASPI (a test's disc) to say why in the same words.
RequestOutcome RefusedOutcome(uint8_t key, uint8_t asc, uint8_t ascq);

// Sense key, additional sense code and its qualifier of a CHECK CONDITION
// (fixed or descriptor form); all three 0 when there is no sense.
uint8_t SenseKey(const RequestOutcome& outcome);
uint8_t SenseCode(const RequestOutcome& outcome);
uint8_t SenseQualifier(const RequestOutcome& outcome);

// ILLEGAL REQUEST 64/00 (illegal mode for this track: a sector of another
// kind than the read asked for) or 21/00 (address out of range): the drive
// says the sector does not belong to what is being read, which is how a
// track's sectors end, not a fault of the disc.
bool IsEndOfTrack(const RequestOutcome& outcome);

// ILLEGAL REQUEST 64/00 alone.
bool IsWrongSectorType(const RequestOutcome& outcome);

// NOT READY with 3A/xx: the drive holds no disc.
bool IsNoDisc(const RequestOutcome& outcome);

// UNIT ATTENTION 28/00: the disc in the drive is not the one that was
// being read.
bool IsDiscChanged(const RequestOutcome& outcome);

// A time as a user reads it: "40 minutes", "0.2 s".
std::string DurationWords(uint32_t milliseconds);

// The reason in words, for example "medium error: unrecovered read error",
// "no disc in the drive", "the disc in the drive was changed", "the ASPI
// manager did not complete the request in 40 minutes", or what the host
// adapter or the manager said.
std::string DescribeOutcome(const RequestOutcome& outcome);
