/*
 * Turns output bytes into readable text and reads the golden files.
 */
#include "golden.h"

#include "run_program.h"

#include <cstdio>

std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        // A real line break follows the written one, so a failed comparison prints line by line.
        shown += "\\n\n";
        break;
      case '\b':
        shown += "\\b";
        break;
      // Doubled, so that a backslash followed by n does not look like a newline.
      case '\\':
        shown += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          shown += hex;
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown;
}

std::string Golden(const std::string& name) { return ReadFileBytes(std::string(MORVANE_GOLDEN_DIR) + "/" + name); }
