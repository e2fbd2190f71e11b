/*
 * Turns the result of a request into words for the user and into yes-or-no answers about its
 * cause. HasSense decides whether the sense bytes mean anything; SenseKey, SenseCode and
 * SenseQualifier read them through it in either layout, and the cause tests and SenseWords build
 * on those three. DescribeOutcome tries the causes in a fixed order, and the first that fits gives
 * the words. CompletedOutcome and RefusedOutcome fill in an outcome without sending a request, and
 * it passes through the same readers.
 */
#include "request_outcome.h"

#include "aspi/aspi_records.h"
#include "scsi/mmc.h"  // the sense bytes' contract: see scsi_commands.cpp

#include <cstdio>

namespace {

using namespace scsi;

// Sense data comes in two forms, told apart by its response code.
bool FixedForm(const RequestOutcome& o) { return (o.sense[0] & 0x7E) == kSenseFixedCurrent; }
// The mask drops bits 7 and 0, so a current and a deferred error count alike: 0x72 and 0x73 both
// match here.
bool DescriptorForm(const RequestOutcome& o) { return (o.sense[0] & 0x7E) == kSenseDescriptorCurrent; }
// Sense bytes count only when the request was sent, ended in CHECK CONDITION and carries a known
// response code. Without this gate, bytes that no drive filled in could be read as an error.
bool HasSense(const RequestOutcome& o) {
  return o.sent && o.targetStatus == kStatusCheckCondition && (FixedForm(o) || DescriptorForm(o));
}

// Indexed by sense key; SenseKey masks its result to four bits, which keeps the index below 16.
const char* const kKeyWords[16] = {
    "no sense",           "recovered error",       "not ready",      "medium error",
    "hardware error",     "illegal request",       "unit attention", "data protect",
    "blank check",        "vendor-specific error", "copy aborted",   "aborted command",
    "obsolete sense key", "volume overflow",       "miscompare",     "reserved sense key",
};

// Additional sense codes a CD drive gives. A qualifier of kAnyQualifier
// stands for every qualifier not listed before it.
constexpr int kAnyQualifier = -1;
struct CodeWords {
  uint8_t code;
  // An int, so that kAnyQualifier lies outside the 0 to 255 a drive can send; in a byte it could
  // not be told from 0xFF.
  int qualifier;
  const char* words;
};
// The first matching row wins, so the exact qualifiers of a code must stand above its
// kAnyQualifier row. 11/05 finds the L-EC row and 11/00 falls through to "unrecovered read error".
// A code without such a row can stay unmatched, as 20/01 does.
const CodeWords kCodeWords[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x02, 0x00, "no seek complete"},
    {0x04, 0x01, "logical unit is becoming ready"},
    {0x04, 0x02, "logical unit not ready, initializing command required"},
    {0x04, 0x03, "logical unit not ready, manual intervention required"},
    {0x04, 0x07, "logical unit not ready, operation in progress"},
    {0x04, kAnyQualifier, "logical unit not ready"},
    {0x05, 0x00, "logical unit does not respond to selection"},
    {0x06, 0x00, "no reference position found"},
    {0x08, 0x01, "logical unit communication time-out"},
    {0x08, kAnyQualifier, "logical unit communication failure"},
    {0x09, 0x00, "track following error"},
    {0x09, 0x01, "tracking servo failure"},
    {0x09, 0x02, "focus servo failure"},
    {0x09, 0x03, "spindle servo failure"},
    {0x09, kAnyQualifier, "servo failure"},
    {0x11, 0x01, "read retries exhausted"},
    {0x11, 0x02, "error too long to correct"},
    {0x11, 0x05, "L-EC uncorrectable error"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x11, kAnyQualifier, "unrecovered read error"},
    {0x15, 0x01, "mechanical positioning error"},
    {0x15, 0x02, "positioning error detected by read of medium"},
    {0x15, kAnyQualifier, "random positioning error"},
    {0x17, kAnyQualifier, "recovered data with retries"},
    {0x18, kAnyQualifier, "recovered data with error correction"},
    {0x20, 0x00, "invalid command operation code"},
    {0x21, 0x00, "logical block address out of range"},
    {0x24, 0x00, "invalid field in CDB"},
    {0x25, 0x00, "logical unit not supported"},
    {0x26, kAnyQualifier, "invalid field in parameter list"},
    {0x28, kAnyQualifier, "not ready to ready change, medium may have changed"},
    {0x29, kAnyQualifier, "power on, reset, or bus device reset occurred"},
    {0x2A, kAnyQualifier, "parameters changed"},
    {0x2C, 0x00, "command sequence error"},
    {0x30, 0x01, "cannot read medium, unknown format"},
    {0x30, 0x02, "cannot read medium, incompatible format"},
    {0x30, kAnyQualifier, "incompatible medium installed"},
    {0x31, kAnyQualifier, "medium format corrupted"},
    {0x3A, 0x01, "medium not present, tray closed"},
    {0x3A, 0x02, "medium not present, tray open"},
    {0x3A, kAnyQualifier, "medium not present"},
    {0x3E, 0x02, "timeout on logical unit"},
    {0x3E, kAnyQualifier, "logical unit has not self-configured yet"},
    {0x40, kAnyQualifier, "diagnostic failure"},
    {0x44, kAnyQualifier, "internal target failure"},
    {0x45, kAnyQualifier, "select or reselect failure"},
    {0x47, kAnyQualifier, "SCSI parity error"},
    {0x48, kAnyQualifier, "initiator detected error message received"},
    {0x4B, kAnyQualifier, "data phase error"},
    {0x4E, kAnyQualifier, "overlapped commands attempted"},
    {0x53, 0x02, "medium removal prevented"},
    {0x57, kAnyQualifier, "unable to recover table-of-contents"},
    {0x5A, 0x01, "operator medium removal request"},
    {0x5D, kAnyQualifier, "failure prediction threshold exceeded"},
    {0x63, kAnyQualifier, "end of user area encountered on this track"},
    {0x64, 0x00, "illegal mode for this track"},
    {0x64, 0x01, "invalid packet size"},
    {0x6F, 0x00, "copy protection key exchange failure, authentication failure"},
    {0x6F, 0x01, "copy protection key exchange failure, key not present"},
    {0x6F, 0x02, "copy protection key exchange failure, key not established"},
    {0x6F, 0x03, "read of scrambled sector without authentication"},
    {0x6F, kAnyQualifier, "copy protection failure"},
    {0x73, kAnyQualifier, "CD control error"},
};

// A format that uses only a is fine, since printf ignores surplus arguments. Text beyond 63
// characters is cut.
std::string Hex(const char* format, unsigned a, unsigned b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Key 3 with 11/05 gives "medium error: L-EC uncorrectable error"; with 7F/01, which no row
// covers, it gives "medium error: additional sense 7F/01".
std::string SenseWords(const RequestOutcome& o) {
  std::string words = kKeyWords[SenseKey(o)];
  uint8_t code = SenseCode(o);
  uint8_t qualifier = SenseQualifier(o);
  for (const CodeWords& entry : kCodeWords) {
    if (entry.code == code && (entry.qualifier == kAnyQualifier || entry.qualifier == qualifier)) {
      return words + ": " + entry.words;
    }
  }
  return words + Hex(": additional sense %02X/%02X", code, qualifier);
}

// Host adapter status bytes of the ASPI interface.
std::string HostAdapterWords(uint8_t status) {
  switch (status) {
    case 0x09:
    case 0x0B:
      return "the host adapter timed out the request";
    case 0x11:
      return "the device did not answer its selection";
    case 0x12:
      return "the host adapter saw a data overrun or underrun";
    case 0x13:
      return "the device left the bus unexpectedly";
    case 0x14:
      return "the host adapter saw a bus phase sequence failure";
    default:
      return Hex("the host adapter failed the request (status %02X)", status);
  }
}

std::string ManagerWords(uint8_t status) {
  switch (status) {
    case SS_ABORTED:
      return "the ASPI manager aborted the request";
    case SS_INVALID_CMD:
      return "the ASPI manager does not know the request";
    case 0x81:
      return "the ASPI manager has no such host adapter";
    case SS_NO_DEVICE:
      return "no device answers at this address";
    case SS_INVALID_SRB:
      return "the ASPI manager refused the request block";
    default:
      return Hex("the ASPI manager failed the request (status %02X)", status);
  }
}

}  // namespace

std::string DurationWords(uint32_t milliseconds) {
  char text[32];
  // Only whole minutes are worded as minutes: 2400000 gives "40 minutes", but 90000 gives "90 s"
  // and 1500 gives "1.5 s".
  if (milliseconds % 60000 == 0) {
    std::snprintf(text, sizeof text, "%u minutes", static_cast<unsigned>(milliseconds / 60000));
  } else {
    std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
  }
  return text;
}

RequestOutcome CompletedOutcome() {
  RequestOutcome o;
  o.sent = true;
  o.status = SS_COMP;
  return o;
}

// The bytes are laid out so that HasSense accepts them, and the result reads like a drive's own
// refusal: key 5 with 24/00 is described as "illegal request: invalid field in CDB". Only the low
// four bits of key survive SenseKey.
RequestOutcome RefusedOutcome(uint8_t key, uint8_t asc, uint8_t ascq) {
  RequestOutcome o;
  o.sent = true;
  o.status = SS_ERR;
  o.targetStatus = kStatusCheckCondition;
  o.sense[0] = kSenseFixedCurrent;
  o.sense[2] = key;
  o.sense[7] = 10;  // the usual 18 bytes, of which the first 14 are asked for
  o.sense[12] = asc;
  o.sense[13] = ascq;
  return o;
}

// 0 is also the genuine "no sense" key, so it does not tell whether sense data was there.
uint8_t SenseKey(const RequestOutcome& o) {
  if (!HasSense(o)) {
    return 0;
  }
  // The key's byte holds flags in its upper bits in the fixed form, hence the mask: 0x23 there is
  // key 3.
  return static_cast<uint8_t>((FixedForm(o) ? o.sense[2] : o.sense[1]) & 0x0F);
}

uint8_t SenseCode(const RequestOutcome& o) {
  if (!HasSense(o)) {
    return 0;
  }
  return FixedForm(o) ? o.sense[12] : o.sense[2];
}

uint8_t SenseQualifier(const RequestOutcome& o) {
  if (!HasSense(o)) {
    return 0;
  }
  return FixedForm(o) ? o.sense[13] : o.sense[3];
}

// The readers give 0 when there is no sense data, so it is the key and code tests, not the
// qualifier's, that keep such an outcome from matching.
bool IsWrongSectorType(const RequestOutcome& o) {
  return SenseKey(o) == kSenseIllegalRequest && SenseCode(o) == kAscIllegalModeForTrack && SenseQualifier(o) == 0x00;
}

// Two refusals count: the sector is of another type than the one asked for, or its address is past
// what the disc offers.
bool IsEndOfTrack(const RequestOutcome& o) {
  return IsWrongSectorType(o) ||
         (SenseKey(o) == kSenseIllegalRequest && SenseCode(o) == kAscLbaOutOfRange && SenseQualifier(o) == 0x00);
}

// Other qualifiers of this code do not count as a changed disc; DescribeOutcome words them through
// kCodeWords.
bool IsDiscChanged(const RequestOutcome& o) {
  return SenseKey(o) == kSenseUnitAttention && SenseCode(o) == kAscMediumMayHaveChanged && SenseQualifier(o) == 0x00;
}

// The qualifier is left out on purpose of the test: tray open, tray closed and unspecified all
// mean no disc.
bool IsNoDisc(const RequestOutcome& o) { return SenseKey(o) == kSenseNotReady && SenseCode(o) == kAscMediumNotPresent; }

// Expects the outcome of a request that failed. A completed one without sense data would reach
// ManagerWords, which words any status as a failure.
std::string DescribeOutcome(const RequestOutcome& o) {
  if (!o.sent) {
    return "no event object could be made for the request";
  }
  // These flags come before the status, because a request given up on also carries SS_ABORTED and
  // would otherwise be put down to the manager.
  if (o.timedOut) {
    return "the ASPI manager did not complete the request in " + DurationWords(o.boundMs) + ", so it was aborted";
  }
  if (o.stuckBehind) {
    return "not sent: the ASPI manager still holds an earlier request that it did not complete";
  }
  if (o.interrupted) {
    return "the request was aborted for the interruption";
  }
  // This and the next test must precede HasSense, since both causes come with sense data and would
  // get the longer wording of SenseWords.
  if (IsNoDisc(o)) {
    return "no disc in the drive";
  }
  if (IsDiscChanged(o)) {
    return "the disc in the drive was changed";
  }
  if (HasSense(o)) {
    return SenseWords(o);
  }
  // SS_ERR leaves the cause to the adapter and target status bytes below; other statuses name
  // their own.
  if (o.status != SS_ERR) {
    return ManagerWords(o.status);
  }
  // Looked at before the target status, which may be 0 when the transport failed and would then
  // read as "no reason given".
  if (o.hostAdapterStatus != 0) {
    return HostAdapterWords(o.hostAdapterStatus);
  }
  switch (o.targetStatus) {
    // Reached only when the response code was of neither known form, as HasSense has taken the
    // rest.
    case kStatusCheckCondition:
      return "the device refused without sense data";
    case kStatusBusy:
      return "the device is busy";
    case kStatusReservationConflict:
      return "the device is reserved by another program";
    case 0x00:
      return "the request failed with no reason given";
    default:
      return Hex("the device answered with status %02X", o.targetStatus);
  }
}
