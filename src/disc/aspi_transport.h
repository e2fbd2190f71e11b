// One SCSI command to a device through the ASPI manager's execute request.
#pragma once

#include "device_scan.h"
#include "request_outcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

// How long a request that the manager left pending is waited for before it
// is aborted. Longer than the manager itself can take over one request: a
// command times out after 60 s in the drivers, the drive layer sends one at
// most six times (five repeats) with up to five readiness waits of 30 s
// between (8.5 minutes), and a sector read ahead may wait behind two blocks
// and its own refused block read again sector by sector: four such
// commands, 34 minutes. Past that the manager has lost the request.
constexpr std::chrono::minutes kRequestBound{40};

// A device-type query is answered from the manager's own tables; one left
// pending longer than this is taken for no answer.
constexpr std::chrono::seconds kQueryBound{5};

// Tests make the bounds short; zero puts the default back.
void SetRequestBounds(std::chrono::milliseconds request, std::chrono::milliseconds query);
std::chrono::milliseconds RequestBound();
std::chrono::milliseconds QueryBound();

// Sends the cdbLength command bytes of cdb to device through manager as a
// data-in request for bufferLength bytes and waits for it, however the
// manager completes it; the bytes that arrived are then copied into buffer,
// whatever the status. The request has a buffer and block of its own: one
// that is given up on stays with the manager (below), never in the caller's
// storage.
//
// The wait is bounded (RequestBound) and ends early for an interruption
// (InterruptRequested). Either way the request is aborted (SC_ABORT_SRB)
// and given a moment to end; when the manager still has not signalled it,
// its block, buffer and event are kept, never freed nor reused, until it
// does, since the manager may still write into them. The outcome then says
// timedOut or interrupted and the status is SS_ABORTED, and buffer is left
// as it was. While the manager still holds such a request, later requests
// to the same device are not sent: they fail at once with SS_ABORTED and
// stuckBehind, until it lets the held one go.
//
// The result is the block's SRB_Status (SS_COMP: done); SS_ERR without
// sending when no event can be made, since a request without one could
// still be running when this returns. When outcome is given it receives the
// status bytes and sense data of the finished request.
uint8_t ExecuteRequest(const AspiManager& manager, const CdDevice& device, const uint8_t* cdb, uint8_t cdbLength,
                       uint8_t* buffer, uint32_t bufferLength, RequestOutcome* outcome = nullptr);

// Requests given up on whose manager has not signalled them yet; they are
// let go once it has, at the next request.
size_t RequestsHeldForManager();
