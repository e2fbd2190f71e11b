/*
 * Turns a RunLog into the log's text in one pass, appending to a single string: the run's own
 * keys, the table of contents, a section for each track, then the ending. Line gives each key its
 * form, and the small helpers above the formatter turn one value into words, so that an empty list
 * reads "none" rather than as a blank. Nothing is kept between calls, and nothing is written to a
 * file here.
 */
#include "proof/run_log.h"

#include <cstdio>

namespace {

std::string Hex8(uint32_t value) {
  char text[16];
  // Padded with zeros to the full eight digits: 0x1A2B gives "00001A2B".
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string Line(const char* key, const std::string& value, bool inSection = true) {
  return std::string(inSection ? "  " : "") + key + ": " + value + "\r\n";
}

// The control field's bits by the names cue sheets give them.
std::string ControlNames(uint8_t control) {
  std::string names;
  const struct {
    uint8_t bit;
    const char* name;
  } kBits[] = {{0x04, "DATA"}, {0x08, "4CH"}, {0x02, "DCP"}, {0x01, "PRE"}};
  // The order of kBits, not that of the bits, is the order of the names: control 0x06 gives "DATA
  // DCP".
  for (const auto& bit : kBits) {
    if (control & bit.bit) {
      names += names.empty() ? "" : " ";
      names += bit.name;
    }
  }
  return names.empty() ? "none" : names;
}

std::string Outcome(const LogTrack& track) {
  switch (track.Outcome) {
    case LogOutcome::NotAskedFor:
      return "not asked for";
    case LogOutcome::NotReached:
      return "not reached";
    case LogOutcome::Whole:
      return "whole";
    case LogOutcome::KeptAsPart:
      return "kept as " + track.KeptAs;
    case LogOutcome::Failed:
      return "failed, nothing kept";
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  return "";
}

std::string ReReadList(const std::vector<LogReRead>& sectors) {
  if (sectors.empty()) {
    return "none";
  }
  std::string text;
  for (const LogReRead& sector : sectors) {
    // Sector 1200 read four times in all gives "1200x4"; the space goes before each item but the
    // first.
    text += (text.empty() ? "" : " ") + std::to_string(sector.Lba) + "x" + std::to_string(sector.Reads);
  }
  return text;
}

const char* RawSectorsSaid(LogRawSectors raw) {
  switch (raw) {
    case LogRawSectors::AsRead:
      return "as read";
    case LogRawSectors::RebuiltAsMode1:
      return "rebuilt from the user data as Mode 1";
    case LogRawSectors::NotRebuiltXa:
      return "XA Mode 2 Form 1, not rebuilt: the user data do not hold their subheaders";
  }
  return "";
}

}  // namespace

std::string FormatSectorList(const std::vector<int32_t>& lbas) {
  if (lbas.empty()) {
    return "none";
  }
  std::string text;
  for (size_t i = 0; i < lbas.size();) {
    size_t last = i;
    // A run grows while the next LBA is exactly one higher: 10, 11, 12, 20 gives "10-12 20". The
    // list must come in ascending order for neighbours to join, and a repeated LBA starts a new
    // item.
    while (last + 1 < lbas.size() && lbas[last + 1] == lbas[last] + 1) {
      ++last;
    }
    text += (text.empty() ? "" : " ") + std::to_string(lbas[i]);
    if (last > i) {
      text += "-" + std::to_string(lbas[last]);
    }
    i = last + 1;
  }
  return text;
}

std::string FormatRunLog(const RunLog& log) {
  std::string text = "MORVANE rip log, form 1\r\n";
  text += Line("Program", log.Program, false);
  text += Line("Options", log.Options, false);
  text += Line("Drive vendor", log.Drive.Vendor, false);
  text += Line("Drive product", log.Drive.Product, false);
  text += Line("Drive revision", log.Drive.Revision, false);
  text += Line("C2 error pointers", log.Drive.C2, false);
  text += Line("Read offset correction", std::to_string(log.Drive.OffsetSamples) + " samples", false);

  const LogToc& toc = log.Toc;
  text += "\r\nTable of contents\r\n";
  text += Line("Tracks", std::to_string(toc.FirstTrack) + "-" + std::to_string(toc.LastTrack));
  text += Line("Sessions", toc.Sessions == 0 ? "not known" : std::to_string(toc.Sessions));
  for (const LogTocTrack& track : toc.Tracks) {
    char row[160];
    // The strings behind the c_str() calls are temporaries that live until this statement ends,
    // long enough for snprintf to copy them into row.
    std::snprintf(row, sizeof row, "%u, %s, start %d, length %s, control %02X (%s), session %s", track.Number,
                  track.Data ? "data" : "audio", static_cast<int>(track.Start),
                  track.Length < 0 ? "not known" : std::to_string(track.Length).c_str(), track.Control,
                  ControlNames(track.Control).c_str(),
                  track.Session == 0 ? "not known" : std::to_string(track.Session).c_str());
    text += Line("Track", row);
  }
  text += Line("Lead-out", toc.LeadOut < 0 ? "none" : std::to_string(toc.LeadOut));

  for (const LogTrack& track : log.Tracks) {
    text += "\r\nTrack " + std::to_string(track.Number) + "\r\n";
    text += Line("Kind", track.Data ? "data" : "audio");
    text += Line("File", track.File);
    text += Line("Outcome", Outcome(track));
    // Nothing was read for such a track, so its section ends with the outcome. A parser has to
    // accept a track without the keys that follow.
    if (track.Outcome == LogOutcome::NotAskedFor || track.Outcome == LogOutcome::NotReached) {
      continue;
    }
    text += Line("Sectors copied", std::to_string(track.SectorsCopied));
    text += Line("Read errors", FormatSectorList(track.ReadErrors));
    if (!track.Data) {
      text += Line("Re-read", ReReadList(track.ReRead));
      text += Line("Concealed", FormatSectorList(track.Concealed));
    }
    // With no sector copied there is nothing to sum, and the checksum lines are left out rather
    // than printed as zeros that look like real values.
    if (!track.HasChecksums) {
      continue;
    }
    text += Line("Copy CRC", Hex8(track.CopyCrc));
    text += Line("Verify CRC", track.Verified ? Hex8(track.VerifyCrc) : "not verified");
    if (track.Data) {
      text += Line("Raw SHA-1", track.RawSha1.empty() ? "not given" : track.RawSha1);
      text += Line("Raw sectors", RawSectorsSaid(track.RawSectors));
    } else {
      text += Line("AccurateRip v1", Hex8(track.AccurateRipV1));
      text += Line("AccurateRip v2", Hex8(track.AccurateRipV2));
    }
  }
  text += "\r\nRun\r\n";
  text += Line("Ending", log.Ending);
  return text;
}
