// Names folded as a folder that ignores case compares them: Unicode's simple
// case folding (one code point to one), the nearest to what NTFS's upcase
// table and ext4's casefold folders do.
#pragma once

#include <cstdint>

// The code point that c folds to; c itself when it has no folding.
uint32_t FoldCase(uint32_t c);
