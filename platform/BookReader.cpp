#include "platform/BookReader.h"

#include <algorithm>

namespace leafloom {

BookReader::BookReader(const std::string& path, const std::string& encoding, std::size_t pieceBytes)
    : file_(path), piece_(std::max<std::size_t>(pieceBytes, 1), '\0'), keep_(!file_.Regular()) {
  // The first reading finds read errors before any page is made, as reading the whole file
  // did, and whether the whole book is UTF-8, which "auto" must know before decoding a byte.
  constexpr std::size_t kHeadBytes = 3;  // the longest byte-order mark
  std::string head;
  Utf8Validator validator;
  while (const std::size_t n = ReadPiece()) {
    const std::string_view bytes(piece_.data(), n);
    if (head.size() < kHeadBytes) head.append(bytes.substr(0, kHeadBytes - head.size()));
    validator.Add(bytes);
    if (keep_) kept_.append(bytes);
  }
  if (keep_)
    keptAt_ = 0;
  else
    file_.Rewind();
  decoder_ = std::make_unique<BookDecoder>(encoding, head, validator.Valid());
}

BookReader::~BookReader() = default;

std::size_t BookReader::ReadPiece() {
  if (!keep_ || !decoder_) return file_.Read(piece_.data(), piece_.size());
  const std::size_t n = std::min(piece_.size(), kept_.size() - keptAt_);
  kept_.copy(piece_.data(), n, keptAt_);
  keptAt_ += n;
  return n;
}

bool BookReader::Next(std::string_view& text) {
  while (!finished_) {
    const std::size_t n = ReadPiece();
    if (n == 0) {
      finished_ = true;
      text = decoder_->Finish();
    } else {
      text = decoder_->Decode(std::string_view(piece_.data(), n));
    }
    // A piece may end inside a character and give no text yet.
    if (!text.empty()) return true;
  }
  return false;
}

}  // namespace leafloom
