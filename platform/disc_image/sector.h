// Raw CD sectors as ECMA-130 lays them out: what a drive returns when it is
// asked for every field of a sector, built from the user data alone when an
// image holds only that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace disc_image {

constexpr size_t kRawSectorSize = 2352;
constexpr size_t kUserDataSize = 2048;
constexpr size_t kMode2UserDataSize = 2336;

// Byte offsets inside a raw Mode 1 sector.
constexpr size_t kSyncSize = 12;
constexpr size_t kHeaderOffset = 12;
constexpr size_t kUserDataOffset = 16;
constexpr size_t kEdcOffset = 2064;
constexpr size_t kEccPOffset = 2076;
constexpr size_t kEccQOffset = 2248;

// Discs count minutes, seconds and frames from the start of the lead-in
// area, 150 frames (two seconds) before LBA 0.
constexpr int32_t kMsfOffset = 150;

// minute, second, frame of lba + 150, in binary.
void LbaToMsf(int32_t lba, uint8_t* minute, uint8_t* second, uint8_t* frame);

// The CRC that ends the data of a Mode 1 sector, over length bytes.
uint32_t ComputeEdc(const uint8_t* data, size_t length);

// Fills sector (2352 bytes) with the raw Mode 1 sector at lba whose user
// data are the 2048 bytes at userData (all zero when userData is null):
// sync, BCD header, data, EDC, eight zero bytes, ECC P and Q.
void BuildMode1Sector(int32_t lba, const uint8_t* userData, uint8_t* sector);

// Fills sector with a Mode 2 sector at lba whose 2336 bytes are all zero.
void BuildZeroMode2Sector(int32_t lba, uint8_t* sector);

}  // namespace disc_image
