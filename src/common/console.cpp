/*
 * Formats text for the two standard streams and flushes after each print. The prints to standard
 * output also record in lineOpen whether their text ended in a newline, and EndOpenLine acts on
 * that record.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Whether standard output's last text left its line open.
bool lineOpen = false;

void Note(const char* text, int length) {
  if (length > 0) {
    lineOpen = text[length - 1] != '\n';
  }
}

}  // namespace

void Print(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
    fputs(text, stdout);
    Note(text, length);
  } else {
    // Reached when the text needs 8192 bytes or more, or vsnprintf failed. The first pass used up
    // args, so it is started again.
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    // The end of this text was not looked at, so the line counts as open.
    lineOpen = true;
  }
  fflush(stdout);
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fflush(stderr);
}

void PrintText(const char* text) {
  fputs(text, stdout);
  Note(text, static_cast<int>(std::strlen(text)));
  fflush(stdout);
}

void EndOpenLine() {
  if (lineOpen) {
    PrintText("\r\n");
  }
}
