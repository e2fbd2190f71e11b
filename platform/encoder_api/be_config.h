// The interface of the encoder libraries: "lame_enc.dll" (MP3),
// "vorbis_enc.dll" (Ogg Vorbis) and "flac_enc.dll" (FLAC), .so here. Each
// has the same configuration record and the same six entry points; which
// format is written is which library the program loads. The program and
// the modules all build against this one header, so they agree on every
// byte. The record's layout is that of the 32-bit Windows library: 331
// bytes, packed, little-endian integers.
//
// Every module reads the record's LHV1 fields as their names say (input
// rate, output rate, mode, bitrate, preset). Where the formats differ:
// - dwBitrate: lame_enc needs one. For vorbis_enc and flac_enc 0 means
//   that none was asked for: vorbis_enc then encodes at a quality (VBR)
//   from nPreset; a nonzero dwBitrate asks vorbis_enc for that nominal
//   bitrate, and flac_enc, lossless, says once that it cannot honour it.
// - nPreset: lame_enc's quality; vorbis_enc's quality 2, 4, 6 (low,
//   normal, high) when no bitrate is asked; flac_enc's compression level
//   0, 5, 8.
// - bWriteVBRHeader: lame_enc's tag. flac_enc always fills in its
//   STREAMINFO block (total samples, MD5) when beWriteVBRHeader is given
//   the closed file; vorbis_enc has nothing to fill in.
#pragma once

#include <cstddef>
#include <cstdint>

// dwConfig: the record carries the LHV1 settings below.
constexpr uint32_t BE_CONFIG_LAME = 256;
constexpr uint32_t kBeStructVersion = 1;

// nMode
constexpr int32_t kBeModeStereo = 0;
constexpr int32_t kBeModeJointStereo = 1;
constexpr int32_t kBeModeDualChannel = 2;
constexpr int32_t kBeModeMono = 3;

// nPreset
constexpr int32_t kBePresetNormal = 0;
constexpr int32_t kBePresetLow = 1;
constexpr int32_t kBePresetHigh = 2;

// dwMpegVersion
constexpr uint32_t kBeMpeg2 = 0;
constexpr uint32_t kBeMpeg1 = 1;

// Results of the entry points: 0 is success, anything else a failure.
constexpr uint32_t kBeSuccess = 0;
constexpr uint32_t kBeBadConfig = 1;     // not an LHV1 record, or a size it cannot be
constexpr uint32_t kBeBadParameter = 2;  // a setting or an argument the encoder refuses
constexpr uint32_t kBeNoMoreStreams = 3;
constexpr uint32_t kBeBadStream = 4;  // no open stream has this handle
constexpr uint32_t kBeBufferTooSmall = 5;
constexpr uint32_t kBeEncoderFailed = 6;  // the encoding engine itself gave up
constexpr uint32_t kBeFileError = 7;      // beWriteVBRHeader could not update the file

#pragma pack(push, 1)
struct BE_CONFIG {
  uint32_t dwConfig;         // BE_CONFIG_LAME
  uint32_t dwStructVersion;  // kBeStructVersion
  uint32_t dwStructSize;     // sizeof(BE_CONFIG)
  uint32_t dwSampleRate;     // of the samples handed to beEncodeChunk
  uint32_t dwReSampleRate;   // of the MP3; 0: the same as dwSampleRate
  int32_t nMode;             // kBeMode*
  uint32_t dwBitrate;        // kbit/s (the constant rate); 0: none asked for (not lame_enc)
  uint32_t dwMaxBitrate;     // kbit/s, for variable rates
  int32_t nPreset;           // kBePreset*
  uint32_t dwMpegVersion;    // kBeMpeg*
  uint32_t dwPsyModel;
  uint32_t dwEmphasis;
  int32_t bPrivate;
  int32_t bCRC;
  int32_t bCopyright;
  int32_t bOriginal;
  int32_t bWriteVBRHeader;  // room for the tag that beWriteVBRHeader fills in
  int32_t bEnableVBR;
  int32_t nVBRQuality;
  uint32_t dwVbrAbr_bps;
  int32_t nVbrMethod;
  int32_t bNoRes;  // no bit reservoir: every frame stands on its own
  int32_t bStrictIso;
  uint16_t nQuality;
  uint8_t btReserved[237];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG is 331 bytes");
static_assert(offsetof(BE_CONFIG, dwConfig) == 0, "dwConfig at 0");
static_assert(offsetof(BE_CONFIG, dwStructVersion) == 4, "dwStructVersion at 4");
static_assert(offsetof(BE_CONFIG, dwStructSize) == 8, "dwStructSize at 8");
static_assert(offsetof(BE_CONFIG, dwSampleRate) == 12, "dwSampleRate at 12");
static_assert(offsetof(BE_CONFIG, dwReSampleRate) == 16, "dwReSampleRate at 16");
static_assert(offsetof(BE_CONFIG, nMode) == 20, "nMode at 20");
static_assert(offsetof(BE_CONFIG, dwBitrate) == 24, "dwBitrate at 24");
static_assert(offsetof(BE_CONFIG, dwMaxBitrate) == 28, "dwMaxBitrate at 28");
static_assert(offsetof(BE_CONFIG, nPreset) == 32, "nPreset at 32");
static_assert(offsetof(BE_CONFIG, dwMpegVersion) == 36, "dwMpegVersion at 36");
static_assert(offsetof(BE_CONFIG, dwPsyModel) == 40, "dwPsyModel at 40");
static_assert(offsetof(BE_CONFIG, dwEmphasis) == 44, "dwEmphasis at 44");
static_assert(offsetof(BE_CONFIG, bPrivate) == 48, "bPrivate at 48");
static_assert(offsetof(BE_CONFIG, bCRC) == 52, "bCRC at 52");
static_assert(offsetof(BE_CONFIG, bCopyright) == 56, "bCopyright at 56");
static_assert(offsetof(BE_CONFIG, bOriginal) == 60, "bOriginal at 60");
static_assert(offsetof(BE_CONFIG, bWriteVBRHeader) == 64, "bWriteVBRHeader at 64");
static_assert(offsetof(BE_CONFIG, bEnableVBR) == 68, "bEnableVBR at 68");
static_assert(offsetof(BE_CONFIG, nVBRQuality) == 72, "nVBRQuality at 72");
static_assert(offsetof(BE_CONFIG, dwVbrAbr_bps) == 76, "dwVbrAbr_bps at 76");
static_assert(offsetof(BE_CONFIG, nVbrMethod) == 80, "nVbrMethod at 80");
static_assert(offsetof(BE_CONFIG, bNoRes) == 84, "bNoRes at 84");
static_assert(offsetof(BE_CONFIG, bStrictIso) == 88, "bStrictIso at 88");
static_assert(offsetof(BE_CONFIG, nQuality) == 92, "nQuality at 92");
static_assert(offsetof(BE_CONFIG, btReserved) == 94, "btReserved at 94");

// What beVersion fills in.
struct BE_VERSION {
  uint8_t byDllMajorVersion;
  uint8_t byDllMinorVersion;
  uint8_t byEngineMajorVersion;
  uint8_t byEngineMinorVersion;
  char zEngine[60];  // the engine's own version text, NUL-terminated
};

// The entry points, looked up by these names. A stream handle and every
// count are 32-bit. Samples are 16-bit values, two channels interleaved
// (left first), little-endian as a compact disc delivers them.
extern "C" {
// Opens a stream for *config. On success: *chunkSamples sample values make
// one chunk (at least 1), *mp3BufferSize bytes hold what one call may give
// back, *stream is the stream's handle.
typedef uint32_t (*BeInitStreamFn)(BE_CONFIG* config, uint32_t* chunkSamples, uint32_t* mp3BufferSize,
                                   uint32_t* stream);
// Encodes exactly samples values (at most one chunk) from pcm; leaves
// *written bytes, possibly none, at the start of mp3.
typedef uint32_t (*BeEncodeChunkFn)(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* mp3,
                                    uint32_t* written);
// Flushes what the encoder still holds into mp3, *written bytes.
typedef uint32_t (*BeDeinitStreamFn)(uint32_t stream, uint8_t* mp3, uint32_t* written);
// Releases the stream; its handle is no longer valid.
typedef uint32_t (*BeCloseStreamFn)(uint32_t stream);
typedef void (*BeVersionFn)(BE_VERSION* version);
// After the file of the last stream closed is complete and closed: fills in
// its tag when that stream asked for one (bWriteVBRHeader), else nothing.
typedef uint32_t (*BeWriteVBRHeaderFn)(const char* mp3FileName);
}
