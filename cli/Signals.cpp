#include "cli/Signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/Stream.h"

namespace leafloom::cli {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// What RemoveOnInterrupt named, in fixed buffers the handler can read without allocating; the
// flag is cleared while they change.
char removedFile[PATH_MAX];
char removedFolder[PATH_MAX];
std::atomic<bool> removing{false};

// Only async-signal-safe calls: the other threads may be anywhere, holding any lock. Unnamed
// temporary files need nothing; they vanish with the process.
void OnInterrupt(int number) {
  RemoveTemporaryFiles();
  if (removing.load()) {
    ::unlink(removedFile);
    ::rmdir(removedFolder);
  }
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

void RemoveOnInterrupt(const std::string& file, const std::string& folder) {
  removing.store(false);
  if (file.empty() || file.size() >= PATH_MAX || folder.size() >= PATH_MAX) return;
  std::memcpy(removedFile, file.c_str(), file.size() + 1);
  std::memcpy(removedFolder, folder.c_str(), folder.size() + 1);
  removing.store(true);
}

}  // namespace leafloom::cli
