// Interruptions on POSIX: sigaction(2) handlers that set a flag, and the
// signal raised again with its default action at the end.
#include "interruption.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t requested = 0;  // the signal's number, 0 for none

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void NoteSignal(int signal) {
  if (requested == 0) {
    requested = signal;
  }
}

}  // namespace

void IgnoreBrokenOutputs() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void ArmInterruptions() {
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // The drive module's threads may take the signal too: their calls carry
  // on as if nothing had happened, and the flag waits for the copy loop.
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) {
    struct sigaction before;
    // A signal ignored when the program started (nohup, a background job
    // of a shell without job control) stays ignored.
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
}

bool InterruptRequested() { return requested != 0; }

const char* InterruptionName() {
  switch (requested) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "";
  }
}

void EndAsInterrupted() {
  int signal = requested != 0 ? static_cast<int>(requested) : SIGTERM;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // Only a signal that cannot end the process gets here.
  _exit(128 + signal);
}
