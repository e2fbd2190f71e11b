#include "toc_sessions.h"

#include "aspi/aspi_records.h"
#include "aspi_transport.h"
#include "scsi_commands.h"

#include <cstring>

namespace {

constexpr size_t kHeaderLength = 4;
constexpr size_t kDescriptorLength = 11;

}  // namespace

TrackSessions ParseFullToc(const uint8_t* answer, size_t length) {
  TrackSessions sessions;
  if (length < kHeaderLength) {
    return sessions;
  }
  size_t end = kHeaderLength - 2 + scsi::GetBe16(answer);
  end = end < length ? end : length;
  for (size_t at = kHeaderLength; at + kDescriptorLength <= end; at += kDescriptorLength) {
    const uint8_t session = answer[at];
    const uint8_t point = answer[at + 3];
    if (point >= 1 && point <= 99) {
      sessions.Of[point] = session;
      sessions.Known = true;
      sessions.Sessions = session > sessions.Sessions ? session : sessions.Sessions;
    }
  }
  return sessions;
}

TrackSessions ReadTrackSessions(const AspiDrive& drive) {
  // 4 bytes of header, and for each session up to three pointers (A0, A1,
  // A2) and 99 tracks in all: about 1.2 KB for any disc.
  uint8_t answer[kHeaderLength + kDescriptorLength * (99 + 3 * 99)] = {};
  uint8_t cdb[kReadTocCommandLength];
  scsi::ReadTocFields fields;
  fields.format = scsi::TocFormat::kFullToc;
  fields.msf = true;  // as format 2 always has its addresses
  fields.trackOrSession = 1;
  fields.allocationLength = sizeof answer;
  scsi::BuildReadToc(fields, cdb);
  if (ExecuteRequest(drive.Manager, drive.SelectedDevice, cdb, sizeof cdb, answer, sizeof answer) != SS_COMP) {
    return TrackSessions();
  }
  return ParseFullToc(answer, sizeof answer);
}
