#pragma once
// leafloom-cli as a child process that a test can watch and signal while it runs, and the
// folder its books live in. Standard input is empty, output and errors go to files, and the
// interrupting signals start at their defaults whatever the test runner was started with.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace leafloom::robustness {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Folder {
 public:
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "leafloom-child-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

struct ChildEnd {
  int exit = -1;   ///< exit status, or -1 when it did not exit normally
  int signal = 0;  ///< the signal that ended it
  bool timedOut = false;
  std::string out, err;
};

class CliChild {
 public:
  /// Starts leafloom-cli with exactly these arguments; its output and errors go to files in
  /// `scratch`.
  CliChild(const std::vector<std::string>& args, const Folder& scratch)
      : outPath_(scratch.File("child-out")), errPath_(scratch.File("child-err")) {
    std::vector<std::string> copies = args;
    std::string program = LEAFLOOM_CLI_PATH;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
  }
  ~CliChild() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  pid_t Pid() const { return pid_; }

  /// True while the child has not ended (it is reaped when it has).
  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) Reaped(status);
    return !ended_;
  }

  /// Waits for the end, killing the child after `seconds`.
  ChildEnd Wait(int seconds = 300) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        end_.timedOut = true;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        Reaped(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    end_.out = Slurp(outPath_);
    end_.err = Slurp(errPath_);
    return end_;
  }

 private:
  void Reaped(int status) {
    ended_ = true;
    if (WIFEXITED(status)) end_.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  }

  std::string outPath_, errPath_;
  pid_t pid_ = -1;
  bool ended_ = false;
  ChildEnd end_;
};

}  // namespace leafloom::robustness
