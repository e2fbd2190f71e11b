#include "device_scan.h"

#include "aspi_library.h"

#include <cstring>

namespace {
constexpr uint32_t kAddressLimit = 8;  // host adapters, targets and LUNs each run 0-7
}

int32_t QueryDeviceType(const AspiManager& manager, uint32_t hostAdapter, uint32_t target, uint32_t lun) {
  SRB_GDEVBlock query;
  std::memset(&query, 0, sizeof query);
  query.SRB_Cmd = SC_GET_DEV_TYPE;
  query.SRB_HaId = static_cast<uint8_t>(hostAdapter);
  query.SRB_Target = static_cast<uint8_t>(target);
  query.SRB_Lun = static_cast<uint8_t>(lun);
  // A query that the manager left pending is not waited for: the address
  // simply gives no answer.
  if (manager.SendASPI32Command(&query) != SS_COMP) {
    return -1;
  }
  return query.SRB_DeviceType;
}

void ScanCdDevices(const AspiManager& manager, CdDeviceList* table) {
  for (uint32_t hostAdapter = 0; hostAdapter < kAddressLimit; ++hostAdapter) {
    for (uint32_t target = 0; target < kAddressLimit; ++target) {
      for (uint32_t lun = 0; lun < kAddressLimit; ++lun) {
        if (QueryDeviceType(manager, hostAdapter, target, lun) != DTYPE_CDROM) {
          continue;
        }
        CdDevice& entry = table->Devices[table->Count];
        entry.HostAdapter = hostAdapter;
        entry.Target = target;
        entry.Lun = lun;
        if (++table->Count == kMaxCdDevices) {
          return;
        }
      }
    }
  }
}
