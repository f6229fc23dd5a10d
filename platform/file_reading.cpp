/*
 * Gathers a file block by block in the caller's string, stopping at the first block that would
 * pass the bound.
 */
#include "platform/file_reading.h"

#include <cstdio>
#include <memory>

namespace platform {

BoundedRead ReadBoundedFile(const std::string& path, size_t limit, std::string& content) {
  content.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return BoundedRead::Missing;
  // One byte past the bound tells a file that is too large.
  constexpr size_t kBlock = 64 * 1024;
  const std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlock);
  bool tooLarge = false;
  size_t got;
  while ((got = std::fread(block.get(), 1, kBlock, file)) > 0) {
    // The content never exceeds the limit, so this subtraction cannot wrap: at limit 10 with 10
    // held, one more byte is too large.
    if (got > limit - content.size()) {
      tooLarge = true;
      break;
    }
    content.append(block.get(), got);
  }
  std::fclose(file);
  if (!tooLarge) return BoundedRead::Read;
  content.clear();
  // Clearing alone may keep the memory of blocks already appended.
  content.shrink_to_fit();
  return BoundedRead::TooLarge;
}

}  // namespace platform
