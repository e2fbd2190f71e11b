/*
 * Builds raw 2352-byte CD sectors around plain user data, and takes raw sectors apart again. The
 * builders work in a fixed order: sync and header, user data, then the EDC over bytes already in
 * place, and the ECC last, since it covers the EDC too. Checksums and parities read shared tables
 * that are made once. In the other direction the mode, and for Mode 2 the sub-header, decides
 * which byte ranges are copied out.
 */
#include "disc_image/sector.h"

#include <cstring>

namespace disc_image {
namespace {

struct Tables {
  uint32_t edc[256];
  uint32_t edcAhead[3][256];  // edc of a byte followed by one, two, three zero bytes
  uint8_t gfDouble[256];      // x * 2 in GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1
  uint8_t gfDivideBy3[256];   // y -> x where x * 3 == y
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) {
        // The CRC runs least significant bit first, so the register shifts right and the
        // polynomial is in its reflected form.
        crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
      }
      edc[i] = crc;
      uint8_t doubled = static_cast<uint8_t>((i << 1) ^ ((i & 0x80) ? 0x11D : 0));
      gfDouble[i] = doubled;
      // x * 3 is x * 2 ^ x, so storing i at i ^ doubled inverts the multiplication. For i = 0x80,
      // doubled is 0x1D and entry 0x9D gets 0x80. Multiplying by 3 is one-to-one in the field, so
      // all 256 entries are filled.
      gfDivideBy3[i ^ doubled] = static_cast<uint8_t>(i);
    }
    // Needs a second pass: each step may look up any entry of edc, which must be complete by then.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = edc[i];
      for (int k = 0; k < 3; ++k) {
        crc = (crc >> 8) ^ edc[crc & 0xFF];
        edcAhead[k][i] = crc;
      }
    }
  }
};

const Tables& GetTables() {
  // Built on the first call; the language makes this initialization happen once even when threads
  // race for it.
  static const Tables tables;
  return tables;
}

// One decimal digit per nibble: 59 becomes 0x59. Only values up to 99 fit.
uint8_t ToBcd(unsigned value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

// One set of Reed-Solomon parity vectors over the 2064 bytes from the
// header on, viewed as 1032 two-byte words. P takes 86 columns of 24 words,
// Q 52 diagonals of 43 words (ECMA-130 annex A); each vector yields two
// parity bytes, stored majorCount bytes apart.
void ComputeEccBlock(const uint8_t* source, unsigned majorCount, unsigned minorCount, unsigned majorStep,
                     unsigned minorStep, uint8_t* parity) {
  const Tables& t = GetTables();
  const unsigned size = majorCount * minorCount;
  for (unsigned major = 0; major < majorCount; ++major) {
    // Neighbouring vectors share a word, the even one taking its first byte and the odd one its
    // second. For Q, vector 3 starts at 1 * 86 + 1 = 87.
    unsigned index = (major >> 1) * majorStep + (major & 1);
    uint8_t a = 0;
    uint8_t b = 0;
    for (unsigned minor = 0; minor < minorCount; ++minor) {
      uint8_t value = source[index];
      index += minorStep;
      // Only the Q diagonals wrap, at 52 * 43 = 2236 bytes. The last P column ends exactly at 85 +
      // 23 * 86 = 2063.
      if (index >= size) {
        index -= size;
      }
      a ^= value;
      b ^= value;
      a = t.gfDouble[a];
    }
    // Picks the two parity bytes so that the vector with them appended sums to zero, both plainly
    // and weighted by powers of 2. With a the weighted and b the plain sum, the first byte p must
    // satisfy 3p = 2a ^ b, and the second is p ^ b.
    a = t.gfDivideBy3[t.gfDouble[a] ^ b];
    parity[major] = a;
    parity[major + majorCount] = a ^ b;
  }
}

void PutSyncAndHeader(int32_t lba, uint8_t mode, uint8_t* sector) {
  sector[0] = 0x00;
  std::memset(sector + 1, 0xFF, 10);
  sector[11] = 0x00;
  uint8_t m, s, f;
  LbaToMsf(lba, &m, &s, &f);
  sector[12] = ToBcd(m);
  sector[13] = ToBcd(s);
  sector[14] = ToBcd(f);
  sector[15] = mode;
}

}  // namespace

void LbaToMsf(int32_t lba, uint8_t* minute, uint8_t* second, uint8_t* frame) {
  int64_t frames = static_cast<int64_t>(lba) + kMsfOffset;
  // Addresses below -150 have no position and are clamped to 00:00:00. LBA 16 is 166 frames, so
  // 00:02:16.
  if (frames < 0) {
    frames = 0;
  }
  *minute = static_cast<uint8_t>(frames / 4500);
  *second = static_cast<uint8_t>(frames / 75 % 60);
  *frame = static_cast<uint8_t>(frames % 75);
}

uint32_t ComputeEdc(const uint8_t* data, size_t length) {
  const Tables& t = GetTables();
  uint32_t crc = 0;
  size_t i = 0;
  // Four bytes a step: every data sector of a rip's log goes through this.
  for (; i + 4 <= length; i += 4) {
    // The running CRC is folded into the next four bytes, lowest first. The first of them still
    // has three bytes behind it, so it uses edcAhead[2], and the last uses the plain table. The
    // cast keeps the top byte from being shifted into the sign of an int.
    uint32_t x = crc ^ (data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
    crc = t.edcAhead[2][x & 0xFF] ^ t.edcAhead[1][(x >> 8) & 0xFF] ^ t.edcAhead[0][(x >> 16) & 0xFF] ^ t.edc[x >> 24];
  }
  for (; i < length; ++i) {
    crc = (crc >> 8) ^ t.edc[(crc ^ data[i]) & 0xFF];
  }
  return crc;
}

void BuildMode1Sector(int32_t lba, const uint8_t* userData, uint8_t* sector) {
  PutSyncAndHeader(lba, 1, sector);
  if (userData) {
    std::memcpy(sector + kUserDataOffset, userData, kUserDataSize);
  } else {
    std::memset(sector + kUserDataOffset, 0, kUserDataSize);
  }
  // Covers bytes 0 to 2063, sync and header included, so all of them must be written before this.
  uint32_t edc = ComputeEdc(sector, kEdcOffset);
  for (int i = 0; i < 4; ++i) {
    sector[kEdcOffset + i] = static_cast<uint8_t>(edc >> (8 * i));
  }
  // These bytes lie inside the range the parity covers, so they must be cleared before the ECC is
  // computed.
  std::memset(sector + kEdcOffset + 4, 0, 8);
  ComputeEccBlock(sector + kHeaderOffset, 86, 24, 2, 86, sector + kEccPOffset);
  // Must follow P: the 2236 bytes that Q covers from the header on end with the 172 bytes of P
  // parity.
  ComputeEccBlock(sector + kHeaderOffset, 52, 43, 86, 88, sector + kEccQOffset);
}

void BuildZeroMode2Sector(int32_t lba, uint8_t* sector) {
  PutSyncAndHeader(lba, 2, sector);
  std::memset(sector + kUserDataOffset, 0, kMode2UserDataSize);
}

void BuildMode2Sector(int32_t lba, bool form2, const uint8_t* userData, uint8_t* sector) {
  PutSyncAndHeader(lba, 2, sector);
  const uint8_t subheader[4] = {0, 0, static_cast<uint8_t>(form2 ? kSubmodeForm2 : kSubmodeData), 0};
  std::memcpy(sector + kSubheaderOffset, subheader, 4);
  std::memcpy(sector + kSubheaderOffset + 4, subheader, 4);
  const size_t size = form2 ? kForm2UserDataSize : kUserDataSize;
  if (userData) {
    std::memcpy(sector + kXaUserDataOffset, userData, size);
  } else {
    std::memset(sector + kXaUserDataOffset, 0, size);
  }
  const size_t edcAt = form2 ? kForm2EdcOffset : kForm1EdcOffset;
  // Starts at the sub-header, leaving sync and header out: 2056 bytes for Form 1, 2332 for Form 2.
  const uint32_t edc = ComputeEdc(sector + kSubheaderOffset, edcAt - kSubheaderOffset);
  for (int i = 0; i < 4; ++i) {
    sector[edcAt + i] = static_cast<uint8_t>(edc >> (8 * i));
  }
  if (form2) {
    return;
  }
  // The parity of a Mode 2 sector does not cover its address.
  uint8_t header[4];
  std::memcpy(header, sector + kHeaderOffset, 4);
  std::memset(sector + kHeaderOffset, 0, 4);
  ComputeEccBlock(sector + kHeaderOffset, 86, 24, 2, 86, sector + kEccPOffset);
  ComputeEccBlock(sector + kHeaderOffset, 52, 43, 86, 88, sector + kEccQOffset);
  // Put back only after both passes, because Q reads the header bytes as well as P.
  std::memcpy(sector + kHeaderOffset, header, 4);
}

uint8_t RawDataMode(const uint8_t* sector) {
  if (sector[0] != 0 || sector[kSyncSize - 1] != 0) {
    return 0;
  }
  for (size_t k = 1; k < kSyncSize - 1; ++k) {
    if (sector[k] != 0xFF) {
      return 0;
    }
  }
  const uint8_t mode = sector[kHeaderOffset + 3];
  return mode == 1 || mode == 2 ? mode : 0;
}

// Two zeroed copies agree and have bit 5 clear, so a sector from BuildZeroMode2Sector counts as
// Form 1, not as formless.
Mode2Form Mode2FormOf(const uint8_t* sector) {
  if (std::memcmp(sector + kSubheaderOffset, sector + kSubheaderOffset + 4, 4) != 0) {
    return Mode2Form::Formless;
  }
  return (sector[kSubheaderOffset + 2] & kSubmodeForm2) ? Mode2Form::Form2 : Mode2Form::Form1;
}

size_t SelectSectorFields(const uint8_t* raw, uint8_t mode, uint8_t fields, uint8_t* out) {
  // READ CD byte 9, as scsi/mmc.h names its bits.
  constexpr uint8_t kSync = 0x80, kSubheader = 0x40, kHeader = 0x20, kUser = 0x10, kEdcEcc = 0x08;
  if (mode == 0) {
    if (!(fields & (kSync | kSubheader | kHeader | kUser | kEdcEcc))) {
      return 0;
    }
    std::memcpy(out, raw, kRawSectorSize);
    return kRawSectorSize;
  }
  size_t length = 0;
  // Appends to out, so the order of the calls below is the order of the fields in the result.
  auto take = [&](size_t from, size_t count) {
    std::memcpy(out + length, raw + from, count);
    length += count;
  };
  if (fields & kSync) {
    take(0, kSyncSize);
  }
  if (fields & kHeader) {
    take(kHeaderOffset, 4);
  }
  if (mode == 1) {
    if (fields & kUser) {
      take(kUserDataOffset, kUserDataSize);
    }
    if (fields & kEdcEcc) {
      take(kEdcOffset, kRawSectorSize - kEdcOffset);
    }
    return length;
  }
  const Mode2Form form = Mode2FormOf(raw);
  // Without a sub-header or EDC of its own, such a sector adds nothing for those two bits.
  if (form == Mode2Form::Formless) {
    if (fields & kUser) {
      take(kUserDataOffset, kMode2UserDataSize);
    }
    return length;
  }
  if (fields & kSubheader) {
    take(kSubheaderOffset, kSubheaderSize);
  }
  const bool form2 = form == Mode2Form::Form2;
  if (fields & kUser) {
    take(kXaUserDataOffset, form2 ? kForm2UserDataSize : kUserDataSize);
  }
  if (fields & kEdcEcc) {
    const size_t from = form2 ? kForm2EdcOffset : kForm1EdcOffset;
    // Everything to the sector's end: 280 bytes of EDC and ECC for Form 1, just the 4 EDC bytes
    // for Form 2.
    take(from, kRawSectorSize - from);
  }
  return length;
}

}  // namespace disc_image
