#pragma once
// Ending a run on Ctrl-C, SIGTERM or SIGHUP without leaving a temporary file behind.

#include <string>

namespace leafloom::cli {

/// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of unfinished writes (older
/// files of the same names stay as they were), print "interrupted" on standard error and end the
/// process with status 128 + the signal number. A signal the tool was started with ignored (as
/// nohup does with SIGHUP) stays ignored.
void InstallInterruptHandlers();

/// From now on an interrupt also removes `file` and then the folder `folder` (when empty); empty
/// names remove nothing. Paths longer than PATH_MAX are left alone.
void RemoveOnInterrupt(const std::string& file, const std::string& folder);

}  // namespace leafloom::cli
