// Waiting for a drive to become ready: after power-on, a reset, a disc put
// in, or a disc still spinning up.
#pragma once

#include "cdrom/drive.h"

#include <chrono>
#include <functional>
#include <string>

namespace drive_layer {

struct Pacing {
  std::chrono::milliseconds pollEvery{250};
  std::chrono::milliseconds giveUpAfter{30000};
  // Sleeps between polls; tests put one in that only counts.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Sleeps for real.
void SleepFor(std::chrono::milliseconds time);

// Pacing with the defaults and a real sleep.
Pacing DrivePacing();

// Lines for the user, without the line end ("waiting for the drive ...").
using Tell = std::function<void(const std::string& line)>;

// Polls TEST UNIT READY until the drive answers ready, or says it holds no
// disc (02/3A), or refuses in a way that waiting does not mend, or the
// pacing's time is up. A unit attention is polled again at once: answering
// it clears it. Before the first sleep it tells "waiting for the drive
// NAME", once for the life of *told (false: not yet said). Returns true
// when the drive answered ready.
bool WaitUntilReady(cdrom::Drive& drive, const Pacing& pacing, const std::string& name, const Tell& tell, bool* told);

}  // namespace drive_layer
