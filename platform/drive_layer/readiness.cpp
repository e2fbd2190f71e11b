/*
 * Polls a drive with TEST UNIT READY and sorts each answer through ConditionOf into ready, worth
 * waiting for or hopeless.
 */
#include "readiness.h"

#include "drive_condition.h"

#include "scsi/mmc.h"

#include <thread>

namespace drive_layer {
namespace {

constexpr uint8_t kTestUnitReady[6] = {scsi::kOpTestUnitReady, 0, 0, 0, 0, 0};
// A drive that answers unit attention every time is treated as not ready
// after this many in a row, so that polling it still paces itself.
constexpr int kAttentionsInARow = 4;

}  // namespace

void SleepFor(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

Pacing DrivePacing() {
  Pacing pacing;
  pacing.sleep = SleepFor;
  return pacing;
}

bool WaitUntilReady(cdrom::Drive& drive, const Pacing& pacing, const std::string& name, const Tell& tell, bool* told) {
  std::chrono::milliseconds waited{0};
  int attentions = 0;
  for (;;) {
    const cdrom::CommandResult answer = drive.Execute(kTestUnitReady, sizeof kTestUnitReady, nullptr, 0);
    const Condition condition = ConditionOf(answer);
    if (condition == Condition::Good) {
      return true;
    }
    const bool attention = condition == Condition::NotReadyYet && cdrom::SenseKey(answer) == scsi::kSenseUnitAttention;
    // The first three attentions in a row are polled again at once; the fourth falls through to
    // the sleep, and the count starts over.
    if (attention && ++attentions < kAttentionsInARow) {
      continue;
    }
    attentions = 0;
    if (condition != Condition::NotReadyYet && condition != Condition::Transient) {
      return false;
    }
    // waited adds up only the sleeps asked for, not the time the commands take. With the defaults
    // that is 120 sleeps of 250 ms, and the poll after the last one gives up.
    if (waited >= pacing.giveUpAfter) {
      tell("the drive " + name + " did not become ready in " + std::to_string(pacing.giveUpAfter.count() / 1000) +
           " s");
      return false;
    }
    if (!*told) {
      *told = true;
      tell("waiting for the drive " + name);
    }
    pacing.sleep(pacing.pollEvery);
    waited += pacing.pollEvery;
  }
}

}  // namespace drive_layer
