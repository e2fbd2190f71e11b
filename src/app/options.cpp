#include "options.h"

#include "common/console.h"
#include "usage.h"
#include "services/file_names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

enum class Option {
  Cue,
  Audio,
  Alt,
  Version,
  Data,
  Mono,
  Quality,
  Bitrate,
  Resample,
  Raw,
  Speed,
  Ogg,
  Flac,
  Verify,
  Offset,
  None
};

// Searched in this order: the first name found anywhere in the argument
// decides, not the one that stands first in it.
struct OptionName {
  const char* name;
  Option option;
};
const OptionName kOptionNames[] = {
    {"-CUE", Option::Cue},
    {"-AUDIO", Option::Audio},
    {"-ALT", Option::Alt},
    {"-VERSION", Option::Version},
    {"-DATA", Option::Data},
    {"-MONO", Option::Mono},
    {"-Q", Option::Quality},
    {"-BR", Option::Bitrate},
    {"-RS", Option::Resample},
    {"-RAW", Option::Raw},
    {"-SPEED", Option::Speed},
    // After the others, so that every argument those took means what it did.
    {"-OGG", Option::Ogg},
    {"-FLAC", Option::Flac},
    {"-VERIFY", Option::Verify},
    {"-OFFSET", Option::Offset},
};

Option FindOption(const char* argument) {
  std::string upper(argument);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  for (const OptionName& entry : kOptionNames) {
    if (upper.find(entry.name) != std::string::npos) {
      return entry.option;
    }
  }
  return Option::None;
}

// Leading white space, one sign, then digits up to the first non-digit;
// no digits gives 0. Values far out of range saturate rather than wrap, so
// they fail the range test instead of turning into a valid number.
int32_t ReadValue(const char* text) {
  const char* p = text;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < 10000000000LL) {
      value = value * 10 + (*p - '0');
    }
    ++p;
  }
  if (negative) {
    value = -value;
  }
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

// ".", "..", "...": the current or parent folder, or with ".cue" and the
// track numbers after them hidden files with no name of their own.
bool OnlyDots(const char* text) { return *text != '\0' && text[std::strspn(text, ".")] == '\0'; }

bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      return true;
    }
  }
  return false;
}

// Everything up to the last "/" or "\" goes; false when the rest is refused.
// The prefix is written between double quotes on the cue sheet's lines and
// names every file, so what would break a line or name no file is refused.
bool TakePrefix(const char* argument, RunOptions* options) {
  const char* tail = argument;
  for (const char* p = argument; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      tail = p + 1;
    }
  }
  const char* refusal = nullptr;
  if (std::strchr(tail, ' ') != nullptr) {
    refusal = "You cannot use spaces in the prefix!\r\n";
  } else if (std::strchr(tail, '"') != nullptr) {
    refusal = "You cannot use double quotes in the prefix!\r\n";
  } else if (HasControlCharacter(tail)) {
    refusal = "You cannot use control characters in the prefix!\r\n";
  } else if (*tail == '\0') {
    refusal = "The prefix is empty!\r\n";
  } else if (std::strlen(tail) > kMaxPrefixLength) {
    refusal = "The prefix is too long!\r\n";
  } else if (OnlyDots(tail)) {
    refusal = "The prefix cannot be only dots!\r\n";
  } else if (PrefixNamesADevice(tail)) {
    refusal = "The prefix names a device, not a file (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$)!\r\n";
  }
  if (refusal != nullptr) {
    PrintText(refusal);
    return false;
  }
  options->Prefix = tail;
  return true;
}

// The values of -q, -br, -rs, -speed and -offset as they were typed, to name a bad one.
struct ValueTexts {
  const char* quality = nullptr;
  const char* bitrate = nullptr;
  const char* resample = nullptr;
  const char* speed = nullptr;
  const char* offset = nullptr;
  bool mono = false;  // -mono was given
};

constexpr int32_t kFastestTimes = 99;

// "max" in any case, or a number of times single speed read as the other
// values are; false for anything else.
bool TakeSpeed(const char* text, uint16_t* kbps) {
  std::string word(text);
  for (char& c : word) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (word == "max") {
    *kbps = kFastestReadSpeed;
    return true;
  }
  const int32_t times = ReadValue(text);
  if (times < 1 || times > kFastestTimes) {
    return false;
  }
  *kbps = SpeedKbps(times);
  return true;
}

// A raw copy keeps the disc's samples, so the encoder's settings have
// nothing to act on; one line names those that were given.
void NoteIgnoredUnderRaw(const ValueTexts& typed) {
  std::string given;
  for (auto [on, name] : {std::pair<bool, const char*>{typed.bitrate != nullptr, "-br"},
                          {typed.resample != nullptr, "-rs"},
                          {typed.quality != nullptr, "-q"},
                          {typed.mono, "-mono"}}) {
    if (on) {
      given += (given.empty() ? "" : ", ") + std::string(name);
    }
  }
  if (!given.empty()) {
    PrintError("-raw: %s ignored: the tracks are copied as the disc holds them\r\n", given.c_str());
  }
}

// Each value out of range gets its line on standard error. true: all pass.
bool InRange(const RunOptions& options, const ValueTexts& typed) {
  bool pass = true;
  if (options.Quality < 0 || options.Quality > 2) {
    PrintError("-q %s: the quality must be 0, 1 or 2\r\n", typed.quality);
    pass = false;
  }
  if (options.BitrateKbps < 32 || options.BitrateKbps > 320 || options.BitrateKbps % 16 != 0) {
    PrintError("-br %s: the bitrate must be 32 to 320 kbit/s in steps of 16\r\n", typed.bitrate);
    pass = false;
  }
  if (options.ResampleHz < 8000 || options.ResampleHz > 48000) {
    PrintError("-rs %s: the resampling rate must be 8000 to 48000 Hz\r\n", typed.resample);
    pass = false;
  }
  if (typed.speed != nullptr && options.ReadSpeedKbps == 0) {
    PrintError("-speed %s: the read speed must be 1 to 99 (times 176.4 kB/s) or max\r\n", typed.speed);
    pass = false;
  }
  if (options.OffsetSamples < -kLargestReadOffset || options.OffsetSamples > kLargestReadOffset) {
    PrintError("-offset %s: the read offset must be %d to %d samples\r\n", typed.offset, -kLargestReadOffset,
               kLargestReadOffset);
    pass = false;
  }
  return pass;
}

// The encoded formats named on the command line; -raw is options->Raw.
struct FormatOptions {
  bool ogg = false;
  bool flac = false;
};

// 1 when the options name more than one of -ogg, -flac and -raw: the
// reason printed, in that order whatever the command line's.
int SettleFormat(const FormatOptions& given, RunOptions* options) {
  std::string named;
  int count = 0;
  for (auto [on, name] :
       {std::pair<bool, const char*>{given.ogg, "-ogg"}, {given.flac, "-flac"}, {options->Raw, "-raw"}}) {
    if (on) {
      named += (count++ == 0 ? "" : " ") + std::string(name);
    }
  }
  if (count > 1) {
    PrintError("%s: only one audio format can be chosen\r\n", named.c_str());
    return 1;
  }
  options->Format = given.ogg ? AudioFormat::Ogg : given.flac ? AudioFormat::Flac : AudioFormat::Mp3;
  return 0;
}

}  // namespace

uint16_t SpeedKbps(int32_t times) { return static_cast<uint16_t>((times * 1764 + 5) / 10); }

bool ReadCommandLine(int argc, char* argv[], RunOptions* options) {
  if (argc < 2) {
    PrintUsage();
    return false;
  }
  ValueTexts typed;
  FormatOptions formats;
  std::string prefixArguments;  // each one as typed, to name them when there are several
  int prefixCount = 0;
  for (int a = 1; a < argc; ++a) {
    const char* argument = argv[a];
    if (argument[0] != '-') {
      if (!TakePrefix(argument, options)) {
        return false;
      }
      prefixArguments += (prefixCount++ == 0 ? "" : " ") + std::string(argument);
      continue;
    }
    Option option = FindOption(argument);
    int32_t* valueField = nullptr;
    const char** valueText = nullptr;
    switch (option) {
      case Option::Cue:
        options->DumpCue = true;
        break;
      case Option::Audio:
        options->DumpAudio = true;
        break;
      case Option::Alt:
        options->UseAlternateMethod = true;
        break;
      case Option::Version:
        Print("MORVANE by Zalvo version %s\r\n", kProgramVersion);
        return false;
      case Option::Data:
        options->DumpData = true;
        break;
      case Option::Mono:
        options->Mono = true;
        typed.mono = true;
        break;
      case Option::Raw:
        options->Raw = true;
        break;
      case Option::Quality:
        valueField = &options->Quality;
        valueText = &typed.quality;
        break;
      case Option::Bitrate:
        valueField = &options->BitrateKbps;
        valueText = &typed.bitrate;
        options->BitrateGiven = true;
        break;
      case Option::Resample:
        valueField = &options->ResampleHz;
        valueText = &typed.resample;
        break;
      case Option::Ogg:
        formats.ogg = true;
        break;
      case Option::Flac:
        formats.flac = true;
        break;
      case Option::Speed:
        valueText = &typed.speed;
        break;
      case Option::Verify:
        options->Verify = true;
        break;
      case Option::Offset:
        valueField = &options->OffsetSamples;
        valueText = &typed.offset;
        break;
      case Option::None:
        PrintError("%s: no such option\r\n", argument);
        PrintUsage();
        return false;
    }
    if (valueText != nullptr) {
      if (a + 1 >= argc) {
        PrintError("%s: the value after it is missing\r\n", argument);
        PrintUsage();
        return false;
      }
      *valueText = argv[++a];  // the value is never an option or a prefix
      if (valueField != nullptr) {
        *valueField = ReadValue(*valueText);
      } else if (!TakeSpeed(*valueText, &options->ReadSpeedKbps)) {
        options->ReadSpeedKbps = 0;  // refused with the other values below
      }
    }
  }

  if (options->Prefix == nullptr) {
    PrintUsage();
    return false;
  }
  if (SettleFormat(formats, options) != 0) {
    return false;
  }
  if (options->UseAlternateMethod) {
    options->DumpCue = true;
    options->DumpData = false;
    options->DumpAudio = false;
    options->Quality = 1;
    options->BitrateKbps = 128;
    options->BitrateGiven = false;
    options->ResampleHz = 44100;
    options->ReadSpeedKbps = 0;  // no sector is read
    typed.speed = nullptr;
  }
  if (!options->DumpCue && !options->DumpData && !options->DumpAudio) {
    options->DumpCue = options->DumpData = options->DumpAudio = true;
  }
  if (!InRange(*options, typed)) {
    PrintUsage();
    return false;
  }
  if (options->Raw) {
    NoteIgnoredUnderRaw(typed);
  }
  if (prefixCount > 1) {
    PrintError("%d prefixes given (%s): the last one, %s, is used\r\n", prefixCount, prefixArguments.c_str(),
               options->Prefix);
  }
  return true;
}

void PrintPlan(const RunOptions& options) {
  char plan[kNameBufferSize];
  plan[0] = '\0';
  std::strcat(plan, options.UseAlternateMethod ? "\r\nAlternate dumping " : "\r\nDumping ");
  if (options.DumpCue) {
    std::strcat(plan, "CUE ");
  }
  if (options.DumpData) {
    std::strcat(plan, "DATA ");
  }
  if (options.DumpAudio) {
    std::strcat(plan, "AUDIO ");
  }
  std::strcat(plan, "using ");
  std::strcat(plan, options.Prefix);  // at most kMaxPrefixLength, checked when it was taken
  std::strcat(plan, " as a prefix\r\n");
  PrintText(plan);

  if (options.Raw && (options.DumpData || options.DumpAudio)) {
    Print("Tracks will be copied as raw 2352-byte sectors\r\n\r\n");
  } else if (options.DumpAudio) {
    static const char* const kQuality[] = {"LOW", "NORMAL", "HIGH"};
    Print("MP3 files will be encoded as %s, %ukbps, %uhz with %s quality\r\n\r\n", options.Mono ? "MONO" : "STEREO",
          static_cast<unsigned>(options.BitrateKbps), static_cast<unsigned>(options.ResampleHz),
          kQuality[options.Quality]);
    const char* channels = options.Mono ? "MONO" : "STEREO";
    const unsigned hz = static_cast<unsigned>(options.ResampleHz);
    if (options.Format == AudioFormat::Ogg && options.BitrateGiven) {
      Print("Ogg Vorbis files will be encoded as %s, %ukbps nominal, %uhz\r\n\r\n", channels,
            static_cast<unsigned>(options.BitrateKbps), hz);
    } else if (options.Format == AudioFormat::Ogg) {
      static const int kVorbisQuality[] = {2, 4, 6};
      Print("Ogg Vorbis files will be encoded as %s, %uhz at quality %d\r\n\r\n", channels, hz,
            kVorbisQuality[options.Quality]);
    } else if (options.Format == AudioFormat::Flac) {
      static const int kFlacLevel[] = {0, 5, 8};
      Print("FLAC files will be encoded as %s, %uhz at compression level %d\r\n\r\n", channels, hz,
            kFlacLevel[options.Quality]);
    }
  }
}
