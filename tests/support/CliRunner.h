#pragma once
// Runs a built program the way a user would, with no shell in between: its standard input is
// empty, its standard output and error are kept, and a run that does not end by itself within
// the timeout is killed and fails the test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace leafloom::testsupport {

struct CliResult {
  int exit = -1;   ///< exit status, or -1 when the process did not exit normally
  int signal = 0;  ///< the signal that ended it, 0 for none
  bool timedOut = false;
  double seconds = 0;  ///< wall time of the run
  long maxRssKb = 0;   ///< peak resident size of the process
  std::string out, err;
};

struct CliRunOptions {
  /// The folder the program starts in; empty: the test's own.
  std::string WorkingFolder;
  int TimeoutSeconds = 120;
  /// The largest size any file of the program may grow to (RLIMIT_FSIZE): writes past it fail
  /// the way they do on a full disk.
  std::optional<std::uint64_t> FileSizeLimit;
};

class CliRunner {
 public:
  explicit CliRunner(std::string program) : program_(std::move(program)) {}

  /// Runs the program with exactly these arguments and waits for it (or its timeout).
  CliResult Run(const std::vector<std::string>& args, const CliRunOptions& options = {}) const;

 private:
  std::string program_;
};

}  // namespace leafloom::testsupport
