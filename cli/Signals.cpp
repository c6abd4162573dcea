#include "cli/Signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/Stream.h"

namespace leafloom::cli {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: the other threads may be anywhere, holding any lock. Unnamed
// temporary files need nothing; they vanish with the process.
void OnInterrupt(int number) {
  RemoveTemporaryFiles();
  static constexpr char kMessage[] = "interrupted\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(128 + number);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // A second signal waits rather than interrupting the clean-up.
  sigemptyset(&action.sa_mask);
  for (int number : kInterrupts) sigaddset(&action.sa_mask, number);
  for (int number : kInterrupts) {
    struct sigaction previous {};
    if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

}  // namespace leafloom::cli
