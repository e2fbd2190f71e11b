#include "options.h"

#include "common/console.h"
#include "usage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

bool UseAlternateMethod = false;

namespace {

enum class Option { Cue, Audio, Alt, Version, Data, Mono, Quality, Bitrate, Resample, None };

// Searched in this order: the first name found anywhere in the argument
// decides, not the one that stands first in it.
struct OptionName {
  const char* name;
  Option option;
};
const OptionName kOptionNames[] = {
    {"-CUE", Option::Cue},   {"-AUDIO", Option::Audio}, {"-ALT", Option::Alt},
    {"-VERSION", Option::Version}, {"-DATA", Option::Data}, {"-MONO", Option::Mono},
    {"-Q", Option::Quality}, {"-BR", Option::Bitrate},   {"-RS", Option::Resample},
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

// Everything up to the last "/" or "\" goes; 1 when the rest is refused.
int TakePrefix(const char* argument, RunOptions* options) {
  const char* tail = argument;
  for (const char* p = argument; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      tail = p + 1;
    }
  }
  if (std::strchr(tail, ' ') != nullptr) {
    Print("You cannot use spaces in the prefix!\r\n");
    return 1;
  }
  if (std::strlen(tail) > kMaxPrefixLength) {
    Print("The prefix is too long!\r\n");
    return 1;
  }
  options->Prefix = tail;
  return 0;
}

bool InRange(const RunOptions& options) {
  if (options.Quality < 0 || options.Quality > 2) {
    return false;
  }
  if (options.BitrateKbps < 32 || options.BitrateKbps > 320 || options.BitrateKbps % 16 != 0) {
    return false;
  }
  return options.ResampleHz >= 8000 && options.ResampleHz <= 48000;
}

}  // namespace

int ReadCommandLine(int argc, char* argv[], RunOptions* options) {
  if (argc < 2) {
    PrintUsage();
    return 1;
  }
  for (int a = 1; a < argc; ++a) {
    const char* argument = argv[a];
    if (argument[0] != '-') {
      if (TakePrefix(argument, options) != 0) {
        return 1;
      }
      continue;
    }
    Option option = FindOption(argument);
    int32_t* valueField = nullptr;
    switch (option) {
      case Option::Cue: options->DumpCue = true; break;
      case Option::Audio: options->DumpAudio = true; break;
      case Option::Alt: UseAlternateMethod = true; break;
      case Option::Version:
        Print("MORVANE by Zalvo version %s\r\n", "1.0");
        return 1;
      case Option::Data: options->DumpData = true; break;
      case Option::Mono: options->Mono = true; break;
      case Option::Quality: valueField = &options->Quality; break;
      case Option::Bitrate: valueField = &options->BitrateKbps; break;
      case Option::Resample: valueField = &options->ResampleHz; break;
      case Option::None:
        PrintUsage();
        return 1;
    }
    if (valueField != nullptr) {
      if (a + 1 >= argc) {
        PrintUsage();
        return 1;
      }
      *valueField = ReadValue(argv[++a]);  // the value is never an option or a prefix
    }
  }

  if (options->Prefix == nullptr) {
    PrintUsage();
    return 1;
  }
  if (UseAlternateMethod) {
    options->DumpCue = true;
    options->DumpData = false;
    options->DumpAudio = false;
    options->Quality = 1;
    options->BitrateKbps = 128;
    options->ResampleHz = 44100;
  }
  if (!options->DumpCue && !options->DumpData && !options->DumpAudio) {
    options->DumpCue = options->DumpData = options->DumpAudio = true;
  }
  if (!InRange(*options)) {
    PrintUsage();
    return 1;
  }
  return -1;
}

void PrintPlan(const RunOptions& options) {
  char plan[kNameBufferSize];
  plan[0] = '\0';
  std::strcat(plan, UseAlternateMethod ? "\r\nAlternate dumping " : "\r\nDumping ");
  if (options.DumpCue) std::strcat(plan, "CUE ");
  if (options.DumpData) std::strcat(plan, "DATA ");
  if (options.DumpAudio) std::strcat(plan, "AUDIO ");
  std::strcat(plan, "using ");
  std::strcat(plan, options.Prefix);  // at most kMaxPrefixLength, checked when it was taken
  std::strcat(plan, " as a prefix\r\n");
  PrintText(plan);

  if (options.DumpAudio) {
    static const char* const kQuality[] = {"LOW", "NORMAL", "HIGH"};
    Print("MP3 files will be encoded as %s, %ukbps, %uhz with %s quality\r\n\r\n",
          options.Mono ? "MONO" : "STEREO", static_cast<unsigned>(options.BitrateKbps),
          static_cast<unsigned>(options.ResampleHz), kQuality[options.Quality]);
  }
}
