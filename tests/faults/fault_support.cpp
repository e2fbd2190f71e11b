/*
 * Turns the raw results of a run into values a test can compare, and builds the inputs such runs
 * read. Console bytes are replayed line by line with a cursor, and an MP3 becomes samples that can
 * then be scored against reference PCM. The disc builders write their files into the caller's
 * folder and hand back the cue sheet's path. RunThroughPrompt drives a child over two pipes, so a
 * test can change things while the child waits for input.
 */
#include "fault_support.h"

#include "support/progress_mask.h"

#include <mpg123.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

std::string Screen(const std::string& console) {
  std::string screen;
  std::string line;
  size_t cursor = 0;
  auto endLine = [&] {
    size_t last = line.find_last_not_of(' ');
    screen += line.substr(0, last == std::string::npos ? 0 : last + 1) + "\n";
    line.clear();
    cursor = 0;
  };
  for (char c : console) {
    if (c == '\n') {
      endLine();
    } else if (c == '\r') {
      // Only the cursor moves, so what follows overwrites in place: "abc\rX" leaves "Xbc".
      cursor = 0;
    } else if (c == '\b') {
      if (cursor > 0) {
        --cursor;
      }
    } else {
      if (cursor < line.size()) {
        line[cursor] = c;
      } else {
        line += c;
      }
      ++cursor;
    }
  }
  if (!line.empty()) {
    endLine();
  }
  return MaskProgress(screen, ProgressMask::kClockAndPercent);
}

Decoded DecodeMp3(const std::string& path) {
  Decoded decoded;
#if MPG123_API_VERSION < 46
  mpg123_init();
#endif
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) {
    return decoded;
  }
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(handle, path.c_str()) == MPG123_OK) {
    int encoding = 0;
    mpg123_getformat(handle, &decoded.rate, &decoded.channels, &encoding);
    // Clearing all formats and then allowing one pins the output to signed 16-bit at the stream's
    // own rate and channels; the buffer is read as int16_t on that ground.
    mpg123_format_none(handle);
    mpg123_format(handle, decoded.rate, decoded.channels, MPG123_ENC_SIGNED_16);
    unsigned char buffer[16384];
    size_t done = 0;
    int result;
    do {
      result = mpg123_read(handle, buffer, sizeof buffer, &done);
      const int16_t* values = reinterpret_cast<const int16_t*>(buffer);
      decoded.samples.insert(decoded.samples.end(), values, values + done / 2);
    } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
    // An error part way through leaves the samples gathered so far, with ok false.
    decoded.ok = result == MPG123_DONE;
    mpg123_close(handle);
  }
  mpg123_delete(handle);
  return decoded;
}

double Likeness(const Decoded& decoded, const std::string& reference) {
  const size_t refFrames = reference.size() / 4;
  auto refLeft = [&](size_t i) {
    // The unsigned casts keep the low byte from sign-extending over the high one: bytes 80 00 must
    // give 128, not -128.
    return static_cast<double>(static_cast<int16_t>(static_cast<uint8_t>(reference[4 * i]) |
                                                    (static_cast<uint8_t>(reference[4 * i + 1]) << 8)));
  };
  const size_t window = 8192;
  // For TinyDisc's 88200 frames this is 44100, so decoded needs at least 44100 + 8192 + 2400 =
  // 54692 frames to keep the largest lag in range.
  const size_t from = std::min<size_t>(refFrames / 2, 44100);
  if (decoded.channels == 0 || from + window + 2400 > decoded.Frames() || from + window > refFrames) {
    return 0;
  }
  double best = 0;
  for (size_t lag = 0; lag <= 2400; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < from + window; ++i) {
      double x = refLeft(i);
      double y = decoded.samples[(i + lag) * static_cast<size_t>(decoded.channels)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    // Silence would divide by zero. Volume cancels out, and since best starts at 0, a purely
    // negative match scores 0.
    if (xx > 0 && yy > 0) {
      best = std::max(best, xy / std::sqrt(xx * yy));
    }
  }
  return best;
}

std::string SamplePath(const std::string& name) { return BuildPath("sample/" + name); }

std::string SampleSheet(const std::string& dir, const std::string& extraLines, bool copyBin) {
  const std::string bin = dir + "/sample.bin";
  if (copyBin) {
    WriteFileBytes(bin, ReadFileBytes(SamplePath("sample.bin")));
  } else if (symlink(SamplePath("sample.bin").c_str(), bin.c_str()) != 0) {
    return std::string();
  }
  WriteFileBytes(dir + "/sample.cue", extraLines + ReadFileBytes(SamplePath("sample.cue")));
  return dir + "/sample.cue";
}

const int kTinyDataSectors = 20;

std::string TinyDisc(const std::string& dir) {
  std::string data;
  for (int s = 0; s < kTinyDataSectors; ++s) {
    for (int k = 0; k < 2048; ++k) {
      // Sector s begins with the value 7 * s, which differs for each of the 20, so a misplaced
      // sector shows.
      data += static_cast<char>((s * 7 + k) & 0xff);
    }
  }
  WriteFileBytes(dir + "/data.iso", data);
  std::string audio;
  // 588 stereo frames of four bytes make one 2352-byte audio sector; 150 sectors last two seconds.
  for (int i = 0; i < 150 * 588; ++i) {
    int16_t v = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 44100));
    for (int channel = 0; channel < 2; ++channel) {
      audio += static_cast<char>(v & 0xff);
      audio += static_cast<char>((v >> 8) & 0xff);
    }
  }
  WriteFileBytes(dir + "/audio.bin", audio);
  WriteFileBytes(dir + "/tiny.cue",
                 "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                 "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  return dir + "/tiny.cue";
}

RunResult RunThroughPrompt(const std::vector<std::string>& args, const std::string& drives, const std::string& workDir,
                           const std::function<void()>& atPrompt, const std::string& typed) {
  RunResult result;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    return result;
  }
  const std::string errPath = workDir + "/.stderr";
  const std::string program = BuildPath("morvane");
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Opened before chdir, so a relative workDir means the same place here as in the parent's
    // later read.
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    // If the child kept in[1], its own standard input would never reach end of file.
    close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err);
    if (chdir(workDir.c_str()) != 0) {
      _exit(126);
    }
    setenv("VIRTUAL_CDROMS", drives.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  const std::string prompt = "\r\nPlease choose which CDROM to use.\r\n";
  bool prompted = false;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got < 0) {
      continue;
    }
    result.out.append(buffer, static_cast<size_t>(got));
    // The search covers all output so far, because the prompt may arrive split over two reads.
    if (!prompted && result.out.find(prompt) != std::string::npos) {
      prompted = true;
      atPrompt();
      if (write(in[1], typed.data(), typed.size()) < 0) {
        break;
      }
      close(in[1]);
    }
  }
  if (!prompted) {
    close(in[1]);
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal is reported the shell's way: signal 11 gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadFileBytes(errPath);
  unlink(errPath.c_str());
  return result;
}
