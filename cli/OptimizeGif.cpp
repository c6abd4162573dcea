/*
 * Optimises each named file in turn, writing one line per file to out or err, and carries on past
 * any file that throws; the result turns false once a file throws or is kept for a fault.
 */
#include "cli/OptimizeGif.h"

#include <cstdio>
#include <exception>

#include "gif/screen/Optimizer.h"

namespace leafloom::cli {

bool OptimizeGifFiles(const std::vector<std::string>& files, OptimizeLevel level, std::ostream& out,
                      std::ostream& err) {
  bool intact = true;
  for (const std::string& file : files) {
    try {
      const OptimizeOutcome outcome = OptimizeGifFile(file, level);
      if (outcome.Replaced) {
        // The new size as a share of the old, to one decimal: 1000 bytes down to 850 prints "85.0
        // %".
        char share[32];
        std::snprintf(share, sizeof share, "%.1f",
                      100.0 * static_cast<double>(outcome.BytesAfter) /
                          static_cast<double>(outcome.BytesBefore));
        out << file << ": " << outcome.BytesBefore << " -> " << outcome.BytesAfter << " bytes ("
            << share << " %)\n";
      } else {
        out << file << ": " << outcome.BytesBefore << " bytes, kept: " << outcome.Kept << '\n';
        intact = intact && !outcome.Fault;
      }
    } catch (const std::exception& e) {
      // A fault of ours (a logic_error) is reported as any other failure: never as "kept".
      out.flush();
      err << file << ": " << e.what() << '\n';
      intact = false;
    }
    out.flush();
  }
  return intact;
}

}  // namespace leafloom::cli
