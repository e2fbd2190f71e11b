// Raw Mode 1 and XA Mode 2 sectors: the EDC vectors of ECMA-130, and every
// P and Q codeword checked by its syndromes, a computation that shares
// nothing with the encoder's tables; and the fields that READ CD hands over
// of each kind.
#include "disc_image/sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using disc_image::BuildMode1Sector;
using disc_image::kRawSectorSize;

uint8_t GfMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b) {
    if (b & 1) {
      product ^= a;
    }
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    b >>= 1;
  }
  return product;
}

// Bit by bit, the way the polynomial is written down.
uint32_t EdcBitwise(const uint8_t* data, size_t length) {
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
  }
  return crc;
}

// A Reed-Solomon codeword c[0..n-1] (parity last) with generator roots 1
// and alpha has sum c[i] == 0 and sum c[i] * alpha^(n-1-i) == 0.
bool CodewordValid(const std::vector<uint8_t>& word) {
  uint8_t s0 = 0;
  uint8_t s1 = 0;
  for (uint8_t value : word) {
    s0 ^= value;
    s1 = static_cast<uint8_t>(GfMultiply(s1, 2) ^ value);
  }
  return s0 == 0 && s1 == 0;
}

// The 2340 bytes from the header on, as 1170 words of two bytes; the P
// parity words come after the 1032 data words, the Q parity after those.
uint8_t Byte(const uint8_t* sector, unsigned word, unsigned half) { return sector[12 + 2 * word + half]; }

void ExpectEccValid(const uint8_t* sector) {
  for (unsigned half = 0; half < 2; ++half) {
    for (unsigned column = 0; column < 43; ++column) {
      std::vector<uint8_t> word;
      for (unsigned row = 0; row < 26; ++row) {
        word.push_back(Byte(sector, row * 43 + column, half));
      }
      EXPECT_TRUE(CodewordValid(word)) << "P column " << column << " half " << half;
    }
    for (unsigned diagonal = 0; diagonal < 26; ++diagonal) {
      std::vector<uint8_t> word;
      for (unsigned k = 0; k < 43; ++k) {
        word.push_back(Byte(sector, (44 * k + 43 * diagonal) % 1118, half));
      }
      word.push_back(Byte(sector, 1118 + diagonal, half));
      word.push_back(Byte(sector, 1144 + diagonal, half));
      EXPECT_TRUE(CodewordValid(word)) << "Q diagonal " << diagonal << " half " << half;
    }
  }
}

TEST(Mode1Sector, ZeroSectorsHaveTheKnownEdc) {
  struct Case {
    int32_t lba;
    uint8_t header[4];
    uint8_t edc[4];
  } cases[] = {{0, {0x00, 0x02, 0x00, 0x01}, {0xC5, 0x13, 0x68, 0x2B}},
               {16, {0x00, 0x02, 0x16, 0x01}, {0xBC, 0x17, 0x00, 0x5F}}};
  for (const Case& c : cases) {
    uint8_t sector[kRawSectorSize];
    BuildMode1Sector(c.lba, nullptr, sector);
    EXPECT_EQ(std::vector<uint8_t>(sector + 12, sector + 16), std::vector<uint8_t>(c.header, c.header + 4)) << c.lba;
    EXPECT_EQ(std::vector<uint8_t>(sector + 2064, sector + 2068), std::vector<uint8_t>(c.edc, c.edc + 4)) << c.lba;
  }
}

TEST(Mode1Sector, LayoutEdcAndEccHoldForAnyData) {
  uint8_t data[2048];
  uint32_t state = 12345;
  for (int32_t lba : {0, 1, 74, 75, 4499, 16 * 4500 + 30 * 75 + 7, 449849}) {
    for (uint8_t& b : data) {
      b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    }
    uint8_t sector[kRawSectorSize];
    BuildMode1Sector(lba, data, sector);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(0, memcmp(sector, sync, 12));
    const int32_t frames = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); };
    EXPECT_EQ(bcd(frames / 4500), sector[12]);
    EXPECT_EQ(bcd(frames / 75 % 60), sector[13]);
    EXPECT_EQ(bcd(frames % 75), sector[14]);
    EXPECT_EQ(1, sector[15]);
    EXPECT_EQ(0, memcmp(sector + 16, data, 2048));
    const uint32_t edc = EdcBitwise(sector, 2064);
    EXPECT_EQ(edc, disc_image::ComputeEdc(sector, 2064));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<uint8_t>(edc >> (8 * i)), sector[2064 + i]);
    }
    for (int i = 2068; i < 2076; ++i) {
      EXPECT_EQ(0, sector[i]);
    }
    ExpectEccValid(sector);
  }
}

TEST(Mode1Sector, SyndromeCheckNoticesADamagedSector) {
  uint8_t sector[kRawSectorSize];
  BuildMode1Sector(16, nullptr, sector);
  sector[kRawSectorSize - 1] ^= 1;
  std::vector<uint8_t> word;
  for (unsigned k = 0; k < 43; ++k) {
    word.push_back(Byte(sector, (44 * k + 43 * 25) % 1118, 1));
  }
  word.push_back(Byte(sector, 1118 + 25, 1));
  word.push_back(Byte(sector, 1144 + 25, 1));
  EXPECT_FALSE(CodewordValid(word));
}

// Form 1: sub-header twice, data at 24, EDC over 16-2071 at 2072, and
// parity that holds with the header taken as zeros. Form 2: 2324 bytes,
// the EDC at 2348, no parity.
TEST(Mode2Sector, FormsLayOutAsEcma130Says) {
  uint8_t data[2324];
  uint32_t state = 777;
  for (uint8_t& b : data) {
    b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  }
  for (int32_t lba : {0, 16, 11850, 449849}) {
    SCOPED_TRACE(lba);
    uint8_t sector[kRawSectorSize];
    disc_image::BuildMode2Sector(lba, false, data, sector);
    EXPECT_EQ(2, sector[15]);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x08, 0, 0, 0, 0x08, 0}), std::vector<uint8_t>(sector + 16, sector + 24));
    EXPECT_EQ(0, memcmp(sector + 24, data, 2048));
    const uint32_t edc = EdcBitwise(sector + 16, 2056);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<uint8_t>(edc >> (8 * i)), sector[2072 + i]);
    }
    uint8_t zeroHeader[kRawSectorSize];
    memcpy(zeroHeader, sector, sizeof sector);
    memset(zeroHeader + 12, 0, 4);
    ExpectEccValid(zeroHeader);
    EXPECT_EQ(disc_image::Mode2Form::Form1, disc_image::Mode2FormOf(sector));
    EXPECT_EQ(2, disc_image::RawDataMode(sector));

    disc_image::BuildMode2Sector(lba, true, data, sector);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x20, 0, 0, 0, 0x20, 0}), std::vector<uint8_t>(sector + 16, sector + 24));
    EXPECT_EQ(0, memcmp(sector + 24, data, 2324));
    const uint32_t edc2 = EdcBitwise(sector + 16, 2332);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<uint8_t>(edc2 >> (8 * i)), sector[2348 + i]);
    }
    EXPECT_EQ(disc_image::Mode2Form::Form2, disc_image::Mode2FormOf(sector));
  }
}

// What READ CD byte 9 picks out of each kind of sector.
TEST(SectorFields, EachKindGivesItsFields) {
  uint8_t form1[kRawSectorSize], form2[kRawSectorSize], mode1[kRawSectorSize], formless[kRawSectorSize];
  disc_image::BuildMode2Sector(20, false, nullptr, form1);
  disc_image::BuildMode2Sector(21, true, nullptr, form2);
  BuildMode1Sector(22, nullptr, mode1);
  disc_image::BuildZeroMode2Sector(23, formless);
  formless[16] = 1;  // copies that differ: no XA sub-header
  struct Case {
    const uint8_t* sector;
    uint8_t mode;
    uint8_t fields;
    size_t from, length;  // one run of the raw sector, or length 0: none
  } cases[] = {
      {form1, 2, 0x10, 24, 2048}, {form1, 2, 0x40, 16, 8},       {form1, 2, 0x58, 16, 2336},
      {form1, 2, 0xF8, 0, 2352},  {form1, 2, 0x08, 2072, 280},   {form2, 2, 0x10, 24, 2324},
      {form2, 2, 0x18, 24, 2328}, {form2, 2, 0xF8, 0, 2352},     {mode1, 1, 0x50, 16, 2048},
      {mode1, 1, 0xF8, 0, 2352},  {formless, 2, 0x10, 16, 2336}, {formless, 2, 0x70, 12, 2340},
      {mode1, 0, 0x10, 0, 2352},  {mode1, 0, 0x00, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fields) + " of mode " + std::to_string(c.mode));
    uint8_t out[kRawSectorSize];
    const size_t length = disc_image::SelectSectorFields(c.sector, c.mode, c.fields, out);
    ASSERT_EQ(c.length, length);
    EXPECT_EQ(0, memcmp(out, c.sector + c.from, length));
  }
}

}  // namespace
