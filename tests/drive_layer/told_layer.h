// The layer as the manager puts it over a drive, named "D:", the lines it
// tells kept for the test to compare.
#pragma once

#include "served_drive.h"

#include "cdrom/drive.h"

#include <string>
#include <vector>

struct ToldLayer {
  std::vector<std::string> told;
  drive_layer::ServedDrive drive;
  ToldLayer(cdrom::Drive& below, bool readAhead)
      : drive(below,
              "D:", drive_layer::LayerOptions{readAhead, drive_layer::DrivePacing(), [this](const std::string& line) {
                                                told.push_back(line);
                                              }}) {}
};
