#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "encoder_api/be_config.h"
#include "output/deemphasis.h"
#include "output/progress_line.h"
#include "output/settle_file.h"
#include "output/track_copy.h"
#include "services/interruption.h"
#include "services/output_file.h"
#include "win32/win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSectorSize = kRawSectorSize;
// Room for one chunk and the sector read past it.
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

// The library of a format, and its names in the messages.
struct EncoderLibrary {
  const char* file;       // as it is loaded
  const char* shownFile;  // in "Error loading %s"
  const char* engine;     // in "Unable to get %s interfaces"
};

EncoderLibrary LibraryFor(AudioFormat format) {
  switch (format) {
    case AudioFormat::Ogg:
      return {"vorbis_enc.dll", "vorbis_enc.DLL", "Vorbis"};
    case AudioFormat::Flac:
      return {"flac_enc.dll", "flac_enc.DLL", "FLAC"};
    default:
      return {"lame_enc.dll", "lame_enc.DLL", "LAME"};
  }
}

// The format's library and all six entry points, in this order; beVersion
// is never called but a library without it is not the one this program was
// written for. false: the messages are printed.
bool LoadEncoder(AudioFormat format, Encoder* encoder) {
  const EncoderLibrary names = LibraryFor(format);
  // Loaded again for every track; the system hands back the same library.
  HMODULE library = LoadLibraryA(names.file);
  if (library == nullptr) {
    EndOpenLine();
    PrintError("Error loading %s\r\n", names.shownFile);
    PrintLoadReason(names.file);
    return false;
  }
  if (!(Find(library, "beInitStream", &encoder->initStream) && Find(library, "beEncodeChunk", &encoder->encodeChunk) &&
        Find(library, "beDeinitStream", &encoder->deinitStream) &&
        Find(library, "beCloseStream", &encoder->closeStream) && Find(library, "beVersion", &encoder->version) &&
        Find(library, "beWriteVBRHeader", &encoder->writeVbrHeader))) {
    EndOpenLine();
    Print("Unable to get %s interfaces\r\n", names.engine);
    return false;
  }
  return true;
}

void FillConfig(BE_CONFIG* config, const Mp3Settings& settings) {
  std::memset(config, 0, sizeof *config);
  config->dwConfig = BE_CONFIG_LAME;
  config->dwStructVersion = kBeStructVersion;
  config->dwStructSize = sizeof *config;
  config->dwSampleRate = 44100;
  config->dwReSampleRate = static_cast<uint32_t>(settings.ResampleHz);
  // The sector data stays stereo either way; the encoder mixes it down.
  config->nMode = settings.Mono != 0 ? kBeModeMono : kBeModeJointStereo;
  // The other formats choose their own rate unless one was asked for.
  config->dwBitrate =
      settings.Format == AudioFormat::Mp3 || settings.BitrateGiven ? static_cast<uint32_t>(settings.BitrateKbps) : 0;
  config->nPreset = settings.Quality == 0 ? kBePresetLow : settings.Quality == 1 ? kBePresetNormal : kBePresetHigh;
  config->dwMpegVersion = kBeMpeg1;
  config->bNoRes = 1;
}

// One track's stream, its file's writes and its buffers, all let go by
// CloseStream.
struct Stream {
  const Encoder* encoder = nullptr;
  OutputFile* out = nullptr;
  FILE* file = nullptr;
  const char* fileName = nullptr;
  bool open = false;  // beInitStream gave a handle that beCloseStream must end
  uint32_t handle = 0;
  uint32_t chunkSamples = 0;
  uint32_t chunkBytes = 0;
  unsigned char* mp3 = nullptr;
  unsigned char* samples = nullptr;
  uint32_t fill = 0;  // bytes of samples not encoded yet
};

// beInitStream and the two buffers. false: the messages are printed.
bool StartStream(const Mp3Settings& settings, Stream* stream) {
  BE_CONFIG config;
  FillConfig(&config, settings);
  uint32_t mp3BufferSize = 0;
  uint32_t status = stream->encoder->initStream(&config, &stream->chunkSamples, &mp3BufferSize, &stream->handle);
  if (status != kBeSuccess) {
    EndOpenLine();
    PrintError("beInitStream() failed (%lu)\r\n", static_cast<unsigned long>(status));
    return false;
  }
  stream->open = true;
  // A chunk must be at least one sample value, or the buffer would never
  // empty; and the buffer's size must fit the 32-bit fill count.
  uint64_t chunkBytes = static_cast<uint64_t>(stream->chunkSamples) * 2;
  if (stream->chunkSamples == 0 || chunkBytes + kSampleBufferSlack > UINT32_MAX) {
    EndOpenLine();
    PrintError("beInitStream() gave a chunk size of %lu samples\r\n", static_cast<unsigned long>(stream->chunkSamples));
    return false;
  }
  stream->chunkBytes = static_cast<uint32_t>(chunkBytes);
  stream->mp3 = static_cast<unsigned char*>(std::malloc(mp3BufferSize));
  stream->samples = static_cast<unsigned char*>(std::malloc(chunkBytes + kSampleBufferSlack));
  if (stream->mp3 == nullptr || stream->samples == nullptr) {
    EndOpenLine();
    Print("Out of memory\r\n");
    return false;
  }
  return true;
}

// What the last call left in the MP3 buffer, to the file.
bool WriteMp3(Stream* stream, uint32_t written) {
  if (written == 0 || fwrite(stream->mp3, 1, written, stream->file) == written) {
    return true;
  }
  ReportWriteError(stream->fileName, errno);
  return false;
}

// The first samples sample values of the buffer encoded and written.
bool EncodeChunk(Stream* stream, uint32_t samples) {
  uint32_t written = 0;
  uint32_t status = stream->encoder->encodeChunk(
      stream->handle, samples, reinterpret_cast<const int16_t*>(stream->samples), stream->mp3, &written);
  if (status != kBeSuccess) {
    EndOpenLine();
    PrintError("beEncodeChunk() failed (%lu)\r\n", static_cast<unsigned long>(status));
    return false;
  }
  return WriteMp3(stream, written);
}

// One sector's samples added; every whole chunk encoded.
bool TakeSector(Stream* stream, const unsigned char* sector) {
  std::memcpy(stream->samples + stream->fill, sector, kSectorSize);
  stream->fill += kSectorSize;
  while (stream->fill >= stream->chunkBytes) {
    if (!EncodeChunk(stream, stream->chunkSamples)) {
      return false;
    }
    // What follows the chunk moves to the front; the regions overlap.
    std::memmove(stream->samples, stream->samples + stream->chunkBytes, stream->fill - stream->chunkBytes);
    stream->fill -= stream->chunkBytes;
  }
  return true;
}

// The samples short of a chunk, then what the encoder still holds.
bool FinishStream(Stream* stream) {
  if (stream->fill != 0 && !EncodeChunk(stream, stream->fill / 2)) {
    return false;
  }
  uint32_t written = 0;
  uint32_t status = stream->encoder->deinitStream(stream->handle, stream->mp3, &written);
  if (status != kBeSuccess) {
    EndOpenLine();
    PrintError("beExitStream failed (%lu)\r\n", static_cast<unsigned long>(status));
    return false;
  }
  return WriteMp3(stream, written);
}

// Ends the stream and frees the buffers; the file is left to be settled.
// false: the encoder refused to end the stream (printed), and the header it
// keeps for the file may be lost with it.
bool CloseStream(Stream* stream) {
  bool closed = true;
  if (stream->open) {
    uint32_t status = stream->encoder->closeStream(stream->handle);
    if (status != kBeSuccess) {
      EndOpenLine();
      PrintError("beCloseStream() failed (%lu)\r\n", static_cast<unsigned long>(status));
      closed = false;
    }
  }
  std::free(stream->samples);
  std::free(stream->mp3);
  return closed;
}

// The encoder's header over the first frame of the whole file at path.
bool WriteVbrHeader(const Encoder& encoder, const char* path) {
  uint32_t status = encoder.writeVbrHeader(path);
  if (status != kBeSuccess) {
    EndOpenLine();
    PrintError("beWriteVBRHeader() failed (%lu)\r\n", static_cast<unsigned long>(status));
    return false;
  }
  return true;
}

}  // namespace

bool EncodeAudioTrack(SectorReader& reader, PlannedTrack* track, const Mp3Settings& settings) {
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  // The encoded file plays as the disc was meant to sound, so the boost a
  // pre-emphasised track was mastered with is taken off first.
  const bool preEmphasised = (track->Control & kControlPreEmphasis) != 0;
  if (preEmphasised) {
    PrintError("Track %u is pre-emphasised: it is de-emphasised before it is encoded\r\n", track->Number);
  }
  Deemphasis deemphasis;
  BeginProgressLine(TrackKind::Audio, track->Number, fileName);
  Encoder encoder;
  if (!LoadEncoder(settings.Format, &encoder)) {
    return false;
  }
  Stream stream;
  stream.encoder = &encoder;
  stream.fileName = fileName;
  stream.out = BeginOutput(fileName);
  if (stream.out == nullptr) {
    ReportCreateError(fileName, errno);
    return false;
  }
  stream.file = OutputStream(stream.out);

  // A sector that cannot be read is encoded as silence, and after a copy
  // cut short (by the drive or an interruption) the samples before it are
  // still encoded, so that the file kept holds what could be read.
  CopyEnd end;
  TrackFileState state;
  state.Finished = StartStream(settings, &stream);
  if (state.Finished) {
    end = CopyTrackSectors(reader, *track, [&](const unsigned char* sector) {
      if (InterruptRequested()) {
        state.Interrupted = true;
        return false;
      }
      if (!preEmphasised) {
        return TakeSector(&stream, sector);
      }
      unsigned char filtered[kSectorSize];
      std::memcpy(filtered, sector, kSectorSize);
      deemphasis.Filter(filtered, kSectorSize / 4);
      return TakeSector(&stream, filtered);
    });
    state.Finished = (!end.SinkFailed || state.Interrupted) && FinishStream(&stream);
  }
  state.Finished = CloseStream(&stream) && state.Finished;
  state.BeforeCommit = [&](const char* path) { return WriteVbrHeader(encoder, path); };
  return SettleTrackFile(track, stream.out, end, state);
}
