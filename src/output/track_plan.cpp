#include "output/track_plan.h"

#include <cstdio>

const char* TrackFileExtension(TrackKind kind) { return kind == TrackKind::Data ? "iso" : "mp3"; }

PlannedTrack PlanTrack(const DiscTocImage& toc, unsigned trackNumber, const char* prefix) {
  PlannedTrack track;
  int i = TrackEntryIndex(toc, trackNumber);
  track.Number = trackNumber;
  track.Kind = EntryKind(toc, i);
  track.Sectors = TrackExtent(toc, i);
  track.LastOnDisc = trackNumber == toc.LastTrack;
  track.FirstOnDisc = trackNumber == toc.FirstTrack;
  // Two digits and a dot beyond the prefix: "%s%02u.%s".
  char number[16];
  std::snprintf(number, sizeof number, "%02u.", trackNumber);
  track.FileName = std::string(prefix) + number + TrackFileExtension(track.Kind);
  return track;
}

TrackPlan PlanTracks(const DiscTocImage& toc, const char* prefix) {
  TrackPlan plan;
  for (unsigned n = toc.FirstTrack; n <= toc.LastTrack; ++n) {
    plan.Tracks.push_back(PlanTrack(toc, n, prefix));
  }
  for (auto track = plan.Tracks.rbegin(); track != plan.Tracks.rend(); ++track) {
    if (track->Kind == TrackKind::Audio) {
      track->LastAudioOnDisc = true;
      break;
    }
  }
  return plan;
}
