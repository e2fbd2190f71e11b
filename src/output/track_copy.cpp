#include "output/track_copy.h"

#include "common/console.h"
#include "output/progress_line.h"
#include "proof/audio_reads.h"

#include <cstring>

namespace {

// The copy of one track, sector by sector.
class Copy {
 public:
  Copy(SectorReader& reader, const PlannedTrack& track, const SectorSink& sink)
      : reader_(reader), track_(track), sink_(sink) {
    std::memset(zeros_, 0, sizeof zeros_);
    end_.At = track.Sectors.end;
    const bool data = track.Kind == TrackKind::Data;
    const CopiedForm copied = !data ? CopiedForm::Audio : track.Raw ? CopiedForm::RawData : CopiedForm::UserData;
    sums_ =
        BeginTrackChecksums(copied, track.Sectors.start, !data && track.FirstOnDisc, !data && track.LastAudioOnDisc);
  }

  CopyEnd Run() {
    CopyEnd end = Loop();
    end.Checksums = FinishTrackChecksums(sums_);
    return end;
  }

 private:
  CopyEnd Loop() {
    const SectorForm form = track_.Kind == TrackKind::Audio ? SectorForm::Audio
                            : track_.Raw                    ? SectorForm::RawData
                                                            : SectorForm::UserData;
    ProgressLine line;
    StartProgressClock(&line, track_.Sectors.start, track_.Sectors.end);
    if (track_.Sectors.start >= track_.Sectors.end) {
      return Stop(ReadStop::EmptyExtent, track_.Sectors.start);
    }
    const int32_t window = RunOutWindowStart(track_);
    unsigned char sector[kLargestSectorSize];
    for (int32_t lba = track_.Sectors.start; lba < track_.Sectors.end; ++lba) {
      UpdateProgressLine(&line, lba);
      RequestOutcome outcome;
      if (reader_.ReadSector(lba, form, sector, &outcome)) {
        const bool concealed = reader_.LastReadConcealed();
        // What was refused before it was not the track's end after all.
        if (!TakeUndecided() || !Take(sector)) {
          return end_;
        }
        if (concealed) {
          end_.Concealed.push_back(lba);
        }
        inARow_ = 0;
        continue;
      }
      if (outcome.interrupted) {
        // The wait for the drive ended for an interruption: the sink stops
        // the copy for it, as between sectors, and takes nothing.
        Take(zeros_);
        end_.At = lba;
        return end_;
      }
      ++inARow_;
      switch (JudgeRefusedSector(outcome, track_, lba)) {
        case Refusal::NotMode1:
          end_.Outcome = outcome;
          return Stop(ReadStop::NotMode1, lba);
        case Refusal::DiscGone:
          end_.Outcome = outcome;
          if (!TakeUndecided()) {
            return end_;
          }
          return Stop(ReadStop::DiscGone, lba);
        case Refusal::TrackEnd:
          return EndAt(undecided_.Count > 0 ? undecided_ : UnreadableRun{lba, 1, outcome});
        case Refusal::OtherKind:
          if (!DataFollows(reader_, track_, lba)) {
            return EndAt(undecided_.Count > 0 ? undecided_ : UnreadableRun{lba, 1, outcome});
          }
          if (!TakeUndecided() || !TakeUnreadable(lba, outcome)) {
            return end_;
          }
          break;
        case Refusal::MaybeEnd:
          if (undecided_.Count == 0) {
            undecided_ = {lba, 0, outcome};
          }
          ++undecided_.Count;
          if (undecided_.First == window && undecided_.Count == 2) {
            return EndAt(undecided_);
          }
          break;
        case Refusal::Unreadable:
          if (!TakeUndecided() || !TakeUnreadable(lba, outcome)) {
            return end_;
          }
          break;
      }
      // A run that lies wholly in the run-out window is not given up: it is
      // the track's end unless a later sector reads, and the window (152
      // sectors at most) ends the extent within two more tries anyway.
      if (inARow_ >= kGiveUpAfter && undecided_.Count < inARow_) {
        if (!TakeUndecided()) {
          return end_;
        }
        end_.Outcome = outcome;
        return Stop(ReadStop::GivenUp, lba);
      }
    }
    // The extent ended inside refused sectors of its run-out window.
    if (undecided_.Count > 0) {
      return EndAt(undecided_);
    }
    return Finish(ReadStop::TrackEnd);
  }

  bool Take(const unsigned char* sector) {
    if (!sink_(sector)) {
      end_.SinkFailed = true;
      return false;
    }
    ++end_.SectorsCopied;
    AddCopiedSector(&sums_, sector);
    return true;
  }

  bool TakeUnreadable(int32_t lba, const RequestOutcome& outcome) {
    std::vector<UnreadableRun>& runs = end_.Unreadable;
    if (runs.empty() || runs.back().First + runs.back().Count != lba) {
      runs.push_back({lba, 0, outcome});
    }
    ++runs.back().Count;
    if (!Take(zeros_)) {
      end_.At = lba;
      return false;
    }
    return true;
  }

  // The refused sectors of the run-out window not yet judged, as sectors
  // that could not be read.
  bool TakeUndecided() {
    UnreadableRun run = undecided_;
    undecided_ = UnreadableRun{};
    for (int32_t k = 0; k < run.Count; ++k) {
      if (!TakeUnreadable(run.First + k, run.Outcome)) {
        return false;
      }
    }
    return true;
  }

  // The track's sectors end where run begins.
  CopyEnd EndAt(UnreadableRun run) {
    undecided_ = UnreadableRun{};
    end_.At = run.First;
    if (end_.SectorsCopied == 0) {
      end_.Outcome = run.Outcome;
      return Finish(ReadStop::NoSectors);
    }
    return Finish(ReadStop::TrackEnd);
  }

  CopyEnd Stop(ReadStop stop, int32_t lba) {
    end_.At = lba;
    return Finish(stop);
  }

  CopyEnd Finish(ReadStop stop) {
    end_.Stop = stop;
    return end_;
  }

  SectorReader& reader_;
  const PlannedTrack& track_;
  const SectorSink& sink_;
  unsigned char zeros_[kLargestSectorSize];
  CopyEnd end_;
  UnreadableRun undecided_;  // refused sectors in the run-out window, from First on
  int32_t inARow_ = 0;       // refused sectors since the last that read
  TrackChecksums sums_;
};

}  // namespace

CopyEnd CopyTrackSectors(SectorReader& reader, const PlannedTrack& track, const SectorSink& sink) {
  return Copy(reader, track, sink).Run();
}

namespace {

void ReportConcealed(unsigned trackNumber, const std::vector<int32_t>& sectors) {
  PrintError("Concealed errors in track %u at %s %s: not read clean in %u reads\r\n", trackNumber,
             sectors.size() == 1 ? "sector" : "sectors", FormatSectorList(sectors).c_str(), kMostReadsOfASector);
}

}  // namespace

bool CopyIsWhole(const CopyEnd& end) {
  return !end.SinkFailed && end.Stop == ReadStop::TrackEnd && end.Unreadable.empty() && end.Concealed.empty() &&
         end.SectorsCopied > 0;
}

void ReportCopyFaults(unsigned trackNumber, const CopyEnd& end) {
  for (const UnreadableRun& run : end.Unreadable) {
    ReportReadError(trackNumber, run.First, run.Outcome, run.Count);
  }
  if (!end.Concealed.empty()) {
    ReportConcealed(trackNumber, end.Concealed);
  }
  switch (end.Stop) {
    case ReadStop::DiscGone:
      ReportReadError(trackNumber, end.At, end.Outcome);
      break;
    case ReadStop::GivenUp:
      ReportGivenUp(trackNumber, end.At);
      break;
    case ReadStop::NoSectors:
      ReportReadError(trackNumber, end.At, end.Outcome);
      break;
    case ReadStop::EmptyExtent:
      ReportNoSectors(trackNumber);
      break;
    case ReadStop::TrackEnd:
    case ReadStop::NotMode1:
      break;
  }
}
