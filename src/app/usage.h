#pragma once

// The usage text, on standard output.
void PrintUsage();
