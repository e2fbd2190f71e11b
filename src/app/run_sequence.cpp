/*
 * Holds the steps that main strings together: choosing the drive, claiming the output names,
 * querying the drive, copying the tracks and wording how the run ended. ClaimOutputs has to
 * succeed before anything is written, since it takes the lock and arms the interruptions that
 * WalkTracks polls. WalkTracks fills in each track's Copy and, when cut short, a WalkStop.
 * ReportInterruption and InterruptedEnding then read that WalkStop, one for the console and one
 * for the log.
 */
#include "run_sequence.h"

#include "common/console.h"
#include "disc/alternate_toc.h"
#include "output/track_dump.h"
#include "proof/log_file.h"
#include "services/interruption.h"
#include "services/output_file.h"
#include "services/run_lock.h"
#include "win32/win32.h"

#include <algorithm>
#include <string>
#include <vector>

// Fills only one half of ChosenDrive: SelectedDrive for the alternate method, Aspi otherwise.
// Every failure has printed its reason by the time false comes back.
bool ChooseWayToDrive(const RunOptions& options, ChosenDrive* drive) {
  if (options.UseAlternateMethod) {
    // GetVersion sets its top bit on Windows 95, 98 and ME and leaves it clear on the NT line.
    if ((GetVersion() & 0x80000000u) != 0) {
      Print("You cannot dump the cue sheet using the alternate method if you are running\r\n");
      Print("Windows 95,98, or ME.  It is only supported under NT,2000, and XP.\r\n");
      return false;
    }
    if (!ChooseCdDrive(&drive->SelectedDrive)) {
      Print("Could not initialize DEVICEIO system.  You'll have to try ASPI instead...\r\n");
      return false;
    }
    return true;
  }
  if (!ChooseAspiDevice(&drive->Aspi)) {
    Print("Could not initialize ASPI...aborting\r\n");
    return false;
  }
  return true;
}

namespace {

void ReportReReads(unsigned trackNumber, const std::vector<LogReRead>& sectors) {
  if (sectors.empty()) {
    return;
  }
  unsigned more = 0;
  std::vector<int32_t> lbas;
  for (const LogReRead& sector : sectors) {
    // The first read of a sector is not an extra one: two sectors read 3 and 4 times count as 2 +
    // 3 = 5 more reads.
    more += sector.Reads - 1;
    lbas.push_back(sector.Lba);
  }
  PrintError("Track %u: %u %s read again until two clean reads agreed (%u more reads): %s\r\n", trackNumber,
             static_cast<unsigned>(sectors.size()), sectors.size() == 1 ? "sector" : "sectors", more,
             FormatSectorList(lbas).c_str());
}

}  // namespace

// Copies the requested tracks in plan order. A track that fails makes the result false but does
// not end the walk; only an interruption does. The result can still be true when the stop came
// between two tracks, so the caller has to look at stop->Interrupted as well.
bool WalkTracks(const RunOptions& options, ProvingReader& reader, TrackPlan* plan, WalkStop* stop) {
  bool whole = true;
  const Mp3Settings settings{options.Mono ? 1 : 0, options.BitrateKbps, options.ResampleHz,
                             options.Quality,      options.Format,      options.BitrateGiven};
  // These pointers lead into plan->Tracks, which therefore must not be resized while the walk
  // runs.
  std::vector<PlannedTrack*> order;
  for (PlannedTrack& track : plan->Tracks) {
    if (track.Kind == TrackKind::Data ? options.DumpData : options.DumpAudio) {
      order.push_back(&track);
    }
  }
  AudioLookAhead ahead(order);
  for (PlannedTrack* each : order) {
    PlannedTrack& track = *each;
    bool data = track.Kind == TrackKind::Data;
    if (InterruptRequested()) {
      stop->Interrupted = true;
      stop->Before = &track;
      break;
    }
    if (!data) {
      reader.BeginAudioTrack(track.Sectors.start, track.Sectors.end);
    }
    // -verify reads each track twice in its own turn: nothing is read ahead.
    bool done = track.Raw ? DumpRawTrack(reader, &track)
                : data    ? DumpDataTrack(reader, &track)
                          : EncodeAudioTrack(reader, &track, settings, options.Verify ? nullptr : &ahead);
    ReadNotes notes = reader.EndTrack(track.Sectors.start, track.Sectors.end);
    track.Copy.ReRead = notes.ReRead;
    if (!data && reader.Verifies()) {
      track.Copy.Verified = true;
      // Taken over as many sectors as the file holds, so that a track cut short is not given a
      // checksum of sectors it lacks.
      track.Copy.VerifyCrc = reader.FirstReadCrc(track.Copy.SectorsInFile);
    }
    ReportReReads(track.Number, notes.ReRead);
    whole = done && whole;
    // A track that was finished despite the request is not marked as interrupted. The test at the
    // top of the loop then stops before the next track, and if there is none the run counts as
    // complete.
    if (!done && InterruptRequested()) {
      stop->Interrupted = true;
      stop->In = &track;
      break;
    }
  }
  return whole;
}

// Decides both whether main queries the drive and whether it writes a log, so a run for the cue
// sheet alone does neither.
bool CopiesTracks(const RunOptions& options) {
  return !options.UseAlternateMethod && (options.DumpData || options.DumpAudio);
}

DriveFacts LearnDrive(const AspiDrive& drive) {
  DriveFacts facts;
  facts.Identity = InquireDrive(drive);
  facts.ReportsC2 = DriveReportsC2(drive);
  facts.Sessions = ReadTrackSessions(drive);
  return facts;
}

// AudioFirst and AudioEnd become one span from the lowest audio start to the highest audio end.
// Audio at 0 to 1000 and 5000 to 9000 gives 0 to 9000, with any data track between them inside the
// span. Without audio tracks both keep their defaults.
ProofSettings ProofSettingsFor(const RunOptions& options, const DiscTocImage& toc, const DriveFacts& facts) {
  ProofSettings settings;
  settings.C2 = facts.ReportsC2;
  settings.Verify = options.Verify;
  settings.OffsetSamples = options.OffsetSamples;
  bool any = false;
  for (unsigned n = toc.FirstTrack; n <= toc.LastTrack && n >= 1 && n <= 99; ++n) {
    int i = TrackEntryIndex(toc, n);
    if (EntryKind(toc, i) != TrackKind::Audio) {
      continue;
    }
    Extent extent = TrackExtent(toc, i);
    settings.AudioFirst = any ? std::min(settings.AudioFirst, extent.start) : extent.start;
    settings.AudioEnd = any ? std::max(settings.AudioEnd, extent.end) : extent.end;
    any = true;
  }
  return settings;
}

// The returned function holds a reference to drive, so the drive must outlive it and the reader it
// is given to.
AudioDriveRead AudioReadsOf(AspiDrive& drive) {
  return [&drive](int32_t lba, bool withC2, AudioRead* read) {
    if (!withC2) {
      read->Good = drive.ReadSector(lba, SectorForm::Audio, read->Bytes, &read->Outcome);
      read->C2Flagged = false;
      return;
    }
    uint8_t c2[kC2BitsBytes];
    read->Good = ReadAudioWithC2(drive, lba, read->Bytes, c2, &read->Outcome);
    // Nothing sets c2 before the call, so its bits are looked at only after a good read.
    read->C2Flagged = read->Good && AnyC2Bit(c2);
  };
}

// Needs a stop that WalkTracks has filled in, since one of In and Before is dereferenced. In wins:
// a stop in track 5 ends with "in track 5", one between tracks 4 and 5 with "before track 5".
std::string InterruptedEnding(const WalkStop& stop) {
  const PlannedTrack* at = stop.In != nullptr ? stop.In : stop.Before;
  return std::string("interrupted (") + InterruptionName() + ") " + (stop.In != nullptr ? "in" : "before") + " track " +
         std::to_string(at->Number);
}

bool WriteRunLog(const RunOptions& options, const RunLog& log, bool interrupted) {
  std::string name = std::string(options.Prefix) + ".log";
  // This path reports true whatever happens; main does not use the result there, as the run goes
  // on to end as interrupted.
  if (interrupted) {
    KeepInterruptedLog(name.c_str(), FormatRunLog(log));
    return true;
  }
  return WriteLogFile(name.c_str(), FormatRunLog(log));
}

bool ClaimOutputs(const RunOptions& options) {
  std::string reason;
  switch (TakeRunLock(options.Prefix, &reason)) {
    case RunLockState::Busy:
      Print("Another run is writing the files of %s in this folder...aborting\r\n", options.Prefix);
      return false;
    case RunLockState::Unavailable:
      // Without the lock two runs could write one set of files unseen.
      Print("Could not make sure no other run is writing the files of %s in this folder...aborting\r\n",
            options.Prefix);
      PrintError("%s\r\n", reason.c_str());
      return false;
    case RunLockState::Held:
      break;
  }
  // Only with the lock held can temporaries under this prefix be taken for a dead run's; removing
  // them earlier could delete those of a run still writing.
  if (int removed = RemoveDeadTemporaries(options.Prefix)) {
    PrintError("Removed %d temporary file%s left in this folder by runs that died\r\n", removed,
               removed == 1 ? "" : "s");
  }
  ArmInterruptions();
  return true;
}

void ReportInterruption(const RunOptions& options, const TrackPlan& plan, const WalkStop& stop) {
  const PlannedTrack* at = stop.In != nullptr ? stop.In : stop.Before;
  EndOpenLine();
  std::string line = std::string("Interrupted (") + InterruptionName() + ") ";
  line += (stop.In != nullptr ? "in track " : "before track ") + std::to_string(at->Number) + ": ";
  if (stop.In != nullptr) {
    line += stop.In->Copy.FileLeft.empty() ? "nothing of it kept" : stop.In->Copy.FileLeft + " kept, not whole";
    // Only requested tracks count: stopped in track 3 of a run for audio alone, with nothing but
    // data tracks after it, the line does not speak of later tracks.
    bool later = false;
    for (const PlannedTrack& track : plan.Tracks) {
      later = later ||
              (track.Number > at->Number && (track.Kind == TrackKind::Data ? options.DumpData : options.DumpAudio));
    }
    if (later) {
      line += "; later tracks not copied";
    }
  } else {
    line += "it and later tracks not copied";
  }
  PrintError("%s\r\n", line.c_str());
}
