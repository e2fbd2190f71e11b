/*
 * Answers ASPI calls out of one shared record instead of a driver. A caller gets the two entry
 * points by name through Lookup; StandInSend then branches on the first byte of the block, logs
 * what arrived and answers from what the test has set. Installing replaces the whole record, so a
 * test installs first and sets its answers through Manager() afterwards.
 */
#include "stand_in_manager.h"

#include "win32/win32.h"
#include "win32/stand_in_modules.h"

#include <cstring>
#include <string>

namespace {

StandInManager manager;

uint32_t StandInSupportInfo() { return manager.supportInfo; }

uint32_t StandInSend(void* srb) {
  uint8_t command = static_cast<uint8_t*>(srb)[0];
  if (command == SC_GET_DEV_TYPE) {
    SRB_GDEVBlock* query = static_cast<SRB_GDEVBlock*>(srb);
    manager.queriesAsSent.push_back(*query);
    AspiAddress address{query->SRB_HaId, query->SRB_Target, query->SRB_Lun};
    manager.queried.push_back(address);
    // Checked before deviceTypes, so an address in both stays pending. SRB_Status is left as the
    // caller had it until the test writes it.
    if (manager.pendingQueries.count(address) != 0) {
      query->SRB_DeviceType = DTYPE_CDROM;
      if (manager.onPendingQuery) {
        manager.onPendingQuery(query);
      }
      return SS_PENDING;
    }
    auto found = manager.deviceTypes.find(address);
    if (found == manager.deviceTypes.end()) {
      query->SRB_DeviceType = DTYPE_CDROM;
      query->SRB_Status = SS_NO_DEVICE;
      return SS_NO_DEVICE;
    }
    query->SRB_DeviceType = found->second;
    query->SRB_Status = SS_COMP;
    return SS_COMP;
  }
  if (command == SC_ABORT_SRB) {
    SRB_Abort* abort = static_cast<SRB_Abort*>(srb);
    manager.aborted.push_back(abort->SRB_ToAbort);
    if (manager.abort) {
      manager.abort(static_cast<SRB_ExecSCSICmd*>(abort->SRB_ToAbort));
    }
    abort->SRB_Status = SS_COMP;
    return SS_COMP;
  }
  // Every other command byte is taken as an execute request. A test's own execute must set
  // SRB_Status itself.
  SRB_ExecSCSICmd* request = static_cast<SRB_ExecSCSICmd*>(srb);
  manager.requestsAsSent.push_back(*request);
  if (manager.execute) {
    return manager.execute(request);
  }
  request->SRB_Status = SS_COMP;
  return SS_COMP;
}

void* Lookup(const char* name) {
  if (std::strcmp(name, "GetASPI32SupportInfo") == 0 && manager.exportsSupportInfo) {
    return reinterpret_cast<void*>(&StandInSupportInfo);
  }
  if (std::strcmp(name, "SendASPI32Command") == 0 && manager.exportsSend) {
    return reinterpret_cast<void*>(&StandInSend);
  }
  return nullptr;
}

}  // namespace

StandInManager& Manager() { return manager; }

void InstallStandInManager() {
  // Assigned in place, so references from Manager() stay valid while logs, handlers and answers
  // start over.
  manager = StandInManager();
  RegisterStandInModule("WNASPI32.DLL", &Lookup);
}

void InstallMissingManager() {
  manager = StandInManager();
  RegisterStandInModule("WNASPI32.DLL", nullptr);
}
