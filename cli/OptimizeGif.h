#pragma once
// leafloom-cli --optimize-gif: GIF files made smaller in place, one line a file.

#include <ostream>
#include <string>
#include <vector>

#include "gif/screen/OptimizeLevel.h"

namespace leafloom::cli {

/// Optimises each file in place at `level`, even after one that fails: one line a file on out
/// ("path: B -> A bytes (P %)", or "path: B bytes, kept: why"), and "path: message" on err for
/// a file that cannot be read or written. False when any file failed or was kept for a fault
/// (a damaged frame, a new file that would not show the same).
bool OptimizeGifFiles(const std::vector<std::string>& files, OptimizeLevel level, std::ostream& out,
                      std::ostream& err);

}  // namespace leafloom::cli
