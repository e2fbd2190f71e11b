#include "aspi_transport.h"

#include "aspi_library.h"
#include "win32/win32.h"

#include <cstring>

uint8_t ExecuteRequest(const AspiManager& manager, const CdDevice& device, const uint8_t* cdb, uint8_t cdbLength,
                       uint8_t* buffer, uint32_t bufferLength, RequestOutcome* outcome) {
  RequestOutcome ignored;
  if (outcome == nullptr) {
    outcome = &ignored;
  }
  *outcome = RequestOutcome();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    outcome->status = SS_ERR;
    return SS_ERR;
  }
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = static_cast<uint8_t>(device.HostAdapter);
  request.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  request.SRB_Target = static_cast<uint8_t>(device.Target);
  request.SRB_Lun = static_cast<uint8_t>(device.Lun);
  request.SRB_BufLen = bufferLength;
  request.SRB_BufPointer = buffer;
  request.SRB_SenseLen = kSenseLengthAsked;
  request.SRB_CDBLen = cdbLength;
  request.SRB_PostProc = event;
  std::memcpy(request.CDBByte, cdb, cdbLength);

  if (manager.SendASPI32Command(&request) == SS_PENDING) {
    WaitForSingleObject(event, INFINITE);
  }
  CloseHandle(event);
  outcome->sent = true;
  outcome->status = request.SRB_Status;
  outcome->hostAdapterStatus = request.HostAdapterStatus;
  outcome->targetStatus = request.TargetStatus;
  static_assert(sizeof outcome->sense <= sizeof request.SenseArea, "the sense asked for fits the block");
  std::memcpy(outcome->sense, request.SenseArea, sizeof outcome->sense);
  return request.SRB_Status;
}
