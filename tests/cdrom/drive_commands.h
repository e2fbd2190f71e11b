// Commands for the drive tests, built byte by byte as the program's own
// requests are, a result's sense in the form "05/64/00", a track read as a
// rip reads it, the bytes of hex text and back, and a virtual drive holding an image.
#pragma once

#include "cdrom/drive.h"
#include "cdrom/virtual_drive.h"
#include "scsi/mmc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The bytes of text such as "00 2A 01 04": pairs of hex digits, spaces
// anywhere between them.
inline std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  unsigned value;
  int used;
  while (std::sscanf(text, " %2x%n", &value, &used) == 1) {
    bytes.push_back(static_cast<uint8_t>(value));
    text += used;
  }
  return bytes;
}

// bytes as "43 02 02 ...", the form Hex reads.
inline std::string HexText(const std::vector<uint8_t>& bytes) {
  std::string text;
  char one[4];
  for (size_t k = 0; k < bytes.size(); ++k) {
    std::snprintf(one, sizeof one, k ? " %02X" : "%02X", bytes[k]);
    text += one;
  }
  return text;
}

// A drive holding the image at path (a cue sheet or a lone image); an image
// that does not load fails the test, and the drive then holds none.
inline std::unique_ptr<cdrom::VirtualDrive> OpenDrive(const std::string& path) {
  disc_image::LoadError error;
  std::unique_ptr<disc_image::DiscImage> image = disc_image::DiscImage::Open(path, &error);
  EXPECT_TRUE(image) << DescribeLoadError(error);
  return std::make_unique<cdrom::VirtualDrive>(std::move(image));
}

inline std::vector<uint8_t> ReadTocCdb(bool msf, uint8_t startTrack, uint16_t allocation, uint8_t format = 0) {
  std::vector<uint8_t> cdb(10, 0);
  cdb[0] = scsi::kOpReadToc;
  cdb[1] = msf ? 0x02 : 0x00;
  cdb[2] = format;
  cdb[6] = startTrack;
  cdb[7] = static_cast<uint8_t>(allocation >> 8);
  cdb[8] = static_cast<uint8_t>(allocation);
  return cdb;
}

inline std::vector<uint8_t> ReadCdCdb(int32_t lba, uint32_t count, uint8_t expectedType, uint8_t fields,
                                      uint8_t subchannel = 0) {
  std::vector<uint8_t> cdb(12, 0);
  cdb[0] = scsi::kOpReadCd;
  cdb[1] = static_cast<uint8_t>(expectedType << 2);
  scsi::PutBe32(&cdb[2], static_cast<uint32_t>(lba));
  cdb[6] = static_cast<uint8_t>(count >> 16);
  cdb[7] = static_cast<uint8_t>(count >> 8);
  cdb[8] = static_cast<uint8_t>(count);
  cdb[9] = fields;
  cdb[10] = subchannel;
  return cdb;
}

inline cdrom::CommandResult Send(cdrom::Drive& drive, const std::vector<uint8_t>& cdb, std::vector<uint8_t>* data) {
  return drive.Execute(cdb.data(), cdb.size(), data->empty() ? nullptr : data->data(), data->size());
}

inline std::string Sense(const cdrom::CommandResult& r) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", cdrom::SenseKey(r), cdrom::SenseAsc(r), cdrom::SenseAscq(r));
  return r.status == cdrom::kStatusGood ? "good" : text;
}

// What a rip does: one sector per READ CD from start up to end, Mode 1 user
// data of a data track and whole CD-DA sectors of an audio one, stopping at
// the first refusal. The bytes read; *stop is "end", or the refusal's sense
// and address ("05/21/00 at 600").
inline std::string ReadLikeARip(cdrom::Drive& drive, int32_t start, int32_t end, bool data, std::string* stop) {
  std::string bytes;
  std::vector<uint8_t> buffer(2352);
  for (int32_t lba = start; lba < end; ++lba) {
    cdrom::CommandResult r = Send(drive, ReadCdCdb(lba, 1, data ? 2 : 1, data ? 0x10 : 0xF8), &buffer);
    if (r.status != cdrom::kStatusGood) {
      *stop = Sense(r) + " at " + std::to_string(lba);
      return bytes;
    }
    EXPECT_EQ(data ? 2048u : 2352u, r.transferred);
    bytes.append(reinterpret_cast<const char*>(buffer.data()), r.transferred);
  }
  *stop = "end";
  return bytes;
}
