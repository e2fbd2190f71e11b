// A disc for the track dumpers without a drive: DiscToc filled the way a
// drive answers READ TOC, and ReadSector answered from memory the way a
// drive answers READ CD, refusals and their sense data included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeTrack {
  int32_t lba;
  bool data;
};

// Tracks firstTrack, firstTrack + 1, ... starting at the given LBAs, their
// entries packed from entry 0 as a drive lists them, then the lead-out's
// entry (track 0xAA) at leadOut. Each sector has the kind of the track that
// holds it: a read in the other form is refused with ILLEGAL REQUEST 64/00,
// one outside the disc with 21/00.
void SetFakeDisc(unsigned firstTrack, const std::vector<FakeTrack>& tracks, int32_t leadOut);

// From now on every read of an LBA from first to last (inclusive) is
// refused with this sense: a medium error, unless told otherwise.
void RefuseSectors(int32_t first, int32_t last, uint8_t key = 0x03, uint8_t asc = 0x11, uint8_t ascq = 0x00);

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
