// What proves that a disc put back in the drive is the one that was being
// read. Two pressings of one game carry the same table of contents, so an
// equal table proves nothing by itself; the data sectors already read do:
// the first data track's volume descriptor (its sector 16) and the last
// data sector read. Audio is never kept for this: a drive may hand the
// same audio back a few samples shifted after a seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drive_layer {

class DiscProof {
 public:
  // A data sector kept, with the command that reads it alone again.
  struct Sector {
    uint32_t lba = 0;
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> bytes;
  };

  // The table of contents as a READ TOC (cdb; null for the system's call,
  // whose answer is in minutes, seconds and frames) answered it: where the
  // data tracks start. Forgets the sectors kept of the disc before. A
  // table of another format than 0 changes nothing.
  void LearnTable(const uint8_t* cdb, size_t cdbLength, const uint8_t* table, size_t length);

  // After a READ CD of a data type (Mode 1, Mode 2, either form) or a
  // READ (10)/(12) of 2048-byte blocks that delivered transferred bytes
  // into data: keeps the first data track's sector 16 when the read held
  // it, and the read's last sector. Anything else (audio, reads with C2
  // pointers or sub-channel data) is not kept.
  void Keep(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t transferred);

  // What was kept, sector 16 first; none when no data sector has been read
  // (a disc of audio alone is proven by its table only).
  std::vector<Sector> Kept() const;

 private:
  bool descriptorKnown_ = false;
  uint32_t descriptorLba_ = 0;  // the first data track's start + 16
  Sector descriptor_;           // lba and bytes when kept; bytes empty: not yet
  Sector last_;                 // bytes empty: none yet
};

}  // namespace drive_layer
