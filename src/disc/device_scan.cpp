#include "device_scan.h"

#include "aspi_library.h"
#include "aspi_transport.h"
#include "common/console.h"
#include "request_outcome.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t kAddressLimit = 8;  // host adapters, targets and LUNs each run 0-7
constexpr auto kQueryPoll = std::chrono::milliseconds(10);

// Queries given up on: the manager may still write into them, to the end
// of the process.
std::vector<SRB_GDEVBlock*>& HeldQueries() {
  static auto* const held = new std::vector<SRB_GDEVBlock*>;
  return *held;
}

// A query has no event: the manager's answer is its status changing. true
// once it has, within the bound.
bool AwaitQuery(const SRB_GDEVBlock* query) {
  const auto deadline = std::chrono::steady_clock::now() + QueryBound();
  while (__atomic_load_n(&query->SRB_Status, __ATOMIC_ACQUIRE) == SS_PENDING) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kQueryPoll);
  }
  return true;
}
}  // namespace

int32_t QueryDeviceType(const AspiManager& manager, uint32_t hostAdapter, uint32_t target, uint32_t lun) {
  // On the heap: a query that the manager never answers stays its own.
  auto* query = new SRB_GDEVBlock;
  std::memset(query, 0, sizeof *query);
  query->SRB_Cmd = SC_GET_DEV_TYPE;
  query->SRB_HaId = static_cast<uint8_t>(hostAdapter);
  query->SRB_Target = static_cast<uint8_t>(target);
  query->SRB_Lun = static_cast<uint8_t>(lun);
  const uint32_t sent = manager.SendASPI32Command(query);
  if (sent == SS_PENDING && !AwaitQuery(query)) {
    SRB_Abort abort;
    std::memset(&abort, 0, sizeof abort);
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = query->SRB_HaId;
    abort.SRB_ToAbort = query;
    manager.SendASPI32Command(&abort);
    PrintError(
        "Host Adaptor-%u, Target-%u, Lun-%u: the ASPI manager did not answer the device query in %s; left out\r\n",
        static_cast<unsigned>(hostAdapter), static_cast<unsigned>(target), static_cast<unsigned>(lun),
        DurationWords(static_cast<uint32_t>(QueryBound().count())).c_str());
    HeldQueries().push_back(query);  // left to the manager
    return -1;
  }
  const bool answered = sent == SS_PENDING ? query->SRB_Status == SS_COMP : sent == SS_COMP;
  const int32_t type = answered ? query->SRB_DeviceType : -1;
  delete query;
  return type;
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
