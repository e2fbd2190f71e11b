// The request path alone: one ReadSector of the program through the real
// wnaspi32.so module to a virtual drive, against that drive's READ CD
// called directly (the work of the drive itself, which on real hardware is
// the drive's and the bus's). The difference is the cost of the request:
// the block, its event, the module's dispatch and, completed later, the
// hand-over to the module's worker and back.
//
// The module reads WNASPI32_COMPLETION once, at its first request, so one
// process measures one completion mode; its name is in the benchmark's.
// VIRTUAL_CDROMS must name one disc whose first track is a data track.
#include "cdrom/inventory.h"
#include "disc/aspi.h"
#include "disc/disc_toc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int32_t DiscSectors() {
  const cdrom::DriveSlot& slot = cdrom::Drives().front();
  uint8_t toc[804];
  if (!slot.drive->ReadTocMsf(toc, sizeof toc, nullptr)) {
    return 0;
  }
  // The lead-out entry is the last one: minute, second, frame from the
  // start of the lead-in.
  size_t entries = ((toc[0] << 8 | toc[1]) - 2) / 8;
  const uint8_t* leadOut = toc + 4 + 8 * (entries - 1);
  return (leadOut[5] * 60 + leadOut[6]) * 75 + leadOut[7] - 150;
}

void BuildReadCd(uint8_t* cdb, int32_t lba) {
  cdb[0] = 0xBE;
  cdb[1] = 0x08;
  cdb[3] = static_cast<uint8_t>(lba >> 16);
  cdb[4] = static_cast<uint8_t>(lba >> 8);
  cdb[5] = static_cast<uint8_t>(lba);
  cdb[8] = 0x01;
  cdb[9] = 0x10;
}

void DriveReadCd(benchmark::State& state, int32_t sectors) {
  cdrom::Drive& drive = *cdrom::Drives().front().drive;
  uint8_t sector[2352];
  int32_t lba = 0;
  for (auto _ : state) {
    uint8_t cdb[12] = {};
    BuildReadCd(cdb, lba);
    cdrom::CommandResult result = drive.Execute(cdb, sizeof cdb, sector, 2048);
    if (result.status != cdrom::kStatusGood) {
      state.SkipWithError("READ CD failed");
      break;
    }
    benchmark::DoNotOptimize(sector);
    lba = lba + 1 == sectors ? 0 : lba + 1;
  }
}

AspiDrive aspiDrive;

void AspiReadSector(benchmark::State& state, int32_t sectors) {
  unsigned char sector[2048];
  RequestOutcome outcome;
  int32_t lba = 0;
  for (auto _ : state) {
    if (!aspiDrive.ReadSector(lba, SectorForm::UserData, sector, &outcome)) {
      state.SkipWithError("ReadSector failed");
      break;
    }
    benchmark::DoNotOptimize(sector);
    lba = lba + 1 == sectors ? 0 : lba + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* images = std::getenv("VIRTUAL_CDROMS");
  if (images == nullptr || *images == '\0' || cdrom::Drives().size() != 1) {
    std::fprintf(stderr, "morvane-bench-requests: VIRTUAL_CDROMS must name one disc image\n");
    return 2;
  }
  int32_t sectors = DiscSectors();
  // With one drive the choice prints nothing; its failures go to stdout,
  // which then is not the benchmark's table any more, so stop.
  if (sectors <= 0 || !ChooseAspiDevice(&aspiDrive)) {
    std::fprintf(stderr, "morvane-bench-requests: no disc to read\n");
    return 2;
  }
  const char* mode = std::getenv("WNASPI32_COMPLETION");
  std::string completion = mode != nullptr ? mode : "deferred";
  benchmark::RegisterBenchmark("DriveReadCd", DriveReadCd, sectors);
  benchmark::RegisterBenchmark(("ReadSector/" + completion).c_str(), AspiReadSector, sectors);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
