#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>
TEST(X, Y) {}
