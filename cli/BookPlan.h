#pragma once
// Which books a command line names and where each one's files go: folders searched for books
// with -r, and the files and folders that -o names in place of the places beside each book.

#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/ConversionHost.h"

namespace leafloom::cli {

/// The name that stands for standard input as a book and for standard output with -o.
inline constexpr char kStandardStream[] = "-";

/// A command line whose options do not fit together; nothing has been read or written.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlannedBook {
  /// The book as messages name it: as given, or the folder given joined with the path below it.
  std::string Book;
  /// Empty fields: beside the book.
  BookPlaces Places;
};

struct BookPlan {
  std::vector<PlannedBook> Books;
  /// Without -o: the books are written beside themselves, where a pipe or device has no place.
  bool Beside = true;
  /// -o -: the only book's GIF goes to standard output.
  bool ToStandardOutput = false;
  /// One "path: message" line for every folder that could not be searched.
  std::vector<std::string> Failures;
  /// One line for every folder searched that holds no book.
  std::vector<std::string> Warnings;
};

/// True for the names through which a process reaches its standard input (/dev/stdin,
/// /dev/fd/0, /proc/self/fd/0): a descriptor, not a file in a folder.
bool NamesStandardInput(const std::string& path);

/// True where a file written at `path` would land in /dev or /proc (by the name as given or
/// through links), which hold devices and processes, not files of ours; /dev/shm is an ordinary
/// folder.
bool InSystemFolder(const std::string& path);

/// What the options ask for. `output` is -o's value (empty: none); with `recursive` a folder
/// given as a book stands for every *.txt file below it, in sorted order; `volumes` says whether
/// books become volumes. -o /dev/stdout (or /dev/fd/1, /proc/self/fd/1) is -o -. Raises
/// UsageError for -o values that cannot serve these books, and for any other in /dev or /proc.
BookPlan PlanBooks(const std::vector<std::string>& named, const std::string& output, bool recursive,
                   bool volumes);

}  // namespace leafloom::cli
