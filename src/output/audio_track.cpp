#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "encoder_api/be_config.h"
#include "output/deemphasis.h"
#include "output/progress_line.h"
#include "output/settle_file.h"
#include "output/track_copy.h"
#include "cdrom/source_kind.h"
#include "services/interruption.h"
#include "services/output_file.h"
#include "win32/win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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
// written for. false: the messages are printed, unless quiet.
bool LoadEncoder(AudioFormat format, Encoder* encoder, bool quiet) {
  const EncoderLibrary names = LibraryFor(format);
  // Loaded again for every track; the system hands back the same library.
  HMODULE library = LoadLibraryA(names.file);
  if (library == nullptr) {
    if (!quiet) {
      EndOpenLine();
      PrintError("Error loading %s\r\n", names.shownFile);
      PrintLoadReason(names.file);
    }
    return false;
  }
  if (!(Find(library, "beInitStream", &encoder->initStream) && Find(library, "beEncodeChunk", &encoder->encodeChunk) &&
        Find(library, "beDeinitStream", &encoder->deinitStream) &&
        Find(library, "beCloseStream", &encoder->closeStream) && Find(library, "beVersion", &encoder->version) &&
        Find(library, "beWriteVBRHeader", &encoder->writeVbrHeader))) {
    if (!quiet) {
      EndOpenLine();
      Print("Unable to get %s interfaces\r\n", names.engine);
    }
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

// Why a stream stopped taking samples, said once the track's line is on
// the console (for a track read ahead, that is later than it happened).
struct StreamFailure {
  enum Kind { kNone, kEncodeChunk, kWrite } kind = kNone;
  uint32_t status = 0;  // of beEncodeChunk
  int error = 0;        // errno of the write
};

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
  StreamFailure failure;
};

// The failure the stream met, if any, after the progress line, ended; said
// once.
void ReportStreamFailure(Stream* stream) {
  if (stream->failure.kind == StreamFailure::kEncodeChunk) {
    EndOpenLine();
    PrintError("beEncodeChunk() failed (%lu)\r\n", static_cast<unsigned long>(stream->failure.status));
  } else if (stream->failure.kind == StreamFailure::kWrite) {
    ReportWriteError(stream->fileName, stream->failure.error);
  }
  stream->failure = StreamFailure{};
}

// beInitStream and the two buffers. false: the messages are printed,
// unless quiet.
bool StartStream(const Mp3Settings& settings, Stream* stream, bool quiet) {
  BE_CONFIG config;
  FillConfig(&config, settings);
  uint32_t mp3BufferSize = 0;
  uint32_t status = stream->encoder->initStream(&config, &stream->chunkSamples, &mp3BufferSize, &stream->handle);
  if (status != kBeSuccess) {
    if (!quiet) {
      EndOpenLine();
      PrintError("beInitStream() failed (%lu)\r\n", static_cast<unsigned long>(status));
    }
    return false;
  }
  stream->open = true;
  // A chunk must be at least one sample value, or the buffer would never
  // empty; and the buffer's size must fit the 32-bit fill count.
  uint64_t chunkBytes = static_cast<uint64_t>(stream->chunkSamples) * 2;
  if (stream->chunkSamples == 0 || chunkBytes + kSampleBufferSlack > UINT32_MAX) {
    if (!quiet) {
      EndOpenLine();
      PrintError("beInitStream() gave a chunk size of %lu samples\r\n",
                 static_cast<unsigned long>(stream->chunkSamples));
    }
    return false;
  }
  stream->chunkBytes = static_cast<uint32_t>(chunkBytes);
  stream->mp3 = static_cast<unsigned char*>(std::malloc(mp3BufferSize));
  stream->samples = static_cast<unsigned char*>(std::malloc(chunkBytes + kSampleBufferSlack));
  if (stream->mp3 == nullptr || stream->samples == nullptr) {
    if (!quiet) {
      EndOpenLine();
      Print("Out of memory\r\n");
    }
    return false;
  }
  return true;
}

// What the last call left in the MP3 buffer, to the file. false: the
// failure is recorded in the stream, to be said with the track's line.
bool WriteMp3(Stream* stream, uint32_t written) {
  if (written == 0 || fwrite(stream->mp3, 1, written, stream->file) == written) {
    return true;
  }
  stream->failure = StreamFailure{StreamFailure::kWrite, 0, errno};
  return false;
}

// The first samples sample values of the buffer encoded and written.
// false: the failure is recorded in the stream.
bool EncodeChunk(Stream* stream, uint32_t samples) {
  uint32_t written = 0;
  uint32_t status = stream->encoder->encodeChunk(
      stream->handle, samples, reinterpret_cast<const int16_t*>(stream->samples), stream->mp3, &written);
  if (status != kBeSuccess) {
    stream->failure = StreamFailure{StreamFailure::kEncodeChunk, status, 0};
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

// What the encoder still holds, to the file. false: the messages are
// printed.
bool FlushStream(Stream* stream) {
  uint32_t written = 0;
  uint32_t status = stream->encoder->deinitStream(stream->handle, stream->mp3, &written);
  if (status != kBeSuccess) {
    EndOpenLine();
    PrintError("beExitStream failed (%lu)\r\n", static_cast<unsigned long>(status));
    return false;
  }
  if (!WriteMp3(stream, written)) {
    ReportStreamFailure(stream);
    return false;
  }
  return true;
}

// Ends the stream and frees the buffers; the file is left to be settled.
// false: the encoder refused to end the stream (printed unless quiet), and
// the header it keeps for the file may be lost with it.
bool CloseStream(Stream* stream, bool quiet) {
  bool closed = true;
  if (stream->open) {
    uint32_t status = stream->encoder->closeStream(stream->handle);
    stream->open = false;
    if (status != kBeSuccess) {
      if (!quiet) {
        EndOpenLine();
        PrintError("beCloseStream() failed (%lu)\r\n", static_cast<unsigned long>(status));
      }
      closed = false;
    }
  }
  std::free(stream->samples);
  std::free(stream->mp3);
  stream->samples = nullptr;
  stream->mp3 = nullptr;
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

// Tracks are read ahead while their sectors together stay within this:
// enough to keep every encoding thread busy through a track's end, however
// short the tracks (99 of 6 s are 454 sectors each), without reading far
// beyond the line the console shows, or holding more streams open.
constexpr int32_t kSectorsAhead = 10000;

}  // namespace

// One track from its line's first text up to the flush of its stream.
struct TrackInProgress {
  PlannedTrack* track = nullptr;
  Encoder encoder;
  Stream stream;
  CopyEnd end;
  bool interrupted = false;
  bool read = false;  // the stream started, and the samples went to the encoder (up to a failure)
  Deemphasis deemphasis;
  std::string shown;  // what its line showed while it was read ahead
};

namespace {

// A track up to its flush: its line begun, the library, the file, the
// stream, every sector read and encoded. false: the track failed before its
// file was begun, with its messages printed; quiet (a track read ahead), a
// failure before its copy prints nothing and leaves nothing of it, and the
// track is to be done in its own turn instead.
bool ReadTrack(SectorReader& reader, TrackInProgress* t, const Mp3Settings& settings, bool quiet) {
  PlannedTrack* track = t->track;
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  HoldProgressText(quiet ? &t->shown : nullptr);
  BeginProgressLine(TrackKind::Audio, track->Number, fileName);
  HoldProgressText(nullptr);
  if (!LoadEncoder(settings.Format, &t->encoder, quiet)) {
    return false;
  }
  t->stream.encoder = &t->encoder;
  t->stream.fileName = fileName;
  t->stream.out = BeginOutput(fileName);
  if (t->stream.out == nullptr) {
    if (!quiet) {
      ReportCreateError(fileName, errno);
    }
    return false;
  }
  t->stream.file = OutputStream(t->stream.out);
  if (!StartStream(settings, &t->stream, quiet)) {
    if (quiet) {
      CloseStream(&t->stream, true);
      AbandonOutput(t->stream.out);
      t->stream.out = nullptr;
      return false;
    }
    // Its message is printed; the file is settled as for any failure.
    return true;
  }
  // The encoded file plays as the disc was meant to sound, so the boost a
  // pre-emphasised track was mastered with is taken off first.
  const bool preEmphasised = (track->Control & kControlPreEmphasis) != 0;
  // A sector that cannot be read is encoded as silence, and after a copy
  // cut short (by the drive or an interruption) the samples before it are
  // still encoded, so that the file kept holds what could be read.
  HoldProgressText(quiet ? &t->shown : nullptr);
  t->end = CopyTrackSectors(reader, *track, [t, preEmphasised](const unsigned char* sector) {
    if (InterruptRequested()) {
      t->interrupted = true;
      return false;
    }
    if (!preEmphasised) {
      return TakeSector(&t->stream, sector);
    }
    unsigned char filtered[kSectorSize];
    std::memcpy(filtered, sector, kSectorSize);
    t->deemphasis.Filter(filtered, kSectorSize / 4);
    return TakeSector(&t->stream, filtered);
  });
  HoldProgressText(nullptr);
  // The samples short of a chunk go now, so that the encoder knows the
  // stream's end before it is asked for the rest.
  t->read =
      (!t->end.SinkFailed || t->interrupted) && (t->stream.fill == 0 || EncodeChunk(&t->stream, t->stream.fill / 2));
  return true;
}

// The rest of a track: the flush, the stream ended, the file settled and
// the line ended.
bool SettleTrack(TrackInProgress* t) {
  ReportStreamFailure(&t->stream);
  TrackFileState state;
  state.Interrupted = t->interrupted;
  state.Finished = t->read && FlushStream(&t->stream);
  state.Finished = CloseStream(&t->stream, false) && state.Finished;
  const Encoder& encoder = t->encoder;
  state.BeforeCommit = [&encoder](const char* path) { return WriteVbrHeader(encoder, path); };
  return SettleTrackFile(t->track, t->stream.out, t->end, state);
}

// A track read ahead that the run never reached: nothing of it stays.
void LetGo(TrackInProgress* t) {
  CloseStream(&t->stream, true);
  if (t->stream.out != nullptr) {
    AbandonOutput(t->stream.out);
  }
  t->track->Copy = TrackCopy{};
}

}  // namespace

AudioLookAhead::AudioLookAhead(std::vector<PlannedTrack*> order)
    : order_(std::move(order)), fromImages_(cdrom::ProcessDrivesAreImagesInMemory()) {}

AudioLookAhead::~AudioLookAhead() {
  for (std::unique_ptr<TrackInProgress>& t : ready_) {
    LetGo(t.get());
  }
}

bool EncodeAudioTrack(SectorReader& reader, PlannedTrack* track, const Mp3Settings& settings, AudioLookAhead* ahead) {
  if ((track->Control & kControlPreEmphasis) != 0) {
    PrintError("Track %u is pre-emphasised: it is de-emphasised before it is encoded\r\n", track->Number);
  }
  std::unique_ptr<TrackInProgress> t;
  if (ahead != nullptr && !ahead->ready_.empty() && ahead->ready_.front()->track == track) {
    t = std::move(ahead->ready_.front());
    ahead->ready_.pop_front();
    PrintText(t->shown.c_str());
  } else {
    t = std::make_unique<TrackInProgress>();
    t->track = track;
    if (!ReadTrack(reader, t.get(), settings, false)) {
      return false;
    }
  }
  if (ahead != nullptr) {
    ahead->ReadAheadOf(reader, track, settings);
  }
  return SettleTrack(t.get());
}

// From disc images, while this track's last segments are still being
// encoded, the audio tracks right after it are read and handed to the
// encoder, so that its threads have the next work at hand; from a drive
// nothing is read ahead, since one encoder keeps up with it and a track's
// line would wait for the whole of the next. The same for every format:
// FLAC's segments share the pool's threads as MP3's do, and each Vorbis
// stream has a thread of its own, so a Vorbis track read ahead is encoded
// beside the one finishing.
void AudioLookAhead::ReadAheadOf(SectorReader& reader, const PlannedTrack* current, const Mp3Settings& settings) {
  if (!fromImages_) {
    return;
  }
  size_t next = 0;
  while (next < order_.size() && order_[next] != current) {
    ++next;
  }
  // The tracks read ahead are the ones right after it.
  next += 1 + ready_.size();
  int64_t sectors = 0;
  for (const std::unique_ptr<TrackInProgress>& t : ready_) {
    sectors += t->end.SectorsCopied;
  }
  for (; next < order_.size(); ++next) {
    PlannedTrack* track = order_[next];
    // A track too long to fit is read in its turn: it keeps the threads
    // busy by itself, and the line before it would wait for all of it. A
    // track copied whole (-raw) is no encoder's work.
    const int64_t length = static_cast<int64_t>(track->Sectors.end) - track->Sectors.start;
    if (track->Kind != TrackKind::Audio || track->Raw || sectors + length > kSectorsAhead || InterruptRequested()) {
      return;
    }
    auto t = std::make_unique<TrackInProgress>();
    t->track = track;
    if (!ReadTrack(reader, t.get(), settings, true)) {
      return;
    }
    sectors += t->end.SectorsCopied;
    const bool stop = t->interrupted || !t->read;
    ready_.push_back(std::move(t));
    if (stop) {
      return;
    }
  }
}
