// A disc for the track dumpers without a drive: DiscToc filled directly and
// ReadSector answered from memory, with a chosen first sector it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeTrack {
  int32_t lba;
  bool data;
};

// Tracks firstTrack, firstTrack + 1, ... at the given LBAs; every read is
// answered until LBA refuseFrom.
void SetFakeDisc(unsigned firstTrack, const std::vector<FakeTrack>& tracks,
                 int32_t refuseFrom = INT32_MAX);

// Whose LBAs ReadSector was asked for, in order, and in which form.
struct FakeRead {
  int32_t lba;
  int32_t dataForm;
};
const std::vector<FakeRead>& FakeReads();

// The bytes the fake drive answers for a sector: 2048 of user data or 2352
// of audio (a stereo signal whose left and right differ).
std::string FakeSector(int32_t lba, bool dataForm);

// FakeSector of every LBA in [start, end), one after the other.
std::string FakeSectors(int32_t start, int32_t end, bool dataForm);
