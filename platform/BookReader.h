#pragma once
// A book's file read and decoded into ANSI (GB18030) text piece by piece, so that no part of the
// program holds the whole book: what ReadWholeFile and DecodeBookText give, in pieces.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace leafloom {

class BookReader {
 public:
  static constexpr std::size_t kDefaultPieceBytes = std::size_t{64} * 1024;

  /// Opens the book and reads it through once: a file that cannot be read raises EFOpenError as
  /// ReadWholeFile does, before an unknown encoding raises EConvertError as DecodeBookText does,
  /// and "auto" learns whether the whole book is UTF-8. The file is read `pieceBytes` at a time.
  BookReader(const std::string& path, const std::string& encoding,
             std::size_t pieceBytes = kDefaultPieceBytes);
  ~BookReader();
  BookReader(const BookReader&) = delete;
  BookReader& operator=(const BookReader&) = delete;

  /// The next piece of the book's ANSI text, valid until the next call; false at the book's end.
  /// The pieces together are DecodeBookText of the whole file.
  bool Next(std::string_view& text);

 private:
  std::size_t ReadPiece();

  FileReader file_;
  std::string piece_;
  // A file that cannot be read twice (a pipe) is kept from the first reading, as before.
  std::string kept_;
  std::size_t keptAt_ = 0;
  bool keep_ = false;
  std::unique_ptr<BookDecoder> decoder_;
  bool finished_ = false;
};

}  // namespace leafloom
