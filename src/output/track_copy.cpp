#include "output/track_copy.h"

#include "common/console.h"
#include "output/file_system_end.h"
#include "output/progress_line.h"
#include "proof/audio_reads.h"

#include <cstring>
#include <string>

namespace {

constexpr uint8_t kMediumErrorKey = 0x03;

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
    data_ = track_.Kind == TrackKind::Data;
    form_ = !data_ ? SectorForm::Audio : track_.Raw ? SectorForm::RawData : SectorForm::UserData;
    readEnd_ = track_.Sectors.end;
    CopyEnd end = Loop();
    end.Checksums = FinishTrackChecksums(sums_);
    return end;
  }

 private:
  CopyEnd Loop() {
    ProgressLine line;
    StartProgressClock(&line, track_.Sectors.start, track_.Sectors.end);
    if (track_.Sectors.start >= track_.Sectors.end) {
      return Stop(ReadStop::EmptyExtent, track_.Sectors.start);
    }
    const int32_t window = RunOutWindowStart(track_);
    unsigned char sector[kLargestSectorSize];
    for (int32_t lba = track_.Sectors.start; lba < readEnd_; ++lba) {
      UpdateProgressLine(&line, lba);
      RequestOutcome outcome;
      bool read = reader_.ReadSector(lba, form_, sector, &outcome);
      const SectorForm xa = form_ == SectorForm::RawData ? SectorForm::RawMode2Data : SectorForm::Form1Data;
      if (!read && data_ && !readAny_ && (form_ == SectorForm::UserData || form_ == SectorForm::RawData) &&
          IsWrongSectorType(outcome) && reader_.ReadSector(lba, xa, sector, &outcome)) {
        // An XA track: its sectors carry the same 2048 bytes of user data
        // behind a subheader; whole, its Form 2 sectors come too.
        form_ = xa;
        end_.Form = form_;
        if (xa == SectorForm::Form1Data) {
          sums_.Form = CopiedForm::XaUserData;
        }
        read = true;
      }
      if (read) {
        const bool concealed = reader_.LastReadConcealed();
        readAny_ = true;
        if (data_ && lba == track_.Sectors.start + kVolumeDescriptorSector && fileSystemEnd_ == 0) {
          TakeFileSystem(FileSystemEnd(track_, sector + UserDataOffset(form_)));
        }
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
      // A first sector of neither data form is judged without the file
      // system, which that form could not read either.
      const bool notData = data_ && lba == track_.Sectors.start && IsWrongSectorType(outcome);
      if (data_ && !notData && !IsDiscChanged(outcome) && !IsNoDisc(outcome)) {
        LearnFileSystem(lba);
      }
      if (fileSystemEnd_ != 0 && lba < fileSystemEnd_ && !IsDiscChanged(outcome) && !IsNoDisc(outcome)) {
        // Every sector of the file system is data, whatever the drive
        // says of it. A refusal given at once (of another mode, or beyond
        // the disc) costs no time, so only the slow ones count toward
        // giving up.
        if (!TakeUnreadable(lba, outcome)) {
          return end_;
        }
        if (!IsEndOfTrack(outcome) && ++inARow_ >= kGiveUpAfter) {
          end_.Outcome = outcome;
          return Stop(ReadStop::GivenUp, lba);
        }
        continue;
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
          if (!DataFollows(reader_, track_, lba, form_)) {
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
    end_.At = readEnd_;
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

  // Where the track's data end, when its file system says so: the copy
  // stops there, and nothing past it is read.
  void TakeFileSystem(int32_t end) {
    fileSystemEnd_ = end;
    if (end != 0) {
      end_.FileSystemEnd = end;
      readEnd_ = end;
    }
  }

  // Before a refusal at lba is judged: the file system's end, from its
  // volume descriptor, read now if the copy has not passed it yet (once).
  void LearnFileSystem(int32_t lba) {
    const int32_t at = track_.Sectors.start + kVolumeDescriptorSector;
    if (fileSystemEnd_ != 0 || probed_ || lba >= at || at >= track_.Sectors.end) {
      return;
    }
    probed_ = true;
    unsigned char descriptor[kLargestSectorSize];
    RequestOutcome outcome;
    if (reader_.ReadSector(at, form_, descriptor, &outcome)) {
      TakeFileSystem(FileSystemEnd(track_, descriptor + UserDataOffset(form_)));
    }
  }

  // The track's sectors end where run begins.
  CopyEnd EndAt(UnreadableRun run) {
    undecided_ = UnreadableRun{};
    end_.At = run.First;
    if (data_ && end_.SectorsCopied > 0 && SenseKey(run.Outcome) == kMediumErrorKey) {
      end_.RunOut = run;
    }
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
  bool data_ = false;
  SectorForm form_ = SectorForm::Audio;  // what every read of the track asks for
  bool readAny_ = false;                 // a sector of the track has read
  int32_t readEnd_ = 0;                  // the copy reads up to here: the extent's end, or the file system's
  int32_t fileSystemEnd_ = 0;            // 0: no file system known
  bool probed_ = false;                  // its volume descriptor was read ahead of the copy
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
  ReportRunOut(trackNumber, end);
}

void ReportRunOut(unsigned trackNumber, const CopyEnd& end) {
  if (end.RunOut.Count == 0) {
    return;
  }
  const UnreadableRun& run = end.RunOut;
  const std::string reason = DescribeOutcome(run.Outcome);
  if (run.Count == 1) {
    PrintError("Track %u ends at sector %ld: it could not be read (%s), which may be the track's run-out\r\n",
               trackNumber, static_cast<long>(run.First), reason.c_str());
    return;
  }
  PrintError(
      "Track %u ends at sector %ld: sectors %ld to %ld (%ld sectors) could not be read (%s), which may be the "
      "track's run-out\r\n",
      trackNumber, static_cast<long>(run.First), static_cast<long>(run.First),
      static_cast<long>(run.First + run.Count - 1), static_cast<long>(run.Count), reason.c_str());
}
