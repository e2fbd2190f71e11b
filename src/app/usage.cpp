/*
 * Prints the usage text from a fixed table, one PrintText call for each entry.
 */
#include "usage.h"

#include "common/console.h"

void PrintUsage() {
  // The defaults quoted here (128, 44100 and 1) repeat the initial values in RunOptions, so both
  // places must change together. "Only" holds for a switch given alone: -cue, -audio and -data add
  // up, and ReadCommandLine turns on all three when none is given.
  static const char* const kLines[] = {
      "MORVANE [ -version ] [ options ] gamename\r\n\r\n",
      "  The following options are supported:\r\n",
      "    -cue   : Only dump the cue sheet\r\n",
      "    -audio : Only dump audio tracks\r\n",
      "    -data  : Only dump data tracks\r\n",
      "    -mono  : Force mono MP3 output (default is stereo)\r\n",
      "    -br #  : Select MP3 bitrate (default 128)\r\n",
      "             (32,48,64,80,96,112,128,160,192,224,256,320)\r\n",
      "    -rs #  : Select MP3 resampling value ( default is 44100 )\r\n",
      "             8000,11025,12000,16000,22050,24000,32000,44100,48000\r\n",
      "    -q #   : Select MP3 encoding quality (0=low,1=normal,2=high) (default is 1)\r\n",
      "    -alt   : If you don't have ASPI, use this to get the cue sheet.\r\n\r\n",
      "Examples :\r\n",
      "morvane kelpa \r\n",
      "    - creates kelpa.cue, kelpa##.iso, and kelpa##.mp3 files\r\n",
      "morvane -cue -audio kelpa \r\n",
      "    - creates kelpa.cue and kelpa##.mp3 files\r\n",
      "morvane -mono -br 32 -rs 22050 kelpa \r\n",
      "    - creates kelpa.cue and kelpa##.mp3 files\r\n",
      "    - MP3 files are mono, 32kpbs, 22.05khz\r\n\r\n",
  };
  // PrintText adds no line end, so each entry carries its own.
  for (const char* line : kLines) {
    PrintText(line);
  }
}
