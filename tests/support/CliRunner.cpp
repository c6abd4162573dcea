/*
 * Runs the program under test as a child process that a test can poll, wait for or kill. Its input
 * comes from a pipe fed by a thread, a file or /dev/null. Its output goes to a capture file, a
 * file the caller names, or a pipe with no reader, and its errors always go to a capture file.
 * Running polls without blocking and records the exit status or signal, the elapsed time and the
 * peak memory. Wait polls until the child ends or its deadline passes, then joins the feeder and
 * reads the captured text.
 */
#include "tests/support/CliRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "tests/support/GifDecode.h"

namespace leafloom::testsupport {

namespace {

// Used only in failure messages: program p with args -q and "a b" gives p '-q' 'a b'.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

}  // namespace

// captureOut_ is false when output goes to the caller's file or to the closed pipe, so Wait leaves
// result_.out empty.
CliProcess::CliProcess(const std::string& program, const std::vector<std::string>& args,
                       const CliRunOptions& options)
    : commandLine_(CommandLine(program, args)),
      timeoutSeconds_(options.TimeoutSeconds),
      captureOut_(options.OutputFile.empty() && !options.OutputToClosedPipe) {
  // The output goes to files rather than pipes, so that a program that writes much cannot block
  // on a pipe nobody reads while the test waits for it.
  const std::string outPath = capture_.File("out"), errPath = capture_.File("err");
  // Everything the child needs is made before the fork: after it, only system calls.
  std::string path = program;
  // execv takes non-const char pointers, so argv points into copies that stay alive until the
  // exec.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of the exec'd program; dup2 clears that flag on descriptors
  // 0 and 1, so only those survive.
  if (options.Input && ::pipe2(inputPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  if (options.OutputToClosedPipe && ::pipe2(outputPipe, O_CLOEXEC) != 0)
    ADD_FAILURE() << "pipe failed";
  const std::string inPath = options.InputFile.empty() ? "/dev/null" : options.InputFile;
  const std::string stdoutPath = options.OutputFile.empty() ? outPath : options.OutputFile;

  // Taken before the fork, so Reaped's seconds and Wait's deadline both count from here.
  start_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Whatever the test runner was started with, the program gets the signals' defaults.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exit codes 125, 126 and 127 tell a failed chdir, a failed open and a failed exec apart.
    if (!options.WorkingFolder.empty() && ::chdir(options.WorkingFolder.c_str()) != 0) ::_exit(125);
    if (options.FileSizeLimit) {
      // Without this the first write past the limit kills the process instead of failing.
      ::signal(SIGXFSZ, SIG_IGN);
      // Both the soft and the hard limit are set, so the program cannot raise its own limit.
      const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = inputPipe[0] >= 0 ? inputPipe[0] : ::open(inPath.c_str(), O_RDONLY);
    const int out = outputPipe[1] >= 0
                        ? outputPipe[1]
                        : ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent keeps only the input pipe's write end. Closing outputPipe[0] leaves the child's
  // stdout pipe with no reader.
  for (int end : {inputPipe[0], outputPipe[0], outputPipe[1]})
    if (end >= 0) ::close(end);
  if (inputPipe[1] >= 0) {
    feeder_ = std::thread([fd = inputPipe[1], bytes = *options.Input] {
      // A program that stops reading must not end the test with SIGPIPE: the write fails.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      // Partial writes resume at `at`. EINTR is retried, and 0 or an error such as EPIPE after the
      // child closes stdin stops feeding.
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  // Marked ended so that Running and the destructor never wait on pid -1.
  if (pid_ < 0) {
    ended_ = true;
    ADD_FAILURE() << "fork failed for " << commandLine_;
  }
}

CliProcess::~CliProcess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // After the kill the pipe has no reader, so a feeder blocked on a full pipe gets an error and
  // can be joined.
  if (feeder_.joinable()) feeder_.join();
}

void CliProcess::Reaped(int status) {
  ended_ = true;
  result_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (WIFEXITED(status)) result_.exit = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
}

bool CliProcess::Running() {
  if (ended_) return false;
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, to get the child's peak resident size in kilobytes.
  if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
    result_.maxRssKb = usage.ru_maxrss;
    Reaped(status);
  }
  return !ended_;
}

CliResult CliProcess::Wait() {
  if (pid_ < 0) return result_;
  // The timeout runs from the start, not from this call, so time spent before Wait counts.
  const auto deadline = start_ + std::chrono::seconds(timeoutSeconds_);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      result_.timedOut = true;
      ::kill(pid_, SIGKILL);
      int status = 0;
      rusage usage{};
      ::wait4(pid_, &status, 0, &usage);
      result_.maxRssKb = usage.ru_maxrss;
      Reaped(status);
      ADD_FAILURE() << "killed after " << timeoutSeconds_ << " s: " << commandLine_;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joined before reading results, so feeding has finished by the time Wait returns.
  if (feeder_.joinable()) feeder_.join();
  if (captureOut_) result_.out = ReadFileText(capture_.File("out"));
  result_.err = ReadFileText(capture_.File("err"));
  return result_;
}

std::unique_ptr<CliProcess> CliRunner::Start(const std::vector<std::string>& args,
                                             const CliRunOptions& options) const {
  return std::make_unique<CliProcess>(program_, args, options);
}

CliResult CliRunner::Run(const std::vector<std::string>& args, const CliRunOptions& options) const {
  return Start(args, options)->Wait();
}

// For path a.gif, 3 frames and a 100-byte file this gives "a.gif: 3 frames, 100 bytes\n"; an empty
// file means the size is read from path.
std::string WrittenLine(const std::string& path, int frames, const std::string& file) {
  return path + ": " + std::to_string(frames) + " frames, " +
         std::to_string(ReadFileBytes(file.empty() ? path : file).size()) + " bytes\n";
}

}  // namespace leafloom::testsupport
