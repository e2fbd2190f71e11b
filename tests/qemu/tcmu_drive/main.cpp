// tcmu-drive: a CD-ROM drive behind the Linux kernel's SCSI target, its
// commands answered in user space over a disc image, so that the kernel
// attaches it as a real /dev/srN (through tcm_loop) and programs read it
// through SG_IO as they read any drive: audio included, which no emulated
// drive of QEMU's gives.
//
//   tcmu-drive [options] NAME IMAGE
//
// NAME is the target_core_user device (configfs target/core/user_N/NAME,
// enabled); IMAGE a .cue sheet or an .iso, read as the virtual drive reads
// it, with the faults of its remarks (medium errors, concealed reads, a
// read offset, a drive without READ CD ...: disc_image/fault_remarks.h).
// Options:
//
//   --log FILE           one line per command: milliseconds since the start,
//                        the CDB, and the answer (good and the bytes moved,
//                        or the sense key/ASC/ASCQ)
//   --command-delay-us N every command takes N microseconds, one after the
//                        other, as a real drive's commands do
//   --unit-attention     the first command after the faults start answers
//                        06/28/00 (medium may have changed)
//   --not-ready-ms N     for N ms after the faults start, commands answer
//                        02/04/01 (becoming ready)
//   --faults-on-signal   the faults start at SIGUSR1 (the log then says
//                        "faults start"), not at once
//
// Runs until SIGTERM or SIGINT; a command left on the ring then is answered
// by the next back end on the same device. Exit status 0, or 1 with the
// reason on standard error.
#include "command_log.h"
#include "fault_plan.h"
#include "mmc_answers.h"
#include "tcmu_ring.h"

#include "cdrom/virtual_drive.h"
#include "disc_image/disc_image.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tcmu_drive::Clock;

struct Options {
  std::string name;
  std::string image;
  std::string log;
  std::chrono::microseconds commandDelay{0};
  tcmu_drive::FaultOptions faults;
  bool faultsOnSignal = false;
};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "tcmu-drive: %s\n", message.c_str());
  std::exit(1);
}

long Number(const char* text, const char* option) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 0) {
    Die(std::string(option) + " needs a number, not \"" + text + "\"");
  }
  return value;
}

Options ReadOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        Die(arg + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--log") {
      options.log = value();
    } else if (arg == "--command-delay-us") {
      options.commandDelay = std::chrono::microseconds(Number(value(), "--command-delay-us"));
    } else if (arg == "--unit-attention") {
      options.faults.unitAttention = true;
    } else if (arg == "--not-ready-ms") {
      options.faults.notReady = std::chrono::milliseconds(Number(value(), "--not-ready-ms"));
    } else if (arg == "--faults-on-signal") {
      options.faultsOnSignal = true;
    } else if (arg.compare(0, 2, "--") == 0) {
      Die("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    Die("usage: tcmu-drive [options] NAME IMAGE");
  }
  options.name = positional[0];
  options.image = positional[1];
  return options;
}

// Copies the command's buffers into *data (for a command that sends data).
void Gather(tcmu_ring* ring, const tcmu_ring_command& command, std::vector<uint8_t>* data) {
  data->clear();
  for (size_t i = 0; i < command.buffer_count; ++i) {
    size_t room;
    const uint8_t* buffer = tcmu_ring_buffer(ring, &command, i, &room);
    data->insert(data->end(), buffer, buffer + room);
  }
}

// Copies the first length bytes of data into the command's buffers.
void Scatter(tcmu_ring* ring, const tcmu_ring_command& command, const uint8_t* data, size_t length) {
  size_t done = 0;
  for (size_t i = 0; i < command.buffer_count && done < length; ++i) {
    size_t room;
    uint8_t* buffer = tcmu_ring_buffer(ring, &command, i, &room);
    const size_t part = std::min(room, length - done);
    std::memcpy(buffer, data + done, part);
    done += part;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);

  disc_image::LoadError loadError;
  std::unique_ptr<disc_image::DiscImage> image = disc_image::DiscImage::Open(options.image, &loadError);
  if (!image) {
    Die(disc_image::DescribeLoadError(loadError));
  }
  cdrom::VirtualDrive drive(std::move(image));

  char error[512];
  tcmu_ring* ring = tcmu_ring_open(options.name.c_str(), error, sizeof error);
  if (!ring) {
    Die(error);
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
    Die("cannot block signals");
  }
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    Die(std::string("signalfd: ") + std::strerror(errno));
  }

  const Clock::time_point start = Clock::now();
  tcmu_drive::CommandLog log;
  if (!options.log.empty() && !log.Open(options.log, start)) {
    Die("cannot write " + options.log + ": " + std::strerror(errno));
  }
  tcmu_drive::FaultPlan faults(options.faults);
  if (!options.faultsOnSignal) {
    faults.Start(start);
  }
  std::fprintf(stderr, "tcmu-drive: %s on %s, disc %s\n", options.name.c_str(), tcmu_ring_device(ring),
               options.image.c_str());

  std::vector<uint8_t> answer;
  Clock::time_point driveFree = start;
  for (;;) {
    tcmu_ring_command command;
    while (tcmu_ring_next(ring, &command)) {
      const Clock::time_point arrived = Clock::now();
      size_t cdbLength = tcmu_drive::CommandLength(command.cdb[0]);
      if (cdbLength == 0) {
        cdbLength = 1;  // a group we know nothing of: its opcode is refused
      }
      cdrom::CommandResult result;
      answer.assign(command.data_length, 0);
      const bool sends = tcmu_drive::SendsData(command.cdb[0]);
      if (!faults.Intercept(command.cdb[0], arrived, &result)) {
        if (sends) {
          Gather(ring, command, &answer);
          result = tcmu_drive::AnswerDataOut(drive, command.cdb, cdbLength, answer.data(), answer.size());
        } else {
          result = tcmu_drive::AnswerCommand(drive, command.cdb, cdbLength, answer.data(), answer.size());
        }
      }
      // The bytes a failed command moved before it failed reach the
      // initiator too, as from a drive.
      if (!sends) {
        Scatter(ring, command, answer.data(), result.transferred);
      }
      if (options.commandDelay.count() > 0) {
        driveFree = std::max(driveFree, arrived) + options.commandDelay;
        std::this_thread::sleep_until(driveFree);
      }
      // The CDB lives in the ring, which the kernel may reuse once the
      // command is complete.
      log.Command(arrived, command.cdb, cdbLength, result);
      tcmu_ring_complete(ring, &command, result.status, result.sense, sizeof result.sense, result.transferred);
    }

    pollfd waits[2] = {{tcmu_ring_fd(ring), POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      Die(std::string("poll: ") + std::strerror(errno));
    }
    if (waits[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(signalFd, &info, sizeof info) != sizeof info) {
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (info.ssi_signo == SIGUSR1) {
        faults.Start(now);
        log.Event(now, "faults start");
      } else {
        log.Event(now, "stopped");
        tcmu_ring_close(ring);
        return 0;
      }
    }
    if (waits[0].revents & POLLIN) {
      tcmu_ring_acknowledge(ring);
    }
  }
}
