// An ASPI manager that a test sets up by hand, put in place of
// "WNASPI32.DLL" for the program code linked into the test.
#pragma once

#include "aspi/aspi_records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using AspiAddress = std::tuple<uint8_t, uint8_t, uint8_t>;  // host adapter, target, LUN

struct StandInManager {
  bool exportsSupportInfo = true;
  bool exportsSend = true;
  uint32_t supportInfo = 0x0101;

  // Addresses that answer a device-type query, with their type.
  std::map<AspiAddress, uint8_t> deviceTypes;
  // Addresses whose query is left pending (type 5 is filled in all the same,
  // to catch a caller that reads it).
  std::set<AspiAddress> pendingQueries;
  // Told of each query left pending, which it may answer later.
  std::function<void(SRB_GDEVBlock*)> onPendingQuery;
  std::vector<AspiAddress> queried;
  std::vector<SRB_GDEVBlock> queriesAsSent;

  // Execute requests: every block as it was when it arrived, then the
  // test's own handling, whose result SendASPI32Command returns. The
  // default completes at once with SS_COMP and leaves the buffer alone.
  std::vector<SRB_ExecSCSICmd> requestsAsSent;
  std::function<uint32_t(SRB_ExecSCSICmd*)> execute;

  // SC_ABORT_SRB: the blocks named, then the test's own handling; the
  // abort itself always answers SS_COMP.
  std::vector<void*> aborted;
  SRB_ExecSCSICmd* lastPending = nullptr;  // for a test's own execute to note
  std::function<void(SRB_ExecSCSICmd*)> abort;
};

StandInManager& Manager();

// A fresh manager, registered as "WNASPI32.DLL".
void InstallStandInManager();

// "WNASPI32.DLL" fails to load.
void InstallMissingManager();
