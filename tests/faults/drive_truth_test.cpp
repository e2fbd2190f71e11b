// Worn discs and awkward drives, each ripped by the built program from a
// virtual drive as a user would: the whole console (the progress clock
// masked) against a golden file, the files the folder holds afterwards
// (whole, or kept as NAME.part), their bytes, and the exit status.
//
// A drive that cannot pick out a sector type must give the same rip as one
// that can, byte for byte: those cases are compared with the same disc's rip
// through a drive that filters, made once per test program.
#include "disc_image/test_images.h"
#include "fault_support.h"
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/progress_mask.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

namespace {

enum class Disc {
  kSample,         // the sample disc: data, then three audio tracks; the data track's pause is audio
  kAudioThenData,  // an audio track, then a data track whose pause before it is data
  kDataPause,      // a data track whose pause after it is data too, then an audio track
  kTwoSessions,    // audio tracks 1 and 2 in session 1, data track 3 in session 2
  kTrackAtOnce,    // the sample's file system, two run-out sectors, then audio after its pregap
  kLongNoFs,       // a data track of 1000 sectors without a file system, then audio
  kLongFs,         // a data track of 3000 sectors whose file system says so, then audio
  kCdExtra,        // CD-Extra: two audio tracks, then an XA Form 1 track with a file system
  kCdExtraForm2,   // the same with Form 2 sectors at the data track's sectors 20 and 21
};

constexpr int kSampleDataSectors = 133;
constexpr int kShortAudioSectors = 300;

// One audio file of the rip and what it must sound like.
struct Mp3Check {
  const char* name;
  int sectors;              // of the track's reference audio; 0: no audio at all
  std::vector<int> silent;  // of those, counted from the track's start, that are silence
};

// What the folder's files hold.
struct Contents {
  // Every file but the log, and standard output, as through a drive that
  // filters and reads the disc cleanly (the case's options must not change
  // what is written: -verify and -offset do not).
  bool likeFiltered;
  int isoSectors;           // of the reference image in the data file; -1: not checked; -2: all of it
  std::vector<int> zeroed;  // of those, counted from the track's start, that are zeros
  std::vector<Mp3Check> mp3s;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> sectors;
  for (int s = first; s <= last; ++s) {
    sectors.push_back(s);
  }
  return sectors;
}

Contents AsFiltered() { return {true, -1, {}, {}}; }
Contents Holding(int isoSectors, std::vector<int> zeroed = {}, std::vector<Mp3Check> mp3s = {}) {
  return {false, isoSectors, std::move(zeroed), std::move(mp3s)};
}

struct Case {
  const char* name;
  Disc disc;
  std::string remarks;            // put before the disc's sheet
  std::vector<std::string> args;  // before the prefix; none: cue sheet, data and audio
  int status;
  std::vector<std::string> names;  // the folder after the run
  Contents contents;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kDataOnly = {"-cue", "-data"};
const std::vector<std::string> kSampleNames = {"kelpa.cue",   "kelpa.log",   "kelpa.mount.cue", "kelpa01.iso",
                                               "kelpa02.mp3", "kelpa03.mp3", "kelpa04.mp3"};
const char* const kFiltersNothing = "REM MORVANE_DRIVE UNFILTERED_AUDIO\nREM MORVANE_DRIVE UNTYPED_DATA\n";

const std::vector<std::string> kChangedInData = {"kelpa.cue",        "kelpa.log",        "kelpa.mount.cue.part",
                                                 "kelpa01.iso.part", "kelpa02.mp3.part", "kelpa03.mp3.part",
                                                 "kelpa04.mp3.part"};
const std::vector<std::string> kChangedInAudio = {"kelpa.cue",       "kelpa.log",        "kelpa.mount.cue.part",
                                                  "kelpa01.iso",     "kelpa02.mp3.part", "kelpa03.mp3.part",
                                                  "kelpa04.mp3.part"};
// The drive had read 2145 sectors, in blocks (of audio sectors with
// their C2 error pointers), when its disc was changed.
const std::vector<Mp3Check> kChangedInAudioMp3s = {
    {"kelpa02.mp3.part", 2145 - 283, {}}, {"kelpa03.mp3.part", 0, {}}, {"kelpa04.mp3.part", 0, {}}};
const std::vector<Mp3Check> kChangedInDataMp3s = {
    {"kelpa02.mp3.part", 0, {}}, {"kelpa03.mp3.part", 0, {}}, {"kelpa04.mp3.part", 0, {}}};

const Case kCases[] = {
    // The sample disc is pressed: its data track's pause is audio, which a
    // data read is refused at, and that ends the track with done!.
    {"SampleClean",
     Disc::kSample,
     "",
     {},
     0,
     kSampleNames,
     Holding(kSampleDataSectors, {},
             {{"kelpa02.mp3", 4575, {}}, {"kelpa03.mp3", 3900, {}}, {"kelpa04.mp3", 4500, {}}})},
    {"SampleUnfilteredAudio", Disc::kSample, "REM MORVANE_DRIVE UNFILTERED_AUDIO\n", {}, 0, kSampleNames, AsFiltered()},
    {"SampleUntypedData", Disc::kSample, "REM MORVANE_DRIVE UNTYPED_DATA\n", {}, 0, kSampleNames, AsFiltered()},
    {"SampleFiltersNothing", Disc::kSample, kFiltersNothing, {}, 0, kSampleNames, AsFiltered()},
    // Taken out and put back: the same table, so the reads go on.
    {"SampleSameDiscPutBack",
     Disc::kSample,
     "REM MORVANE_DISC_CHANGE 60 \"sample.cue\"\n",
     {},
     0,
     kSampleNames,
     AsFiltered()},

    {"BadSectorMidData",
     Disc::kSample,
     "REM MORVANE_UNREADABLE 60\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {60})},
    {"BadSectorMidDataUntypedData",
     Disc::kSample,
     "REM MORVANE_UNREADABLE 60\nREM MORVANE_DRIVE UNTYPED_DATA\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {60})},
    // The first sector of the run-out window refused, the next one read: a
    // scratch, not the run-out of a disc written track at once.
    {"ScratchInRunOutWindow",
     Disc::kSample,
     "REM MORVANE_UNREADABLE 131\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {131})},
    {"ScratchInRunOutWindowFiltersNothing",
     Disc::kSample,
     std::string("REM MORVANE_UNREADABLE 131\n") + kFiltersNothing,
     {},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso.part", "kelpa02.mp3", "kelpa03.mp3", "kelpa04.mp3"},
     Holding(kSampleDataSectors, {131}, {{"kelpa02.mp3", 4575, {}}})},
    // A pressed disc's last two data sectors do not read: its file system
    // takes them in, so they are damage, however a run-out would look.
    {"PressedLastSectorsUnreadable",
     Disc::kSample,
     "REM MORVANE_UNREADABLE 131-132\n",
     {},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso.part", "kelpa02.mp3", "kelpa03.mp3", "kelpa04.mp3"},
     Holding(kSampleDataSectors, {131, 132}, {{"kelpa02.mp3", 4575, {}}})},
    {"PressedLastSectorsUnreadableUntypedData",
     Disc::kSample,
     "REM MORVANE_UNREADABLE 131-132\nREM MORVANE_DRIVE UNTYPED_DATA\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {131, 132})},
    // Written track at once: the same file system, then two run-out
    // sectors that do not read, then the audio pause. The file system ends
    // before them: the track is whole.
    {"TrackAtOnceRunOut",
     Disc::kTrackAtOnce,
     "REM MORVANE_UNREADABLE 133-134\n",
     {},
     0,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3"},
     Holding(kSampleDataSectors, {}, {{"kelpa02.mp3", kShortAudioSectors, {}}})},
    {"TrackAtOnceRunOutUntypedData",
     Disc::kTrackAtOnce,
     "REM MORVANE_UNREADABLE 133-134\nREM MORVANE_DRIVE UNTYPED_DATA\n",
     kDataOnly,
     0,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso"},
     Holding(kSampleDataSectors)},
    // No file system to ask: a run of medium errors that reaches the
    // track's end is taken for its run-out, and said.
    {"LastSectorUnreadableNoFileSystem",
     Disc::kLongNoFs,
     "REM MORVANE_UNREADABLE 999\n",
     kDataOnly,
     0,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso"},
     Holding(999)},
    {"LastSectorsUnreadableNoFileSystem",
     Disc::kLongNoFs,
     "REM MORVANE_UNREADABLE 849-999\n",
     kDataOnly,
     0,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso"},
     Holding(849)},
    // With one, every sector up to its end is data.
    {"LastSectorUnreadable",
     Disc::kLongFs,
     "REM MORVANE_UNREADABLE 2999\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(3000, {2999})},
    {"OtherModeRunThenData",
     Disc::kLongFs,
     "REM MORVANE_OTHER_MODE 1000-2700\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(3000, Range(1000, 2700))},
    // Where a search for data after the first would look.
    {"OtherModeOnTheProbes",
     Disc::kLongFs,
     "REM MORVANE_OTHER_MODE 1000-1003 1502 2001 2500 2999\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(3000, {1000, 1001, 1002, 1003, 1502, 2001, 2500, 2999})},
    // The pause after the data track is data that the drive fails: no
    // sector after the track's own reads, so its end is where they stop.
    {"DataPauseUnreadable",
     Disc::kDataPause,
     "REM MORVANE_UNREADABLE 133-282\n",
     {},
     0,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3"},
     Holding(kSampleDataSectors)},
    // The file system's last sector is not its run-out.
    {"DataPauseUnreadableAfterRunOut",
     Disc::kDataPause,
     "REM MORVANE_UNREADABLE 132-282\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {132})},
    // The pause past the file system is not read, readable or not.
    {"DataPauseUnreadableThenRead",
     Disc::kDataPause,
     "REM MORVANE_UNREADABLE 132-281\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {132})},

    // A drive that calls its reads good with fewer bytes than asked: read
    // again in pieces, the same rip; a sector that always comes short is a
    // read error, never zeros taken for data.
    {"SampleShortTransfers", Disc::kSample, "REM MORVANE_DRIVE SHORT_TRANSFER\n", {}, 0, kSampleNames, AsFiltered()},
    {"ShortSectorMidData",
     Disc::kSample,
     "REM MORVANE_SHORT 60\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {60})},
    // The speed set before the first read; the rip is the same.
    {"SpeedSet",
     Disc::kSample,
     "",
     {"-speed", "8", "-cue", "-data"},
     0,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso"},
     Holding(kSampleDataSectors)},
    // Out of range inside the disc: the drive is wrong, the track goes on.
    {"OutOfRangeMidData",
     Disc::kSample,
     "REM MORVANE_OUT_OF_RANGE 60\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, {60})},
    // A recovered error brings the sector's data: the image is whole.
    {"RecoveredMidData",
     Disc::kSample,
     "REM MORVANE_RECOVERED 60-61\n",
     kDataOnly,
     0,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso"},
     Holding(kSampleDataSectors)},

    // Sectors of the other mode, as a protected disc has them: refused like
    // a scratch, by a drive that filters and by the module for one that
    // does not.
    {"OtherModeMidData",
     Disc::kSample,
     "REM MORVANE_OTHER_MODE 40-42\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, Range(40, 42))},
    {"OtherModeMidDataUntypedData",
     Disc::kSample,
     "REM MORVANE_OTHER_MODE 40-42\nREM MORVANE_DRIVE UNTYPED_DATA\n",
     kDataOnly,
     2,
     {"kelpa.cue", "kelpa.log", "kelpa01.iso.part"},
     Holding(kSampleDataSectors, Range(40, 42))},

    // A changed disc: nothing of the new one reaches a file, and every
    // later track has its line. The drive had read 64 sectors, in blocks.
    {"DiscChangedMidDataToOtherDisc",
     Disc::kSample,
     "REM MORVANE_DISC_CHANGE 60 \"other/tiny.cue\"\n",
     {},
     2,
     kChangedInData,
     Holding(64, {}, kChangedInDataMp3s)},
    {"DiscChangedMidDataToNoDisc",
     Disc::kSample,
     "REM MORVANE_DISC_CHANGE 60\n",
     {},
     2,
     kChangedInData,
     Holding(64, {}, kChangedInDataMp3s)},
    {"DiscChangedMidAudioToOtherDisc",
     Disc::kSample,
     "REM MORVANE_DISC_CHANGE 2000 \"other/tiny.cue\"\n",
     {},
     2,
     kChangedInAudio,
     Holding(kSampleDataSectors, {}, kChangedInAudioMp3s)},
    {"DiscChangedMidAudioToNoDisc",
     Disc::kSample,
     "REM MORVANE_DISC_CHANGE 2000\n",
     {},
     2,
     kChangedInAudio,
     Holding(kSampleDataSectors, {}, kChangedInAudioMp3s)},

    // Another pressing of the same game put in: the same table of
    // contents, but the data sectors read before differ.
    {"DiscChangedToAnotherPressing",
     Disc::kDataPause,
     "REM MORVANE_DISC_CHANGE 60 \"pressing.cue\"\n",
     {},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue.part", "kelpa01.iso.part", "kelpa02.mp3.part"},
     Holding(64, {}, {{"kelpa02.mp3.part", 0, {}}})},
    // The same disc put back: its data read the same.
    {"DiscPutBackDataPause",
     Disc::kDataPause,
     "REM MORVANE_DISC_CHANGE 60 \"disc.cue\"\n",
     {},
     0,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3"},
     Holding(kSampleDataSectors, {}, {{"kelpa02.mp3", kShortAudioSectors, {}}})},

    // A scratch in audio read by a drive that hands over any sector type.
    {"ScratchMidAudioUnfilteredAudio",
     Disc::kSample,
     "REM MORVANE_UNREADABLE 1283-1290\nREM MORVANE_DRIVE UNFILTERED_AUDIO\n",
     {},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3.part", "kelpa03.mp3", "kelpa04.mp3"},
     Holding(kSampleDataSectors, {}, {{"kelpa02.mp3.part", 4575, Range(1000, 1007)}, {"kelpa03.mp3", 3900, {}}})},

    // The data track's pregap ends the audio track before it; a drive that
    // does not filter hands it over raw, and the module refuses it.
    {"AudioThenDataClean",
     Disc::kAudioThenData,
     "",
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.iso"},
     Holding(kSampleDataSectors, {}, {{"kelpa01.mp3", kShortAudioSectors, {}}})},
    {"AudioThenDataUnfilteredAudio",
     Disc::kAudioThenData,
     "REM MORVANE_DRIVE UNFILTERED_AUDIO\n",
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.iso"},
     AsFiltered()},

    // XA Mode 2 Form 1: the same image as of a Mode 1 track, its end where
    // its file system (counted from LBA 0) says; a Form 2 sector inside is a
    // sector that could not be read as data.
    {"CdExtraClean",
     Disc::kCdExtra,
     "",
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.mp3", "kelpa03.iso"},
     Holding(-2, {}, {{"kelpa01.mp3", 225, {}}, {"kelpa02.mp3", 225, {}}})},
    // A drive that filters nothing: the image is compared with its own
    // disc's.
    {"CdExtraFiltersNothing",
     Disc::kCdExtra,
     kFiltersNothing,
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.mp3", "kelpa03.iso"},
     Holding(-2, {}, {{"kelpa01.mp3", 225, {}}, {"kelpa02.mp3", 225, {}}})},
    {"CdExtraForm2Sectors",
     Disc::kCdExtraForm2,
     "",
     {"-cue", "-data"},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa03.iso.part"},
     Holding(-2, {20, 21})},

    {"TwoSessionsClean",
     Disc::kTwoSessions,
     "",
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.mp3", "kelpa03.iso"},
     Holding(300, {}, {{"kelpa01.mp3", 300, {}}, {"kelpa02.mp3", 300, {}}})},
    {"TwoSessionsUnfilteredAudio",
     Disc::kTwoSessions,
     "REM MORVANE_DRIVE UNFILTERED_AUDIO\n",
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.mp3", "kelpa03.iso"},
     AsFiltered()},
    {"TwoSessionsFiltersNothing",
     Disc::kTwoSessions,
     kFiltersNothing,
     {},
     0,
     {"kelpa.cue", "kelpa.data.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.mp3", "kelpa02.mp3", "kelpa03.iso"},
     AsFiltered()},

    // Errors the drive hides. A sector that is concealed once comes back
    // clean from the next reads: the files are the clean rip's, the log and
    // one line name the sectors read again.
    {"SampleConcealedOnce", Disc::kSample, "REM MORVANE_CONCEALED 1000 1001 5000\n", {}, 0, kSampleNames, AsFiltered()},
    // Never clean: the track kept as .part, the sector named.
    {"SampleConcealedAlways",
     Disc::kSample,
     "REM MORVANE_CONCEALED_ALWAYS 1000\n",
     {},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3.part", "kelpa03.mp3", "kelpa04.mp3"},
     Holding(kSampleDataSectors)},
    // Reads that differ with no C2 bit pass unseen without -verify ...
    {"SampleJitter", Disc::kSample, "REM MORVANE_JITTER 1000\n", {}, 0, kSampleNames, Holding(kSampleDataSectors)},
    // ... and with it are read again, never agree, and are named.
    {"SampleJitterVerified",
     Disc::kSample,
     "REM MORVANE_JITTER 1000\n",
     {"-verify"},
     2,
     {"kelpa.cue", "kelpa.log", "kelpa.mount.cue", "kelpa01.iso", "kelpa02.mp3.part", "kelpa03.mp3", "kelpa04.mp3"},
     Holding(kSampleDataSectors)},
    // A drive without C2 pointers is never asked for them; what it conceals
    // only -verify finds, and a second read mends.
    {"SampleConcealedNoC2",
     Disc::kSample,
     "REM MORVANE_NO_C2\nREM MORVANE_CONCEALED 1000\n",
     {},
     0,
     kSampleNames,
     Holding(kSampleDataSectors)},
    {"SampleConcealedNoC2Verified",
     Disc::kSample,
     "REM MORVANE_NO_C2\nREM MORVANE_CONCEALED 1000\n",
     {"-verify"},
     0,
     kSampleNames,
     AsFiltered()},
    // A drive that reads 472 samples late, corrected: the disc's samples
    // exactly, every file the clean rip's.
    {"SampleReadOffsetCorrected",
     Disc::kSample,
     "REM MORVANE_READ_OFFSET -472\n",
     {"-offset", "-472"},
     0,
     kSampleNames,
     AsFiltered()},
    // Early by 667: the disc's last 667 samples lie past what it reads, and
    // are zeros; AccurateRip leaves them out, so its values are the clean
    // rip's.
    {"SampleReadOffset667Corrected",
     Disc::kSample,
     "REM MORVANE_READ_OFFSET 667\n",
     {"-offset", "667"},
     0,
     kSampleNames,
     Holding(kSampleDataSectors)},
};

// What a disc's files are to be compared with.
struct Reference {
  std::string iso;                         // the data track's user data
  std::map<std::string, std::string> pcm;  // audio by the rip's file name (NAME.part too); "" for noise
};

std::string Sectors(const std::string& bytes, int size, int first, int count) {
  return bytes.substr(static_cast<size_t>(first) * size, static_cast<size_t>(count) * size);
}

// Writes the disc's files into dir, remarks before its sheet; returns the sheet.
std::string WriteDisc(Disc disc, const std::string& dir, const std::string& remarks, Reference* reference) {
  const std::string iso = ReadFileBytes(SamplePath("reference/track01.iso"));
  // Four seconds of the sample's music, past the count-in of its track 2.
  const std::string music = Sectors(ReadFileBytes(SamplePath("reference/track02.pcm")), 2352, 300, kShortAudioSectors);
  switch (disc) {
    case Disc::kSample: {
      reference->iso = iso;
      for (int track : {2, 3, 4}) {
        std::string pcm = ReadFileBytes(SamplePath("reference/track0" + std::to_string(track) + ".pcm"));
        reference->pcm["kelpa0" + std::to_string(track) + ".mp3"] = pcm;
        reference->pcm["kelpa0" + std::to_string(track) + ".mp3.part"] = pcm;
      }
      // The disc that a changed disc becomes.
      mkdir((dir + "/other").c_str(), 0755);
      TinyDisc(dir + "/other");
      return SampleSheet(dir, remarks);
    }
    case Disc::kAudioThenData:
      reference->iso = iso;
      reference->pcm["kelpa01.mp3"] = music;
      WriteFileBytes(dir + "/audio.bin", music);
      WriteFileBytes(dir + "/data.iso", iso);
      WriteFileBytes(dir + "/disc.cue", remarks +
                                            "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                            "FILE \"data.iso\" BINARY\n  TRACK 02 MODE1/2048\n"
                                            "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
      return dir + "/disc.cue";
    case Disc::kDataPause: {
      // Not zeros, so that sectors given in zeros show.
      reference->iso = iso + std::string(150 * 2048, '\x5A');
      reference->pcm["kelpa02.mp3"] = reference->pcm["kelpa02.mp3.part"] = music;
      WriteFileBytes(dir + "/data.iso", reference->iso);
      WriteFileBytes(dir + "/audio.bin", music);
      // Another pressing: the same table, another volume descriptor.
      std::string pressing = reference->iso;
      pressing[16 * 2048 + 40] ^= 0x20;
      WriteFileBytes(dir + "/pressing.iso", pressing);
      WriteFileBytes(dir + "/pressing.cue",
                     "FILE \"pressing.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                     "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
      WriteFileBytes(dir + "/disc.cue", remarks +
                                            "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
      return dir + "/disc.cue";
    }
    case Disc::kTrackAtOnce:
      reference->iso = iso + std::string(2 * 2048, '\x5A');
      reference->pcm["kelpa02.mp3"] = music;
      WriteFileBytes(dir + "/data.iso", reference->iso);
      WriteFileBytes(dir + "/audio.bin", music);
      WriteFileBytes(dir + "/disc.cue", remarks +
                                            "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                            "    INDEX 01 00:00:00\n");
      return dir + "/disc.cue";
    case Disc::kLongNoFs:
    case Disc::kLongFs: {
      const bool fs = disc == Disc::kLongFs;
      const uint32_t sectors = fs ? 3000 : 1000;
      test_images::WriteMode1File(dir + "/data.iso", sectors, 7, true, 0);
      reference->iso = ReadFileBytes(dir + "/data.iso");
      if (fs) {
        // A primary volume descriptor whose volume space size is the track.
        std::string descriptor(2048, '\0');
        descriptor.replace(0, 7,
                           std::string("\x01"
                                       "CD001\x01",
                                       7));
        for (int k = 0; k < 4; ++k) {
          descriptor[80 + k] = descriptor[87 - k] = static_cast<char>(sectors >> (8 * k));
        }
        reference->iso.replace(16 * 2048, 2048, descriptor);
        WriteFileBytes(dir + "/data.iso", reference->iso);
      }
      WriteFileBytes(dir + "/audio.bin", music);
      WriteFileBytes(dir + "/disc.cue", remarks +
                                            "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
      return dir + "/disc.cue";
    }
    case Disc::kCdExtra:
    case Disc::kCdExtraForm2: {
      test_images::CdExtraDisc made;
      std::string why;
      const std::vector<int32_t> form2 =
          disc == Disc::kCdExtraForm2
              ? std::vector<int32_t>{test_images::kCdExtraDataStart + 20, test_images::kCdExtraDataStart + 21}
              : std::vector<int32_t>{};
      EXPECT_TRUE(test_images::WriteCdExtraDisc(dir, form2, &made, &why)) << why;
      reference->iso = ReadFileBytes(made.iso);
      reference->pcm["kelpa01.mp3"] = "";
      reference->pcm["kelpa02.mp3"] = "";
      WriteFileBytes(made.cue, remarks + ReadFileBytes(made.cue));
      return made.cue;
    }
    case Disc::kTwoSessions: {
      const test_images::TwoSessionDisc made = test_images::WriteTwoSessionDisc(dir);
      reference->iso = ReadFileBytes(made.data);
      reference->pcm["kelpa01.mp3"] = "";
      reference->pcm["kelpa02.mp3"] = "";
      WriteFileBytes(made.cue, remarks + ReadFileBytes(made.cue));
      return made.cue;
    }
  }
  return std::string();
}

struct Rip {
  RunResult run;
  std::string discDir, dir;  // the disc's folder, and the folder ripped into
  Reference reference;
};

Rip RipDisc(Disc disc, const std::string& remarks, const std::vector<std::string>& args, const std::string& top) {
  Rip rip;
  rip.discDir = top + "/disc";
  rip.dir = top + "/rip";
  mkdir(rip.discDir.c_str(), 0755);
  mkdir(rip.dir.c_str(), 0755);
  const std::string sheet = WriteDisc(disc, rip.discDir, remarks, &rip.reference);
  RunSpec launch;
  launch.args = args;
  launch.args.push_back("kelpa");
  launch.setEnv["VIRTUAL_CDROMS"] = sheet;
  launch.workDir = rip.dir;
  rip.run = RunMorvane(launch);
  return rip;
}

// The disc's rip through a drive that filters both sector types.
const Rip& FilteredRip(Disc disc) {
  static std::map<Disc, Rip> rips;
  auto found = rips.find(disc);
  if (found == rips.end()) {
    found = rips.emplace(disc, RipDisc(disc, "", {}, MakeLastingTempDir("drive-truth"))).first;
  }
  return found->second;
}

// Both streams, as the golden files hold them: the clock masked, the disc's
// folder named DISC.
std::string Console(const Rip& rip) {
  std::string err = rip.run.err;
  for (size_t at; (at = err.find(rip.discDir)) != std::string::npos;) {
    err.replace(at, rip.discDir.size(), "DISC");
  }
  return MaskProgress(rip.run.out) + "--- standard error ---\n" + err;
}

// The decoded file holds sectors of the reference, no more and no less
// (within the encoder's delay and padding), and sounds like them.
void ExpectAudio(const std::string& path, const std::string& reference, const Mp3Check& check) {
  SCOPED_TRACE(path);
  Decoded decoded = DecodeMp3(path);
  const size_t frames = static_cast<size_t>(check.sectors) * 588;
  EXPECT_LE(decoded.Frames(), frames + 1152 + 2400);
  if (check.sectors == 0) {
    return;
  }
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(2, decoded.channels);
  EXPECT_GE(decoded.Frames() + 1152, frames);
  if (reference.empty()) {
    return;
  }
  std::string expected = reference.substr(0, frames * 4);
  for (int s : check.silent) {
    expected.replace(static_cast<size_t>(s) * 2352, 2352, std::string(2352, '\0'));
  }
  EXPECT_GT(Likeness(decoded, expected), 0.9);
}

class DriveTruth : public testing::TestWithParam<Case> {};

TEST_P(DriveTruth, Rip) {
  const Case& c = GetParam();
  const std::string top = MakeTempDir(std::string("drive-truth-") + c.name);
  const Rip rip = RipDisc(c.disc, c.remarks, c.args, top);
  const std::string console = Console(rip);
  WriteFileBytes(top + "/console.txt", console);  // beside the files when the test fails

  EXPECT_EQ(c.status, rip.run.status);
  EXPECT_BYTES_EQ(Golden(std::string("faults/drives/") + c.name + ".console"), console);
  EXPECT_EQ(c.names, NamesIn(rip.dir));
  // Where each track lands for an emulator follows from where the copy
  // ended the tracks before it, in a whole sheet or one kept as NAME.part.
  for (const char* sheet : {"/kelpa.mount.cue", "/kelpa.mount.cue.part"}) {
    if (FileExists(rip.dir + sheet)) {
      EXPECT_BYTES_EQ(Golden(std::string("faults/drives/") + c.name + ".mount.cue"), ReadFileBytes(rip.dir + sheet));
    }
  }
  // What the log says of every track: where each copy ended, the sectors in
  // error, what became of the file, and the checksums of what it holds.
  EXPECT_BYTES_EQ(Golden(std::string("faults/drives/") + c.name + ".log"), ReadFileBytes(rip.dir + "/kelpa.log"));

  if (c.contents.likeFiltered) {
    const Rip& filtered = FilteredRip(c.disc);
    EXPECT_BYTES_EQ(MaskProgress(filtered.run.out), MaskProgress(rip.run.out));
    const auto files = FilesIn(rip.dir), expected = FilesIn(filtered.dir);
    EXPECT_EQ(NamesIn(filtered.dir), NamesIn(rip.dir));
    for (const auto& file : expected) {
      if (file.first == "kelpa.log") {
        continue;  // it says how the files were read: its own golden above
      }
      auto got = files.find(file.first);
      EXPECT_TRUE(got != files.end() && got->second == file.second) << file.first << " differs";
    }
  }

  if (c.contents.isoSectors != -1) {
    const int isoSectors =
        c.contents.isoSectors == -2 ? static_cast<int>(rip.reference.iso.size() / 2048) : c.contents.isoSectors;
    std::string image = Sectors(rip.reference.iso, 2048, 0, isoSectors);
    ASSERT_EQ(static_cast<size_t>(isoSectors) * 2048, image.size());
    for (int s : c.contents.zeroed) {
      image.replace(static_cast<size_t>(s) * 2048, 2048, std::string(2048, '\0'));
    }
    std::string name;
    for (const std::string& n : c.names) {
      if (n.find(".iso") != std::string::npos) {
        name = n;
      }
    }
    ASSERT_FALSE(name.empty());
    const std::string got = ReadFileBytes(rip.dir + "/" + name);
    EXPECT_TRUE(got == image) << name << ": " << got.size() / 2048 << " sectors, " << isoSectors << " expected";
  }

  for (const Mp3Check& check : c.contents.mp3s) {
    auto reference = rip.reference.pcm.find(check.name);
    ASSERT_TRUE(reference != rip.reference.pcm.end()) << check.name;
    ExpectAudio(rip.dir + "/" + check.name, reference->second, check);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveTruth, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
