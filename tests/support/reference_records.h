#pragma once
// A second reader of Intel HEX and Motorola S-record texts, kept apart from the
// program's own: written straight from the record rules, character by
// character over a whole text in memory, it tells which buffer bytes a load
// must store and what it must say. The differential fuzz target and the tests
// hold the program's readers against it.
//
// Rules both follow: a record is taken whole (count, address, type, data and
// checksum, every byte two hexadecimal digits) and its bytes must add up (Intel
// HEX: to 0; S-records: count, address and data to the ones' complement of the
// checksum) before it is used; otherwise "bad format!" refuses the file. An
// address above 0x1000001 refuses it with "Too big file! " (the English half of
// the bilingual text); a data byte past index 0xFFFFFF with "Too big file!". A
// load that stored nothing and said nothing says "bad format!". A file refused
// for any of these stores nothing at all.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace reference {

struct RecordLoad {
  std::map<int64_t, uint8_t> bytes;  // buffer index -> value stored last
  std::vector<std::string> messages;
  bool tooBig = false;               // refused for an address or a byte past the buffer
  bool stored = false;               // the file was loaded
  int64_t highest = -1;              // highest index stored
};

namespace detail {

inline int Digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of the two digits at `at`; -1 when they are not two digits.
inline int ByteAt(const std::string& text, size_t at) {
  if (at + 1 >= text.size()) return -1;
  const int high = Digit(static_cast<unsigned char>(text[at]));
  const int low = Digit(static_cast<unsigned char>(text[at + 1]));
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

// Stores one data byte; false (after the message) when its index is outside
// the buffer.
inline bool Put(RecordLoad& load, int64_t index, uint8_t value) {
  if (index < 0 || index > 0xFFFFFF) {
    load.messages.push_back("Too big file!");
    load.tooBig = true;
    return false;
  }
  load.bytes[index] = value;
  load.stored = true;
  if (index > load.highest) load.highest = index;
  return true;
}

// A load that said something, or stored nothing, is refused and keeps nothing.
inline RecordLoad Finish(RecordLoad& load) {
  if (!load.stored && load.messages.empty()) load.messages.push_back("bad format!");
  if (!load.messages.empty()) {
    load.bytes.clear();
    load.stored = false;
    load.highest = -1;
  }
  return load;
}

}  // namespace detail

inline RecordLoad ReadIntelHex(const std::string& text, int64_t loadOffset) {
  using detail::ByteAt;
  RecordLoad load;
  int64_t segmentBase = 0;
  int64_t linearBase = 0;
  // A colon opens a record when only blanks stand before it on its line; a
  // line ends at any character below 0x20. A byte-order mark that begins the
  // text is passed over. A colon after a record on the same line is a bad format.
  bool lineStart = true;
  bool recordOnLine = false;
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  auto bad = [&load] {
    load.messages.push_back("bad format!");
    return detail::Finish(load);
  };
  auto recordEnds = [&](size_t next) {
    at = next;
    lineStart = false;
    recordOnLine = true;
  };
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ':' && !lineStart && recordOnLine) return bad();
    if (c != ':' || !lineStart) {
      if (c < 0x20) {
        lineStart = true;
        recordOnLine = false;
      } else if (c != ' ') {
        lineStart = false;
      }
      ++at;
      continue;
    }
    // A record begins after the colon.
    const size_t start = at + 1;
    const int count = ByteAt(text, start);
    if (count < 0) return bad();
    const int high = ByteAt(text, start + 2);
    const int low = ByteAt(text, start + 4);
    const int type = ByteAt(text, start + 6);
    if (count == 0) {
      // A data record of length 0 lets the load go on, storing nothing; the end
      // record ends it; any other, or one without address and type, is refused.
      if (high < 0 || low < 0 || type < 0) return bad();
      if (type == 1) break;
      if (type != 0) return bad();
      const int checksum = ByteAt(text, start + 8);
      if (checksum < 0 || (high + low + checksum) % 256 != 0) return bad();
      recordEnds(start + 10);
      continue;
    }
    if (high < 0 || low < 0 || type < 0) return bad();
    std::vector<uint8_t> data;
    if (type <= 5) {
      int sum = count + high + low + type;
      for (int i = 0; i <= count; ++i) {  // the data bytes, then the checksum
        const int value = ByteAt(text, start + 8 + 2 * static_cast<size_t>(i));
        if (value < 0) return bad();
        if (i < count) data.push_back(static_cast<uint8_t>(value));
        sum += value;
      }
      if (sum % 256 != 0) return bad();
    }
    const int64_t address = segmentBase + linearBase + high * 256 + low;
    if (address > 0x1000001) {
      load.messages.push_back("Too big file! ");
      load.tooBig = true;
      break;
    }
    if (type >= 6 && type <= 0x7F) return bad();
    if (type >= 0x80) {
      // Another tool's record: the rest of its line is passed over.
      recordEnds(start + 8);
      continue;
    }
    if (type == 1) break;
    if ((type == 2 || type == 4) && count < 2) return bad();
    if (type == 0) {
      bool fitted = true;
      for (int i = 0; i < count && fitted; ++i) fitted = detail::Put(load, loadOffset + address + i, data[i]);
      if (!fitted) break;
    } else if (type == 2) {
      segmentBase = (data[0] * 256 + data[1]) * 16;
    } else if (type == 4) {
      linearBase = static_cast<int64_t>(data[0] * 256 + data[1]) * 65536;
    }
    recordEnds(start + 10 + 2 * static_cast<size_t>(count));
  }
  return detail::Finish(load);
}

inline RecordLoad ReadSRecords(const std::string& text, int64_t loadOffset) {
  using detail::ByteAt;
  RecordLoad load;
  size_t at = 0;
  auto bad = [&load] {
    load.messages.push_back("bad format!");
    return detail::Finish(load);
  };
  while (true) {
    const size_t s = text.find('S', at);
    if (s == std::string::npos) break;
    if (s + 1 >= text.size()) return bad();
    const unsigned char type = static_cast<unsigned char>(text[s + 1]);
    if (type >= '7') break;
    const int count = ByteAt(text, s + 2);
    if (count < 0) return bad();
    const int addressBytes = type == '1' ? 2 : type == '2' ? 3 : type == '3' ? 4 : 0;
    if (addressBytes == 0) {
      at = s + 4;
      continue;
    }
    if (count < addressBytes + 1) return bad();
    std::vector<int> bytes;
    int sum = count;
    for (int i = 0; i < count; ++i) {
      const int value = ByteAt(text, s + 4 + 2 * static_cast<size_t>(i));
      if (value < 0) return bad();
      bytes.push_back(value);
      sum += value;
    }
    if (sum % 256 != 255) return bad();
    int64_t address = 0;
    for (int i = 0; i < addressBytes; ++i) address = address * 256 + bytes[static_cast<size_t>(i)];
    if (address > 0x1000001) {
      load.messages.push_back("Too big file! ");
      load.tooBig = true;
      break;
    }
    bool fitted = true;
    for (int i = addressBytes; i < count - 1 && fitted; ++i) {
      fitted = detail::Put(load, loadOffset + address + (i - addressBytes), static_cast<uint8_t>(bytes[i]));
    }
    if (!fitted) break;
    at = s + 4 + 2 * static_cast<size_t>(count);
  }
  return detail::Finish(load);
}

}  // namespace reference
