// Console output. Every print is flushed at once: several texts of the
// program leave their line open for what follows, and the progress line
// must be seen while a track is copied.
#pragma once

// printf to standard output, flushed.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf to standard error, flushed.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text as it stands (a "%" in it is no conversion), flushed.
void PrintText(const char* text);

// Ends standard output's line with "\r\n" when the last text left it open
// (a progress line that did not reach "done!"), so that what follows starts
// a line of its own; nothing otherwise.
void EndOpenLine();
