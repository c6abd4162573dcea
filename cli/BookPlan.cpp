#include "cli/BookPlan.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "conversion/ConversionRun.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace leafloom::cli {

namespace {

namespace fs = std::filesystem;

bool IsTextBookName(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 't';
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FolderFailure(const std::string& folder, const std::error_code& error) {
  return folder + ": " + EFOpenError(folder, ErrnoText(error.value())).what();
}

// Adds the books in root/below and in every folder beneath it, as paths relative to root.
// Links to books are books; links to folders are not followed, so no folder is searched twice
// and no loop is walked.
void SearchFolder(const std::string& root, const std::string& below,
                  std::vector<std::string>& found, BookPlan& plan) {
  const std::string folder = Join(root, below);
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  std::vector<std::string> books;
  std::vector<std::string> subfolders;
  bool holdsVolumes = false;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    std::error_code typeError;
    if (entries->is_directory(typeError) && !entries->is_symlink(typeError)) {
      subfolders.push_back(name);
      continue;
    }
    if (name == "00001.gif") holdsVolumes = true;
    if (IsTextBookName(name) && entries->is_regular_file(typeError)) books.push_back(name);
  }
  if (error) {
    plan.Failures.push_back(FolderFailure(folder, error));
    return;
  }
  for (const std::string& name : books) {
    // The contents.txt a volume folder holds is the list of its volumes, not a book.
    if (holdsVolumes && name == "contents.txt") continue;
    found.push_back(Join(below, name));
  }
  for (const std::string& name : subfolders) SearchFolder(root, Join(below, name), found, plan);
}

std::string AbsoluteName(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return WithoutTrailingSlashes((error ? fs::path(path) : absolute).lexically_normal().string());
}

// The names of descriptor `fd` of this process, beside the short ones /dev/stdin and
// /dev/stdout.
bool NamesDescriptor(const std::string& path, int fd, std::string_view shortName) {
  const std::string name = AbsoluteName(path);
  const std::string number = "/fd/" + std::to_string(fd);
  for (const std::string& folder :
       {std::string("/dev"), std::string("/proc/self"), std::string("/proc/thread-self"),
        "/proc/" + std::to_string(::getpid())})
    if (name == folder + number) return true;
  return name == shortName;
}

bool UnderSystemFolder(const std::string& name) {
  const auto in = [&](std::string_view root) {
    return name.starts_with(root) && (name.size() == root.size() || name[root.size()] == '/');
  };
  return (in("/dev") && !in("/dev/shm")) || in("/proc");
}

struct NamedBook {
  std::string Book;
  std::string Below;  // the folder below the searched one that holds it, for -o to mirror
};

}  // namespace

bool NamesStandardInput(const std::string& path) {
  return NamesDescriptor(path, STDIN_FILENO, "/dev/stdin");
}

bool InSystemFolder(const std::string& path) {
  const std::string name = AbsoluteName(path);
  if (UnderSystemFolder(name)) return true;
  // Through links: the folder the file would be made in, as the kernel finds it.
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(fs::path(name).parent_path(), error);
  return !error && UnderSystemFolder(WithoutTrailingSlashes(folder.string()));
}

BookPlan PlanBooks(const std::vector<std::string>& named, const std::string& givenOutput,
                   bool recursive, bool volumes) {
  // A file made in /dev or /proc would stand beside (as root, even in place of) a device.
  std::string output = givenOutput;
  if (NamesDescriptor(output, STDOUT_FILENO, "/dev/stdout"))
    output = kStandardStream;
  else if (!output.empty() && output != kStandardStream && InSystemFolder(output))
    throw UsageError("-o " + output +
                     ": /dev and /proc hold devices and processes, not files; send the GIF to "
                     "standard output with -o - instead");
  BookPlan plan;
  std::vector<NamedBook> books;
  bool searched = false;
  if (std::count(named.begin(), named.end(), kStandardStream) > 1)
    throw UsageError("standard input (-) can be read only once");
  for (const std::string& name : named) {
    if (!recursive || name == kStandardStream || !FolderExists(name)) {
      books.push_back({name, ""});
      continue;
    }
    searched = true;
    std::vector<std::string> found;
    const std::size_t failures = plan.Failures.size();
    SearchFolder(name, "", found, plan);
    std::sort(found.begin(), found.end());
    if (found.empty() && plan.Failures.size() == failures)
      plan.Warnings.push_back(name + ": no .txt file in this folder or below it");
    for (const std::string& below : found)
      books.push_back({Join(name, below), fs::path(below).parent_path().string()});
  }

  plan.Beside = output.empty();
  plan.ToStandardOutput = output == kStandardStream;
  if (plan.ToStandardOutput) {
    if (named.size() != 1 || searched)
      throw UsageError("-o -: standard output takes the GIF of one book");
    if (volumes) throw UsageError("-o -: standard output takes one GIF, not volumes");
  }
  // One book named goes to the file (or volume folder) named; several go into the folder named,
  // each under its usual name. With volumes, one book's folder named without a closing "/" is
  // its volume folder also once it exists, so that a second run replaces the first one's
  // volumes instead of nesting new ones in it.
  const bool intoFolder = !output.empty() && !plan.ToStandardOutput &&
                          (named.size() > 1 || searched || output.back() == '/' ||
                           (FolderExists(output) && !(volumes && named.size() == 1)));
  std::error_code ignored;
  if (intoFolder && !FolderExists(output) && fs::exists(fs::symlink_status(output, ignored)))
    throw UsageError("-o " + output + ": not a folder, and the books need one");
  const std::string base = WithoutTrailingSlashes(output);

  for (const NamedBook& named : books) {
    PlannedBook book{named.Book, {}};
    if (named.Book == kStandardStream) {
      if (intoFolder)
        throw UsageError("-o " + output +
                         ": standard input has no name to keep in a folder; convert it alone "
                         "with -o FILE");
      book.Places.Source = "/dev/stdin";
    }
    if (intoFolder) {
      const std::string name = fs::path(named.Book).filename().string();
      const std::string folder = Join(base, named.Below);
      if (volumes)
        book.Places.VolumeFolder = Join(folder, VolumeFolder(name));
      else
        book.Places.File = Join(folder, name + ".gif");
    } else if (!output.empty() && !plan.ToStandardOutput) {
      (volumes ? book.Places.VolumeFolder : book.Places.File) = output;
    }
    plan.Books.push_back(std::move(book));
  }
  return plan;
}

}  // namespace leafloom::cli
