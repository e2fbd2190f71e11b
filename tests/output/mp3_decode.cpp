/*
 * Decodes a whole MP3 file with mpg123 into interleaved 16-bit samples, and gathers the bitrates
 * and MPEG versions met on the way, so that tests can compare a stream's sound and settings.
 */
#include "mp3_decode.h"

#include <mpg123.h>

DecodedMp3 DecodeMp3(const std::string& path) {
  DecodedMp3 decoded;
  int error = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &error);
  if (mh == nullptr) {
    return decoded;
  }
  mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
  // Without gapless trimming the encoder's delay and padding stay in the samples, where tests can
  // measure them.
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
    mpg123_delete(mh);
    return decoded;
  }
  // One output format, whatever the stream: signed 16-bit at its own rate.
  mpg123_format_none(mh);
  for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L}) {
    mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int status = mpg123_decode_frame(mh, &frame, &audio, &bytes);
    // This status announces the format, not samples; the next call goes on with the frame.
    if (status == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(mh, &decoded.rate, &decoded.channels, &encoding);
      continue;
    }
    if (status == MPG123_DONE) {
      // Only a stream read to its end with a format found is ok; an error leaves ok unset but
      // keeps the samples so far.
      decoded.ok = decoded.channels != 0;
      break;
    }
    if (status != MPG123_OK) {
      break;
    }
    mpg123_frameinfo info;
    if (mpg123_info(mh, &info) == MPG123_OK) {
      decoded.bitrates.insert(info.bitrate);
      decoded.mpegVersions.insert(info.version);
    }
    ++decoded.frames;
    const int16_t* values = reinterpret_cast<const int16_t*>(audio);
    decoded.samples.insert(decoded.samples.end(), values, values + bytes / 2);
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  return decoded;
}

std::vector<double> DecodedChannel(const DecodedMp3& mp3, int channel) {
  std::vector<double> out;
  // In stereo, channel 1 takes samples 1, 3, 5 and so on.
  for (size_t i = static_cast<size_t>(channel); i < mp3.samples.size(); i += static_cast<size_t>(mp3.channels)) {
    out.push_back(mp3.samples[i]);
  }
  return out;
}
