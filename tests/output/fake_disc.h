// A disc for the track dumpers without a drive: a table of contents filled
// the way a drive answers READ TOC, and sectors answered from memory the
// way a drive answers READ CD, refusals and their sense data included.
#pragma once

#include "disc/disc_toc.h"
#include "disc/sector_reader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeTrack {
  int32_t lba;
  bool data;
};

// One read the fake was asked for, in order.
struct FakeRead {
  int32_t lba;
  SectorForm form;
};

class FakeDisc : public SectorReader {
 public:
  // Tracks firstTrack, firstTrack + 1, ... starting at the given LBAs, their
  // entries packed from entry 0 as a drive lists them, then the lead-out's
  // entry (track 0xAA) at leadOut. Each sector has the kind of the track that
  // holds it: a read in the other form is refused with ILLEGAL REQUEST 64/00,
  // one outside the disc with 21/00. Forgets the refusals and reads before.
  void Set(unsigned firstTrack, const std::vector<FakeTrack>& tracks, int32_t leadOut);

  // From now on every read of an LBA from first to last (inclusive) is
  // refused with this sense: a medium error, unless told otherwise. The
  // first refusal listed for an LBA is the one given.
  void Refuse(int32_t first, int32_t last, uint8_t key = 0x03, uint8_t asc = 0x11, uint8_t ascq = 0x00);

  // From now on the data sector at lba holds userData (2048 bytes) in
  // place of FakeSector's, until the next Set: a file system's descriptor.
  void Put(int32_t lba, const std::string& userData);

  // The 2048 bytes that a read of the data sector at lba hands over.
  std::string UserData(int32_t lba) const;

  // Called before every read, with the number of reads so far (this one
  // included): a test takes the disc out, interrupts the run ... there.
  std::function<void(size_t reads)> BeforeRead;

  const DiscTocImage& Toc() const { return toc_; }
  const std::vector<FakeRead>& Reads() const { return reads_; }

  bool ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) override;

 private:
  struct Refusal {
    int32_t first, last;
    uint8_t key, asc, ascq;
  };
  DiscTocImage toc_ = {};
  std::vector<FakeTrack> tracks_;
  int32_t end_ = 0;
  std::vector<Refusal> refusals_;
  std::vector<FakeRead> reads_;
  std::map<int32_t, std::string> put_;
};

// The bytes the fake drive answers for a sector: 2048 of user data or 2352
// of audio (a stereo signal whose left and right differ).
std::string FakeSector(int32_t lba, bool dataForm);

// 2048 bytes of user data that hold an ISO 9660 primary volume descriptor
// giving volumeSpaceSize (both-endian at byte 80; the big-endian half
// bigEndianSize when that is not 0, as damage would leave it).
std::string VolumeDescriptor(uint32_t volumeSpaceSize, uint32_t bigEndianSize = 0);

// FakeSector of every LBA in [start, end), one after the other.
std::string FakeSectors(int32_t start, int32_t end, bool dataForm);
