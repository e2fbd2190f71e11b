// Any command bytes and any buffer size sent to a virtual drive, with a disc
// and without: the drive answers or refuses, never writes past the buffer;
// and the same bytes sent with data to the drive (MODE SELECT), never read
// past the data.
#include "cdrom/virtual_drive.h"
#include "disc_image/disc_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<cdrom::VirtualDrive> withDisc;
std::unique_ptr<cdrom::VirtualDrive> withoutDisc;

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-test-fuzz-drive-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) {
    std::abort();
  }
  WriteFile(folder + "/data.iso", std::string(2048 * 30, '\x21'));
  WriteFile(folder + "/audio.bin", std::string(2352 * 40, '\x42'));
  WriteFile(folder + "/disc.cue",
            "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    FLAGS DCP\n    PREGAP 00:00:05\n"
            "    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n"
            "REM MORVANE_UNREADABLE 35 60-62\nREM MORVANE_CONCEALED 40-45\nREM MORVANE_JITTER 50\n"
            "REM MORVANE_READ_OFFSET -700\n");
  disc_image::LoadError error;
  auto image = disc_image::DiscImage::Open(folder + "/disc.cue", &error);
  if (!image) {
    std::abort();
  }
  // The image holds its files open: their names can go at once.
  for (const char* name : {"/data.iso", "/audio.bin", "/disc.cue"}) {
    unlink((folder + name).c_str());
  }
  rmdir(folder.c_str());
  withDisc.reset(new cdrom::VirtualDrive(std::move(image)));
  withoutDisc.reset(new cdrom::VirtualDrive(nullptr));
  return 0;
}

// Input: one byte of command length (0-16), the command bytes, two bytes of
// buffer size (big-endian, up to 65535), then the data sent to the drive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  size_t cdbLength = data[0] % 17;
  if (size < 1 + cdbLength + 2) {
    return 0;
  }
  const uint8_t* cdb = data + 1;
  size_t bufferSize = (static_cast<size_t>(data[1 + cdbLength]) << 8) | data[2 + cdbLength];
  std::vector<uint8_t> buffer(bufferSize);  // exact size: ASan sees any write past it
  for (cdrom::VirtualDrive* drive : {withDisc.get(), withoutDisc.get()}) {
    cdrom::CommandResult result = drive->Execute(cdb, cdbLength, buffer.data(), buffer.size());
    if (result.transferred > buffer.size()) {
      std::abort();
    }
    if (result.status != cdrom::kStatusGood && result.status != cdrom::kStatusCheckCondition) {
      std::abort();
    }
    // Exact size again, for a parameter list read past its end.
    std::vector<uint8_t> sent(data + 3 + cdbLength, data + size);
    result = drive->ExecuteOut(cdb, cdbLength, sent.data(), sent.size());
    if (result.transferred != 0 ||
        (result.status != cdrom::kStatusGood && result.status != cdrom::kStatusCheckCondition)) {
      std::abort();
    }
    std::vector<uint8_t> toc(bufferSize);
    uint32_t errorCode = 0;
    drive->ReadTocMsf(toc.data(), toc.size(), &errorCode);
  }
  return 0;
}
