#include "tests/support/CliRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/GifDecode.h"
#include "tests/support/TempDir.h"

namespace leafloom::testsupport {

namespace {

std::string Slurp(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

}  // namespace

CliResult CliRunner::Run(const std::vector<std::string>& args, const CliRunOptions& options) const {
  // The output goes to files rather than pipes, so that a program that writes much cannot block
  // on a pipe nobody reads while the runner waits for it.
  const TempDir capture;
  const std::string outPath = capture.File("out"), errPath = capture.File("err");
  // Everything the child needs is made before the fork: after it, only system calls.
  std::string program = program_;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  CliResult r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!options.WorkingFolder.empty() && ::chdir(options.WorkingFolder.c_str()) != 0) ::_exit(125);
    if (options.FileSizeLimit) {
      // Without this the first write past the limit kills the process instead of failing.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed for " << CommandLine(program_, args);
    return r;
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(options.TimeoutSeconds)) {
      r.timedOut = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKb = usage.ru_maxrss;
  if (WIFEXITED(status)) r.exit = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  if (r.timedOut)
    ADD_FAILURE() << "killed after " << options.TimeoutSeconds
                  << " s: " << CommandLine(program_, args);
  return r;
}

}  // namespace leafloom::testsupport
