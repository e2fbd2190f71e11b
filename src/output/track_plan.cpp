#include "output/track_plan.h"

#include <cstdio>

const char* TrackFileExtension(TrackKind kind, AudioFormat format) {
  if (kind == TrackKind::Data) {
    return "iso";
  }
  return format == AudioFormat::Ogg ? "ogg" : format == AudioFormat::Flac ? "flac" : "mp3";
}

PlannedTrack PlanTrack(unsigned trackNumber, const char* prefix, AudioFormat format) {
  PlannedTrack track;
  int i = TrackEntryIndex(trackNumber);
  track.Number = trackNumber;
  track.Kind = EntryKind(i);
  track.Sectors = TrackExtent(i);
  track.LastOnDisc = trackNumber == DiscToc.LastTrack;
  // Two digits and a dot beyond the prefix: "%s%02u.%s".
  char number[16];
  std::snprintf(number, sizeof number, "%02u.", trackNumber);
  track.FileName = std::string(prefix) + number + TrackFileExtension(track.Kind, format);
  return track;
}

TrackPlan PlanTracks(const char* prefix, AudioFormat format) {
  TrackPlan plan;
  for (unsigned n = DiscToc.FirstTrack; n <= DiscToc.LastTrack; ++n) {
    plan.Tracks.push_back(PlanTrack(n, prefix, format));
  }
  return plan;
}
