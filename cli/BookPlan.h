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

/// What the options ask for. `output` is -o's value (empty: none); with `recursive` a folder
/// given as a book stands for every *.txt file below it, in sorted order; `volumes` says whether
/// books become volumes. Raises UsageError for -o values that cannot serve these books.
BookPlan PlanBooks(const std::vector<std::string>& named, const std::string& output, bool recursive,
                   bool volumes);

}  // namespace leafloom::cli
