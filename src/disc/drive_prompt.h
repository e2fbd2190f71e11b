// The one prompt at which the user picks a drive, for ASPI devices and
// drive letters alike.
#pragma once

// Once the caller has listed count drives (2 or more, numbered from 1):
// prints the prompt, reads one character from standard input and returns
// the chosen number, 1 to count. A character that picks no listed drive
// (end of input, a line end, a digit out of range) chooses 1, and one line
// on standard error says so, naming the first drive as firstDrive words it
// (as its line of the list does). Only that one character is read; the
// rest of the typed line stays unread.
unsigned PromptForDrive(unsigned count, const char* firstDrive);
