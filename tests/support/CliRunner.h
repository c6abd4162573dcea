#pragma once
// Runs a built program the way a user would, with no shell in between: its standard input is
// empty unless told otherwise, its standard output and error are kept, the interrupting signals
// start at their defaults, and a run that does not end by itself within the timeout is killed and
// fails the test.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace leafloom::testsupport {

struct CliResult {
  int exit = -1;   ///< exit status, or -1 when the process did not exit normally
  int signal = 0;  ///< the signal that ended it, 0 for none
  bool timedOut = false;
  double seconds = 0;  ///< wall time from the start to the end
  long maxRssKb = 0;   ///< peak resident size of the process
  std::string out, err;
};

struct CliRunOptions {
  /// The folder the program starts in; empty: the test's own.
  std::string WorkingFolder;
  /// Seconds from the start after which the program is killed.
  int TimeoutSeconds = 120;
  /// The largest size any file of the program may grow to (RLIMIT_FSIZE): writes past it fail
  /// the way they do on a full disk.
  std::optional<std::uint64_t> FileSizeLimit;
  /// Bytes the program reads on standard input, through a pipe; none: standard input is
  /// /dev/null (or InputFile).
  std::optional<std::string> Input;
  /// A file opened as standard input, as a shell's "<" does.
  std::string InputFile;
  /// A file opened as standard output (a terminal, /dev/full) instead of capturing it; `out` stays
  /// empty.
  std::string OutputFile;
  /// Standard output is a pipe nobody reads: writing to it fails with EPIPE.
  bool OutputToClosedPipe = false;
};

/// A started run, for a test that watches or signals the program before waiting for its end.
/// A program still running when this is destroyed is killed.
class CliProcess {
 public:
  CliProcess(const std::string& program, const std::vector<std::string>& args,
             const CliRunOptions& options);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t Pid() const { return pid_; }
  /// True while the program has not ended (it is reaped once it has).
  bool Running();
  /// Waits for the end, or kills the program at the timeout (a test failure).
  CliResult Wait();

 private:
  void Reaped(int status);

  std::string commandLine_;
  int timeoutSeconds_;
  bool captureOut_;
  TempDir capture_;
  pid_t pid_ = -1;
  std::thread feeder_;  // writes CliRunOptions::Input into the program's standard input
  bool ended_ = false;
  CliResult result_;
  std::chrono::steady_clock::time_point start_;
};

class CliRunner {
 public:
  explicit CliRunner(std::string program) : program_(std::move(program)) {}

  /// Starts the program with exactly these arguments.
  std::unique_ptr<CliProcess> Start(const std::vector<std::string>& args,
                                    const CliRunOptions& options = {}) const;
  /// Runs the program with exactly these arguments to its end (or its timeout).
  CliResult Run(const std::vector<std::string>& args, const CliRunOptions& options = {}) const;

 private:
  std::string program_;
};

/// The line leafloom-cli prints for a file it wrote: the path as it was given, the frame count
/// and the size, read from `file` (empty: the path itself) where the path is relative to
/// another folder than the test's.
std::string WrittenLine(const std::string& path, int frames, const std::string& file = "");

}  // namespace leafloom::testsupport
