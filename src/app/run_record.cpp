/*
 * Turns the results a run has gathered into one RunLog value, without reading the disc or writing
 * anything itself. DescribeRun takes the drive's identity and the settings, has DescribeToc lay
 * out the table of contents, then adds one LogTrack per planned track through DescribeTrack. The
 * track records are read as the copies left them, so the plan must be handed over after the walk
 * has ended or been cut short.
 */
#include "run_record.h"

namespace {

LogToc DescribeToc(const DiscTocImage& toc, const TrackSessions& sessions) {
  LogToc described;
  described.FirstTrack = toc.FirstTrack;
  described.LastTrack = toc.LastTrack;
  described.Sessions = sessions.Known ? sessions.Sessions : 0;
  // The bounds 1 to 99 also guard the index into sessions.Of: a table whose first track is 0
  // yields no tracks at all.
  for (unsigned n = toc.FirstTrack; n <= toc.LastTrack && n >= 1 && n <= 99; ++n) {
    int i = TrackEntryIndex(toc, n);
    LogTocTrack track;
    track.Number = n;
    // The low four bits are the control field, the high four the ADR: 0x14 gives 4.
    track.Control = toc.TrackData[i].AdrControl & 0x0F;
    track.Data = EntryKind(toc, i) == TrackKind::Data;
    Extent extent = TrackExtent(toc, i);
    track.Start = extent.start;
    // kLastTrackEnd marks a track whose end the table does not give, so no length can be worked
    // out and -1 stands for it.
    track.Length = extent.end == kLastTrackEnd ? -1 : extent.end - extent.start;
    track.Session = sessions.Known ? sessions.Of[n] : 0;
    described.Tracks.push_back(track);
    // Only an entry that directly follows the last track's and carries the lead-out number sets
    // LeadOut; otherwise its default stays.
    if (n == toc.LastTrack && i + 1 < static_cast<int>(kTrackEntries) &&
        toc.TrackData[i + 1].TrackNumber == kLeadOutTrackNumber) {
      described.LeadOut = EntryLba(toc, i + 1);
    }
  }
  return described;
}

LogTrack DescribeTrack(const RunOptions& options, const PlannedTrack& planned) {
  LogTrack track;
  const TrackCopy& copy = planned.Copy;
  track.Number = planned.Number;
  track.Data = planned.Kind == TrackKind::Data;
  track.File = planned.FileName;
  // Tested first, because WalkTracks never copies such a track and it could otherwise pass for one
  // the run did not reach. Both early returns leave the counts and checksums at their defaults.
  if (!(track.Data ? options.DumpData : options.DumpAudio)) {
    track.Outcome = LogOutcome::NotAskedFor;
    return track;
  }
  if (!copy.Attempted) {
    track.Outcome = LogOutcome::NotReached;
    return track;
  }
  if (copy.Whole) {
    track.Outcome = LogOutcome::Whole;
  } else if (!copy.FileLeft.empty()) {
    track.Outcome = LogOutcome::KeptAsPart;
    track.KeptAs = copy.FileLeft;
  } else {
    track.Outcome = LogOutcome::Failed;
  }
  track.SectorsCopied = copy.SectorsInFile;
  track.ReadErrors = copy.ReadErrors;
  track.ReRead = copy.ReRead;
  track.Concealed = copy.Concealed;
  track.HasChecksums = copy.HasChecksums;
  track.CopyCrc = copy.Checksums.CopyCrc;
  track.Verified = copy.Verified;
  track.VerifyCrc = copy.VerifyCrc;
  track.AccurateRipV1 = copy.Checksums.AccurateRip.V1;
  track.AccurateRipV2 = copy.Checksums.AccurateRip.V2;
  track.RawSha1 = copy.Checksums.RawSha1;
  track.RawSectors = planned.Raw ? LogRawSectors::AsRead
                     : copy.Xa   ? LogRawSectors::NotRebuiltXa
                                 : LogRawSectors::RebuiltAsMode1;
  return track;
}

}  // namespace

std::string CommandLineWords(int argc, char* argv[]) {
  std::string words;
  for (int a = 1; a < argc; ++a) {
    words += (a > 1 ? " " : "") + std::string(argv[a]);
  }
  return words;
}

RunLog DescribeRun(const RunOptions& options, const std::string& commandLine, const DriveFacts& drive,
                   const DiscTocImage& toc, const TrackPlan& plan, const std::string& ending) {
  RunLog log;
  log.Program = std::string("MORVANE by Zalvo version ") + kProgramVersion;
  log.Options = commandLine;
  log.Drive.Vendor = drive.Identity.Answered ? drive.Identity.Vendor : "not known (no INQUIRY answer)";
  log.Drive.Product = drive.Identity.Product;
  log.Drive.Revision = drive.Identity.Revision;
  log.Drive.C2 = drive.ReportsC2 ? "reported" : "not reported by the drive";
  log.Drive.OffsetSamples = options.OffsetSamples;
  log.Toc = DescribeToc(toc, drive.Sessions);
  for (const PlannedTrack& track : plan.Tracks) {
    log.Tracks.push_back(DescribeTrack(options, track));
  }
  log.Ending = ending;
  return log;
}
