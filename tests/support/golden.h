// Comparing whole outputs with golden files, with the control bytes shown.
#pragma once

#include <string>

// "\r", "\n", "\b" and other control bytes written out visibly.
std::string Visible(const std::string& bytes);

// The golden file tests/golden/NAME.
std::string Golden(const std::string& name);

// gtest assertion body: actual equals expected, both shown visibly otherwise.
#define EXPECT_BYTES_EQ(expected, actual) EXPECT_EQ(Visible(expected), Visible(actual))
