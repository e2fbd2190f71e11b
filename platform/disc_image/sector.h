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

// Byte offsets and sizes inside a raw XA Mode 2 sector: the sub-header
// (file, channel, submode, coding) twice, then the user data of its form.
constexpr size_t kSubheaderOffset = 16;
constexpr size_t kSubheaderSize = 8;
constexpr size_t kXaUserDataOffset = 24;
constexpr size_t kForm2UserDataSize = 2324;
constexpr size_t kForm1EdcOffset = 2072;
constexpr size_t kForm2EdcOffset = 2348;
constexpr uint8_t kSubmodeForm2 = 0x20;  // submode bit 5
constexpr uint8_t kSubmodeData = 0x08;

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

// Fills sector with the raw XA Mode 2 sector at lba: Form 1 carries the
// 2048 bytes at userData, its EDC over bytes 16-2071 and ECC P and Q (made
// with the header taken as zeros, as ECMA-130 has it for Mode 2); Form 2
// carries 2324 bytes and its EDC over 16-2347. The sub-header is file 0,
// channel 0, submode data (and bit 5 for Form 2), coding 0. userData null:
// zeros.
void BuildMode2Sector(int32_t lba, bool form2, const uint8_t* userData, uint8_t* sector);

// The mode byte of a raw data sector: the sync pattern (00, ten FF, 00)
// and a header whose last byte is 1 or 2. 0 for anything else: audio may
// hold any bytes, but not these.
uint8_t RawDataMode(const uint8_t* sector);

// What kind of Mode 2 sector raw is: XA (its two copies of the sub-header
// agree) of Form 1 or Form 2 by submode bit 5, or formless (2336 bytes of
// user data from byte 16).
enum class Mode2Form : uint8_t { Formless, Form1, Form2 };
Mode2Form Mode2FormOf(const uint8_t* sector);

// The fields of a raw sector that READ CD byte 9 chooses (sync, header,
// sub-header, user data, EDC and ECC: kFieldSync ... of scsi/mmc.h, the
// C2 bits left aside), in the order a drive hands them over, into out
// (room for 2352 bytes). mode is the sector's: 0 for audio, whole if any
// field is chosen; 1, without a sub-header (only the fields chosen need be
// in raw); 2, the fields of its form. Returns how many bytes were written.
size_t SelectSectorFields(const uint8_t* raw, uint8_t mode, uint8_t fields, uint8_t* out);

}  // namespace disc_image
