// Any bytes as a cue sheet beside a few small data files: opening it either
// gives a disc or one clear reason, and a disc that opens answers its table
// of contents and its sectors without reading outside anything.
#include "cdrom/virtual_drive.h"
#include "disc_image/disc_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string folder;

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

std::string WaveFile(size_t dataBytes) {
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string wave = "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16);
  wave += std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
  return wave + "data" + le32(dataBytes) + std::string(dataBytes, '\x11');
}

}  // namespace

// The sheets name these files, so they stay until the process ends.
static void RemoveFolder() {
  for (const char* name : {"/a.bin", "/b.iso", "/c.wav", "/disc.cue"}) {
    unlink((folder + name).c_str());
  }
  rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-test-fuzz-cue-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    std::abort();
  }
  folder = pattern;
  std::atexit(RemoveFolder);
  WriteFile(folder + "/a.bin", std::string(2352 * 20, '\x5A'));
  WriteFile(folder + "/b.iso", std::string(2048 * 8, '\x33'));
  WriteFile(folder + "/c.wav", WaveFile(2352 * 10));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sheet = folder + "/disc.cue";
  WriteFile(sheet, std::string(reinterpret_cast<const char*>(data), size));
  disc_image::LoadError error;
  std::unique_ptr<disc_image::DiscImage> image = disc_image::DiscImage::Open(sheet, &error);
  if (!image) {
    if (error.reason.empty()) {
      std::abort();  // a refusal always says why
    }
    return 0;
  }
  std::vector<uint8_t> answer;
  cdrom::BuildTocAnswer(*image, false, 0, &answer);
  cdrom::BuildTocAnswer(*image, true, 0, &answer);
  uint8_t raw[2352];
  disc_image::SectorKind kind;
  const int32_t probes[] = {-1, 0, 1, image->LeadOut() - 1, image->LeadOut(), image->LeadOut() + 1};
  for (int32_t lba : probes) {
    image->ReadSector(lba, raw, &kind);
  }
  for (const disc_image::Track& track : image->Tracks()) {
    image->ReadSector(track.start, raw, &kind);
  }
  return 0;
}
