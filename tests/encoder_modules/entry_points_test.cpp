// The Vorbis and FLAC modules entry point by entry point, where the
// program's own loop never leads: records and calls they refuse, and a
// stream closed before its end, whose encoder must stop and let go.
#include "encoder_api/be_config.h"
#include "support/run_program.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One loaded module and its six entry points. A member stays null when the library did not load or
// does not export that name, so each test asserts the ones it will call before calling them. The
// handle is never closed here, which keeps the pointers valid until the process ends.
struct Module {
  void* handle = nullptr;
  BeInitStreamFn init = nullptr;
  BeEncodeChunkFn encode = nullptr;
  BeDeinitStreamFn deinit = nullptr;
  BeCloseStreamFn close = nullptr;
  BeVersionFn version = nullptr;
  BeWriteVBRHeaderFn header = nullptr;
};

// A load failure is reported with EXPECT, since gtest's ASSERT cannot be used in a function that
// returns a value; the caller's own ASSERT is what stops the test.
Module Open(const std::string& file) {
  Module m;
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps the
  // modules' identically named exports apart.
  m.handle = dlopen(BuildPath(file).c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(nullptr, m.handle) << dlerror();
  if (m.handle != nullptr) {
    m.init = reinterpret_cast<BeInitStreamFn>(dlsym(m.handle, "beInitStream"));
    m.encode = reinterpret_cast<BeEncodeChunkFn>(dlsym(m.handle, "beEncodeChunk"));
    m.deinit = reinterpret_cast<BeDeinitStreamFn>(dlsym(m.handle, "beDeinitStream"));
    m.close = reinterpret_cast<BeCloseStreamFn>(dlsym(m.handle, "beCloseStream"));
    m.version = reinterpret_cast<BeVersionFn>(dlsym(m.handle, "beVersion"));
    m.header = reinterpret_cast<BeWriteVBRHeaderFn>(dlsym(m.handle, "beWriteVBRHeader"));
  }
  return m;
}

// A record that both modules accept. Each refusal case takes a fresh one and spoils a single
// field, so the code returned can only be due to that field.
BE_CONFIG Record() {
  BE_CONFIG config;
  std::memset(&config, 0, sizeof config);
  config.dwConfig = BE_CONFIG_LAME;
  config.dwStructVersion = kBeStructVersion;
  config.dwStructSize = sizeof config;
  config.dwSampleRate = 44100;
  config.dwReSampleRate = 44100;
  config.nMode = kBeModeJointStereo;
  config.dwMpegVersion = kBeMpeg1;
  config.bNoRes = 1;
  return config;
}

TEST(EncoderModules, RefusalsAndAStreamClosedBeforeItsEnd) {
  const struct {
    const char* file;
    const char* engine;  // how beVersion's text begins
  } modules[] = {{"vorbis_enc.so", "Xiph.Org libVorbis"}, {"flac_enc.so", "libFLAC"}};
  for (const auto& m : modules) {
    SCOPED_TRACE(m.file);
    Module module = Open(m.file);
    ASSERT_TRUE(module.init && module.encode && module.deinit && module.close && module.version && module.header);
    BE_VERSION version;
    module.version(&version);
    // Only the beginning is compared, so whatever follows the library's name may change.
    EXPECT_EQ(0, std::strncmp(version.zEngine, m.engine, std::strlen(m.engine))) << version.zEngine;

    uint32_t chunk = 0, size = 0, handle = 0;
    BE_CONFIG config = Record();
    config.dwConfig = 1;
    EXPECT_EQ(kBeBadConfig, module.init(&config, &chunk, &size, &handle));
    config = Record();
    config.dwStructSize = 100;
    EXPECT_EQ(kBeBadConfig, module.init(&config, &chunk, &size, &handle));
    // From here the record's form is right and a value in it is wrong, which is answered with a
    // different code.
    config = Record();
    config.nMode = 7;
    EXPECT_EQ(kBeBadParameter, module.init(&config, &chunk, &size, &handle));
    config = Record();
    config.dwSampleRate = 0;
    EXPECT_EQ(kBeBadParameter, module.init(&config, &chunk, &size, &handle));

    config = Record();
    ASSERT_EQ(kBeSuccess, module.init(&config, &chunk, &size, &handle));
    EXPECT_EQ(8192u, chunk);
    std::vector<uint8_t> out(size);
    // Two samples more than a chunk, so that the oversized call below still points at memory the
    // test owns.
    std::vector<int16_t> pcm(chunk + 2, 1000);
    uint32_t written = 0;
    EXPECT_EQ(kBeBadParameter, module.encode(handle, chunk + 2, pcm.data(), out.data(), &written));
    // An odd count would split a stereo pair; chunk + 2 above is even, so there only the length is
    // wrong.
    EXPECT_EQ(kBeBadParameter, module.encode(handle, 3, pcm.data(), out.data(), &written));
    EXPECT_EQ(kBeBadStream, module.encode(handle + 1000, chunk, pcm.data(), out.data(), &written));
    // Twenty chunks in, then closed with no flush: it must return, and the
    // handle be gone.
    for (int k = 0; k < 20; ++k) {
      for (size_t i = 0; i < chunk; ++i) {
        // The sum is unsigned, so subtracting 10000 may wrap, and the cast brings back the
        // negative value: i = 0, k = 1 gives 1000 - 10000 = -9000. Samples stay within -10000 to
        // 9999.
        pcm[i] = static_cast<int16_t>((i * 37 + k * 1000) % 20000 - 10000);
      }
      ASSERT_EQ(kBeSuccess, module.encode(handle, chunk, pcm.data(), out.data(), &written));
      EXPECT_LE(written, size);
    }
    EXPECT_EQ(kBeSuccess, module.close(handle));
    EXPECT_EQ(kBeBadStream, module.close(handle));
    EXPECT_EQ(kBeBadStream, module.deinit(handle, out.data(), &written));
    // Nothing is pending for a stream that never ended.
    EXPECT_EQ(kBeSuccess, module.header("/nonexistent/file"));
  }
}

// FLAC's STREAMINFO goes only into a FLAC file.
TEST(EncoderModules, FlacHeaderWantsAFlacFile) {
  Module module = Open("flac_enc.so");
  ASSERT_TRUE(module.init && module.deinit && module.close && module.header);
  BE_CONFIG config = Record();
  uint32_t chunk = 0, size = 0, handle = 0;
  ASSERT_EQ(kBeSuccess, module.init(&config, &chunk, &size, &handle));
  std::vector<uint8_t> out(size);
  uint32_t written = 0;
  // With no samples encoded, the output is the bare stream header: 4 bytes of marker, 4 of block
  // header and 34 of STREAMINFO. Ending the stream also leaves a header pending, unlike in the
  // test above.
  ASSERT_EQ(kBeSuccess, module.deinit(handle, out.data(), &written));
  EXPECT_EQ(42u, written);
  EXPECT_EQ(0, std::memcmp(out.data(), "fLaC", 4));
  ASSERT_EQ(kBeSuccess, module.close(handle));
  const std::string file = MakeTempDir("flac-header") + "/not.flac";
  // Longer than the 42 header bytes, so the refusal is owed to the content and not to a short
  // file.
  WriteFileBytes(file, std::string(100, 'x'));
  EXPECT_EQ(kBeFileError, module.header(file.c_str()));
  // The refusal must come before anything is written.
  EXPECT_EQ(std::string(100, 'x'), ReadFileBytes(file));
}

}  // namespace
