#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "disc/aspi.h"
#include "disc/disc_toc.h"
#include "lame_enc/be_config.h"
#include "output/progress_line.h"
#include "output/refused_sector.h"
#include "win32/output_file.h"
#include "win32/win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSectorSize = 2352;
// Room for one chunk and the sectors read past it.
constexpr uint32_t kSampleBufferSlack = 4 * kSectorSize;

struct Encoder {
  BeInitStreamFn initStream;
  BeEncodeChunkFn encodeChunk;
  BeDeinitStreamFn deinitStream;
  BeCloseStreamFn closeStream;
  BeVersionFn version;
  BeWriteVBRHeaderFn writeVbrHeader;
};

template <typename Fn>
bool Find(HMODULE library, const char* name, Fn* entry) {
  FARPROC proc = GetProcAddress(library, name);
  // Through the generic function type, which every compiler accepts as a
  // cast between function pointers without complaint.
  *entry = reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(proc));
  return proc != nullptr;
}

// All six, in this order; beVersion is never called but a library without
// it is not the one this program was written for.
bool FindEncoder(HMODULE library, Encoder* encoder) {
  return Find(library, "beInitStream", &encoder->initStream) &&
         Find(library, "beEncodeChunk", &encoder->encodeChunk) &&
         Find(library, "beDeinitStream", &encoder->deinitStream) &&
         Find(library, "beCloseStream", &encoder->closeStream) &&
         Find(library, "beVersion", &encoder->version) &&
         Find(library, "beWriteVBRHeader", &encoder->writeVbrHeader);
}

void FillConfig(BE_CONFIG* config, int32_t mono, int32_t bitrateKbps, int32_t resampleHz,
                int32_t quality) {
  std::memset(config, 0, sizeof *config);
  config->dwConfig = BE_CONFIG_LAME;
  config->dwStructVersion = kBeStructVersion;
  config->dwStructSize = sizeof *config;
  config->dwSampleRate = 44100;
  config->dwReSampleRate = static_cast<uint32_t>(resampleHz);
  // The sector data stays stereo either way; the encoder mixes it down.
  config->nMode = mono != 0 ? kBeModeMono : kBeModeJointStereo;
  config->dwBitrate = static_cast<uint32_t>(bitrateKbps);
  config->nPreset = quality == 0 ? kBePresetLow : quality == 1 ? kBePresetNormal : kBePresetHigh;
  config->dwMpegVersion = kBeMpeg1;
  config->bNoRes = 1;
}

// Everything a track holds open once its stream exists.
struct Track {
  const Encoder* encoder;
  uint32_t stream;
  FILE* file;
  const char* fileName;
  unsigned char* mp3;
  unsigned char* samples;
};

void Release(const Track& track) {
  track.encoder->closeStream(track.stream);
  fclose(track.file);
  std::free(track.samples);
  std::free(track.mp3);
}

bool WriteMp3(const Track& track, uint32_t written) {
  return written == 0 || fwrite(track.mp3, 1, written, track.file) == written;
}

// After a write that failed: the track is given up, its file closed.
int GiveUpOnWrite(const Track& track) {
  int error = errno;
  Release(track);
  PrintError("Output file write error\r\n");
  PrintFileReason(track.fileName, error);
  return -1;
}

// A chunk of samples sample values from the start of the sample buffer,
// encoded and its MP3 bytes written. On failure the track is given up (the
// partial file stays, no tag, no "done!") and the result is -1.
int EncodeChunk(const Track& track, uint32_t samples) {
  uint32_t written = 0;
  uint32_t status = track.encoder->encodeChunk(track.stream, samples,
                                               reinterpret_cast<const int16_t*>(track.samples),
                                               track.mp3, &written);
  if (status != kBeSuccess) {
    Release(track);
    PrintError("beEncodeChunk() failed (%lu)\r\n", static_cast<unsigned long>(status));
    return -1;
  }
  if (!WriteMp3(track, written)) {
    return GiveUpOnWrite(track);
  }
  return 0;
}

}  // namespace

int EncodeAudioTrack(unsigned trackNumber, const char* fileName, int32_t mono, int32_t bitrateKbps,
                     int32_t resampleHz, int32_t quality) {
  BeginProgressLine(TrackKind::Audio, trackNumber, fileName);
  // Loaded again for every track; the system hands back the same library.
  HMODULE library = LoadLibraryA("lame_enc.dll");
  if (library == nullptr) {
    PrintError("Error loading lame_enc.DLL\r\n");
    PrintLoadReason("lame_enc.dll");
    return -1;
  }
  Encoder encoder;
  if (!FindEncoder(library, &encoder)) {
    Print("Unable to get LAME interfaces\r\n");
    return -1;
  }
  FILE* file = OpenOutputFile(fileName);
  if (file == nullptr) {
    int error = errno;
    PrintError("Error creating file %s\r\n", fileName);
    PrintFileReason(fileName, error);
    return -1;
  }

  BE_CONFIG config;
  FillConfig(&config, mono, bitrateKbps, resampleHz, quality);
  uint32_t chunkSamples = 0;
  uint32_t mp3BufferSize = 0;
  uint32_t stream = 0;
  uint32_t status = encoder.initStream(&config, &chunkSamples, &mp3BufferSize, &stream);
  if (status != kBeSuccess) {
    // The stream was never opened, so there is no handle to close.
    fclose(file);
    PrintError("beInitStream() failed (%lu)\r\n", static_cast<unsigned long>(status));
    return -1;
  }
  Track track{&encoder, stream, file, fileName, nullptr, nullptr};
  // A chunk must be at least one sample value, or the loop below would never
  // empty the buffer; and the buffer's size must fit the 32-bit fill count.
  uint64_t chunkBytes = static_cast<uint64_t>(chunkSamples) * 2;
  if (chunkSamples == 0 || chunkBytes + kSampleBufferSlack > UINT32_MAX) {
    Release(track);
    PrintError("beInitStream() gave a chunk size of %lu samples\r\n",
               static_cast<unsigned long>(chunkSamples));
    return -1;
  }
  track.mp3 = static_cast<unsigned char*>(std::malloc(mp3BufferSize));
  if (track.mp3 != nullptr) {
    track.samples = static_cast<unsigned char*>(std::malloc(chunkBytes + kSampleBufferSlack));
  }
  if (track.mp3 == nullptr || track.samples == nullptr) {
    Release(track);
    Print("Out of memory\r\n");
    return -1;
  }

  Extent extent = TrackExtent(TrackEntryIndex(trackNumber));
  ProgressLine line;
  StartProgressClock(&line, extent.start, extent.end);
  uint32_t chunk = static_cast<uint32_t>(chunkBytes);
  uint32_t fill = 0;
  ReadStop stop = ReadStop::TrackEnd;
  int32_t stoppedAt = extent.end;
  RequestOutcome outcome;
  for (int32_t lba = extent.start; lba < extent.end; ++lba) {
    UpdateProgressLine(&line, lba);
    // A refused sector ends the copy; its bytes lie beyond the fill. After a
    // read error the samples before it are still encoded, so that the file
    // holds what could be read.
    if (ReadSector(track.samples + fill, lba, 0, &outcome) != 1) {
      stop = JudgeRefusedSector(outcome, trackNumber, lba);
      stoppedAt = lba;
      break;
    }
    fill += kSectorSize;
    while (fill >= chunk) {
      if (EncodeChunk(track, chunkSamples) != 0) {
        return -1;
      }
      // What follows the chunk moves to the front; the regions overlap.
      std::memmove(track.samples, track.samples + chunk, fill - chunk);
      fill -= chunk;
    }
  }
  if (fill != 0 && EncodeChunk(track, fill / 2) != 0) {
    return -1;
  }
  uint32_t written = 0;
  status = encoder.deinitStream(stream, track.mp3, &written);
  if (status != kBeSuccess) {
    Release(track);
    PrintError("beExitStream failed (%lu)\r\n", static_cast<unsigned long>(status));
    return -1;
  }
  if (!WriteMp3(track, written)) {
    return GiveUpOnWrite(track);
  }

  encoder.closeStream(stream);
  std::free(track.samples);
  std::free(track.mp3);
  // MP3 bytes still buffered reach the file only at the close; a track that
  // lost them is not done.
  if (fclose(file) != 0) {
    int error = errno;
    PrintError("Output file write error\r\n");
    PrintFileReason(fileName, error);
    return -1;
  }
  if (stop != ReadStop::TrackEnd) {
    ReportReadError(trackNumber, stoppedAt, outcome);
    return -1;
  }
  encoder.writeVbrHeader(fileName);
  FinishProgressLine();
  return 0;
}
