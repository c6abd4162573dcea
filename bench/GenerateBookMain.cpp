// Writes one of the benchmarks' generated books to standard output, so that scripts can run the
// tools on the books bench/README.md measures:
//   generate_book plain|poems|mixed BYTES > book.txt
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/GeneratedBook.h"

int main(int argc, char** argv) {
  const std::string kind = argc == 3 ? argv[1] : "";
  const std::size_t bytes = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0;
  std::string book;
  if (kind == "plain")
    book = leafloom::bench::GenerateBook(bytes);
  else if (kind == "poems")
    book = leafloom::bench::GeneratePoems(bytes);
  else if (kind == "mixed")
    book = leafloom::bench::GenerateMixedLines(bytes);
  else {
    std::cerr << "usage: generate_book plain|poems|mixed BYTES\n";
    return 2;
  }
  std::cout.write(book.data(), static_cast<std::streamsize>(book.size()));
  return std::cout ? 0 : 1;
}
