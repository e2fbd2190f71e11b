// CRC-32 as zlib, PNG and every copying tool print it (reflected polynomial
// 0xEDB88320, all ones before and after): the "Copy CRC" of a track is this
// over the bytes written for it.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of the bytes so far, crc, carried on over length more bytes at
// data. Start from 0; Crc32(Crc32(0, a), b) is the CRC-32 of a then b.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);
