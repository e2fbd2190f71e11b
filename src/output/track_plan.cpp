/*
 * Turns the table of contents into the plan a run copies by. PlanTracks calls PlanTrack for each
 * number from FirstTrack to LastTrack, then sets the one mark that needs the whole list,
 * LastAudioOnDisc; a track planned by PlanTrack alone has it false.
 */
#include "output/track_plan.h"

#include <cstdio>

const char* TrackFileExtension(TrackKind kind, bool raw, AudioFormat format) {
  if (raw) {
    return "bin";
  }
  if (kind == TrackKind::Data) {
    return "iso";
  }
  return format == AudioFormat::Ogg ? "ogg" : format == AudioFormat::Flac ? "flac" : "mp3";
}

PlannedTrack PlanTrack(const DiscTocImage& toc, unsigned trackNumber, const char* prefix, bool raw,
                       AudioFormat format) {
  PlannedTrack track;
  int i = TrackEntryIndex(toc, trackNumber);
  track.Number = trackNumber;
  track.Kind = EntryKind(toc, i);
  track.Sectors = TrackExtent(toc, i);
  track.LastOnDisc = trackNumber == toc.LastTrack;
  track.FirstOnDisc = trackNumber == toc.FirstTrack;
  // Keeps the low four bits, Control, and drops the ADR half: 0x14 gives 4.
  track.Control = toc.TrackData[i].AdrControl & 0x0F;
  track.Raw = raw;
  // Two digits and a dot beyond the prefix: "%s%02u.%s".
  char number[16];
  std::snprintf(number, sizeof number, "%02u.", trackNumber);
  track.FileName = std::string(prefix) + number + TrackFileExtension(track.Kind, raw, format);
  return track;
}

TrackPlan PlanTracks(const DiscTocImage& toc, const char* prefix, bool raw, AudioFormat format) {
  TrackPlan plan;
  for (unsigned n = toc.FirstTrack; n <= toc.LastTrack; ++n) {
    plan.Tracks.push_back(PlanTrack(toc, n, prefix, raw, format));
  }
  // Searched from the back, so closing data tracks are passed over: with audio 1 to 3 and data 4,
  // track 3 is marked.
  for (auto track = plan.Tracks.rbegin(); track != plan.Tracks.rend(); ++track) {
    if (track->Kind == TrackKind::Audio) {
      track->LastAudioOnDisc = true;
      break;
    }
  }
  return plan;
}
