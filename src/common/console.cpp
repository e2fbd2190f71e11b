/*
 * Writes through C stdio, handing variable arguments on as a va_list, and flushes the stream
 * before each function returns.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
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
  fflush(stdout);
}
