#pragma once
// Reading a small file of settings or data whole, in bounded memory and time: a
// file larger than the reader's bound (one no real file of its kind reaches) is
// not read at all, however large it is.
#include <cstddef>
#include <string>

namespace platform {

enum class BoundedRead {
  Read,      // the content is the whole file
  Missing,   // the file could not be opened
  TooLarge,  // the file holds more than the bound; the content is empty
};

// `path` is a path of this system (already mapped from the program's names).
BoundedRead ReadBoundedFile(const std::string& path, size_t limit, std::string& content);

}  // namespace platform
