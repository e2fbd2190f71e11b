// One SCSI command to a device through the ASPI manager's execute request.
#pragma once

#include "device_scan.h"
#include "request_outcome.h"

#include <cstdint>

// Sends the cdbLength command bytes of cdb to device through manager as a
// data-in request into buffer (bufferLength bytes) and waits for it, however
// the manager completes it.
// The result is the block's SRB_Status (SS_COMP: done); SS_ERR without
// sending when no event can be made, since a request without one could
// still be running when this returns. When outcome is given it receives the
// status bytes and sense data of the finished request.
uint8_t ExecuteRequest(const AspiManager& manager, const CdDevice& device, const uint8_t* cdb, uint8_t cdbLength,
                       uint8_t* buffer, uint32_t bufferLength, RequestOutcome* outcome = nullptr);
