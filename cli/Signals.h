#pragma once
// Ending a run on Ctrl-C, SIGTERM or SIGHUP without leaving a temporary file behind.

namespace leafloom::cli {

/// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of unfinished writes (older
/// files of the same names stay as they were), print "interrupted" on standard error and end the
/// process with status 128 + the signal number. A signal the tool was started with ignored (as
/// nohup does with SIGHUP) stays ignored.
void InstallInterruptHandlers();

}  // namespace leafloom::cli
