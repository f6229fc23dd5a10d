#pragma once
// Characters of an open stream read in 64 KiB blocks, for the loaders that look
// at a file one character at a time.
#include <cstddef>
#include <cstdio>
#include <memory>

class CharReader {
 public:
  explicit CharReader(std::FILE* stream) : stream_(stream) {}

  // The next character, or -1 at the end of the stream (or without a stream).
  int Get() {
    if (position_ == length_) {
      length_ = stream_ ? std::fread(buffer_.get(), 1, kBlock, stream_) : 0;
      position_ = 0;
      if (length_ == 0) return -1;
    }
    return buffer_[position_++];
  }
  // Gives the character the last Get returned back, to be read again.
  void Unget() {
    if (position_ > 0) --position_;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::FILE* stream_;
  std::unique_ptr<unsigned char[]> buffer_ = std::make_unique<unsigned char[]>(kBlock);
  size_t position_ = 0;
  size_t length_ = 0;
};
