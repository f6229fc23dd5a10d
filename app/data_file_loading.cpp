#include "app/data_file_loading.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/buffer_view.h"
#include "app/data_file_saving.h"
#include "app/file_format.h"
#include "app/hex_field.h"
#include "app/jedec_fuse_map.h"
#include "app/leftovers_beside.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "platform/clock.h"
#include "platform/file_reading.h"
#include "platform/file_replacement.h"
#include "platform/gbk.h"
#include "platform/kept_copy.h"
#include "platform/letter_case.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "ui/backend.h"
#include "ui/controls.h"

namespace {

constexpr int64_t kLastBufferIndex = kCodeBufferSize - 1;
// A record address above this is refused before anything of the record is stored.
constexpr int64_t kLargestRecordAddress = 0x1000001;
// A binary file is examined up to this many bytes.
constexpr int64_t kBinaryExamineLimit = 0x1000001;

constexpr const char* kTooBigFile = "Too big file! *文件太大!";
constexpr const char* kTooBigFileEnglish = "Too big file!";
constexpr const char* kBadFormat = "bad format!";
// A ".CDS" image begins with a header of this many bytes.
constexpr long kCdsHeaderBytes = 2;

// The value of every character as a hexadecimal digit; 0xFF for the others.
constexpr std::array<uint8_t, 256> kHexDigits = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = HexDigitValue(c) < 0 ? 0xFF : static_cast<uint8_t>(HexDigitValue(c));
  return table;
}();

// The characters of an open stream in a window that is refilled in 64 KiB
// blocks; a record is taken from memory once all of it is in the window.
class TextWindow {
 public:
  explicit TextWindow(std::FILE* stream) : stream_(stream) {}

  // Makes `want` characters available from the current position, or as many as
  // the stream still holds; returns how many are.
  size_t Ensure(size_t want) {
    if (end_ - position_ >= want || ended_) return end_ - position_;
    std::memmove(buffer_.get(), buffer_.get() + position_, end_ - position_);
    end_ -= position_;
    position_ = 0;
    while (end_ < want && !ended_) {
      const size_t got = stream_ ? std::fread(buffer_.get() + end_, 1, kCapacity - end_, stream_) : 0;
      if (got == 0) ended_ = true;
      end_ += got;
    }
    return end_;
  }
  const uint8_t* Data() const { return buffer_.get() + position_; }
  void Skip(size_t count) { position_ += count; }

  static constexpr size_t kCapacity = 64 * 1024;

 private:
  std::FILE* stream_;
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique<uint8_t[]>(kCapacity);
  size_t position_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// Hexadecimal digit pairs of a record in the window: byte i stands in
// characters 2i and 2i+1. False when either is not a digit or is missing.
class DigitPairs {
 public:
  DigitPairs(const uint8_t* text, size_t available) : text_(text), available_(available) {}

  bool Byte(size_t i, uint8_t& value) const {
    if (2 * i + 2 > available_) return false;
    const uint8_t high = kHexDigits[text_[2 * i]];
    const uint8_t low = kHexDigits[text_[2 * i + 1]];
    if ((high | low) & 0xF0) return false;
    value = static_cast<uint8_t>(high << 4 | low);
    return true;
  }
  // `count` bytes from byte `first` on into `out`, with their 8-bit sum added
  // to `sum`.
  bool Bytes(size_t first, size_t count, uint8_t* out, unsigned& sum) const {
    if (2 * (first + count) > available_) return false;
    const uint8_t* text = text_ + 2 * first;
    unsigned bad = 0;
    unsigned total = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t high = kHexDigits[text[2 * i]];
      const uint8_t low = kHexDigits[text[2 * i + 1]];
      bad |= high | low;
      const uint8_t value = static_cast<uint8_t>(high << 4 | low);
      out[i] = value;
      total += value;
    }
    sum += total;
    return (bad & 0xF0) == 0;
  }

 private:
  const uint8_t* text_;
  size_t available_;
};

int PreFillChoice() { return FileFormat ? FileFormat->RadioGroup3->ItemIndex() : PreFillKeep; }

// The chosen pre-fill from `start` (the load offset, or above it) up to the
// larger of codeLastAddress and the data area's last index, inside the buffer;
// value -1 when there is nothing to fill.
struct FillRange {
  int64_t first = 0;
  int64_t last = -1;
  int value = -1;
};
FillRange PreFillRangeFrom(int64_t start) {
  const int choice = PreFillChoice();
  if (choice != PreFillZero && choice != PreFillOnes) return {};
  int64_t end = codeLastAddress;
  const int64_t dataStart = static_cast<int32_t>(deviceOut[DeviceOutDataStart]);
  const int64_t dataLength = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
  if (dataLength > 0) end = std::max(end, dataStart + dataLength - 1);
  end = std::min(end, kLastBufferIndex);
  start = std::max<int64_t>(start, 0);
  if (end < start) return {};
  return {start, end, choice == PreFillZero ? 0x00 : 0xFF};
}

// What a load changes, kept until it is known good: each 4 KiB page of the
// code buffer it writes is kept before its first write and put back when the
// load is refused, together with the fuse-map geometry record. A page of one
// value throughout (a blank buffer, a pre-filled one) is kept as that value, any
// other as a copy; only the pages the load writes are read, so a small file
// costs little, and a 16 MiB image over a blank buffer one read of the 16 MiB.
// The copies live in memory given back when the load ends: the first few in a
// small store, the others in room for every page mapped when needed.
class KeptPages {
 public:
  // Before the load writes buffer indices [begin, end).
  void Keep(int64_t begin, int64_t end) {
    begin = std::max<int64_t>(begin, 0);
    end = std::min<int64_t>(end, kCodeBufferSize);
    for (int64_t page = begin / kPage; begin < end && page <= (end - 1) / kPage; ++page) {
      if (state_[static_cast<size_t>(page)] != kNotKept) continue;
      const uint8_t* bytes = codeBuffer + page * kPage;
      if (std::memcmp(bytes, bytes + 1, kPage - 1) == 0) {
        state_[static_cast<size_t>(page)] = kKeptValue;
        value_[static_cast<size_t>(page)] = bytes[0];
        continue;
      }
      // The first few copies go to a small store of their own, so that a load
      // that writes a few pages (a fuse map, a small file) does not map the
      // room for every page.
      if (!copies_ && smallPages_.size() < kSmallCopies) {
        state_[static_cast<size_t>(page)] = kKeptSmall;
        smallPages_.push_back(page);
        smallCopies_.insert(smallCopies_.end(), bytes, bytes + kPage);
        continue;
      }
      state_[static_cast<size_t>(page)] = kKeptCopy;
      std::memcpy(Copies() + page * kPage, bytes, kPage);
    }
  }
  void PutBack() {
    for (int64_t page = 0; page < kPages; ++page) {
      uint8_t* bytes = codeBuffer + page * kPage;
      switch (state_[static_cast<size_t>(page)]) {
        case kKeptValue:
          std::memset(bytes, value_[static_cast<size_t>(page)], kPage);
          break;
        case kKeptCopy:
          std::memcpy(bytes, copies_.get() + page * kPage, kPage);
          break;
        default:
          break;
      }
    }
    for (size_t i = 0; i < smallPages_.size(); ++i) {
      std::memcpy(codeBuffer + smallPages_[i] * kPage, smallCopies_.data() + i * kPage, kPage);
    }
  }

 private:
  static constexpr int64_t kPage = 4096;
  static constexpr int64_t kPages = kCodeBufferSize / kPage;
  static constexpr size_t kLargePage = 2 * 1024 * 1024;
  static_assert(kCodeBufferSize % kPage == 0 && kCodeBufferSize % kLargePage == 0);
  // Copies kept in the small store before the room for every page is mapped.
  static constexpr size_t kSmallCopies = 16;
  enum : uint8_t { kNotKept, kKeptValue, kKeptCopy, kKeptSmall };

  // Room for a copy of every page, at its own place: not initialised, so only
  // the pages copied are ever touched, as large pages where the host gives
  // them (a few faults for 16 MiB).
  uint8_t* Copies() {
    if (!copies_) {
      copies_.reset(static_cast<uint8_t*>(std::aligned_alloc(kLargePage, kCodeBufferSize)));
      if (!copies_) throw std::bad_alloc();
      platform::AdviseLargePages(copies_.get(), kCodeBufferSize);
    }
    return copies_.get();
  }

  struct Free {
    void operator()(uint8_t* area) const { std::free(area); }
  };
  std::unique_ptr<uint8_t[], Free> copies_;
  std::vector<int64_t> smallPages_;
  std::vector<uint8_t> smallCopies_;
  std::array<uint8_t, kPages> state_{};
  std::array<uint8_t, kPages> value_{};
};

// The bytes of a load that lie outside the chip's code area (0 up to DeviceOut's
// last code index) and its data area (DeviceOut's data start and length): no
// operation writes them to the chip. The log says where they begin and how
// many they are, once per load, when a chip is bound.
class BytesOutsideChip {
 public:
  BytesOutsideChip() : chipBound_(moduleEntry != nullptr) {
    codeEnd_ = static_cast<int64_t>(static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex])) + 1;
    const int64_t dataLength = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
    if (dataLength > 0) {
      dataFirst_ = static_cast<int32_t>(deviceOut[DeviceOutDataStart]);
      dataEnd_ = dataFirst_ + dataLength;
    }
  }

  // Buffer indices [begin, end) hold bytes of the file.
  void Add(int64_t begin, int64_t end) {
    if (!chipBound_) return;
    Without(begin, end, 0, codeEnd_, [this](int64_t b, int64_t e) {
      Without(b, e, dataFirst_, dataEnd_, [this](int64_t first, int64_t last) { Piece(first, last); });
    });
  }

  // Says in the log where the bytes outside the chip begin and how many they are.
  void Note() {
    if (pieces_.empty()) return;
    std::sort(pieces_.begin(), pieces_.end());
    int64_t count = 0;
    int64_t reached = pieces_.front().first;
    for (const auto& [begin, end] : pieces_) {
      const int64_t from = std::max(begin, reached);
      if (end > from) count += end - from;
      reached = std::max(reached, end);
    }
    char english[128];
    char chinese[128];
    const auto first = static_cast<unsigned long long>(pieces_.front().first);
    std::snprintf(english, sizeof english, "Data past the chip from %05llX: %lld bytes, not written to the chip", first,
                  static_cast<long long>(count));
    std::snprintf(chinese, sizeof chinese, "超出器件的数据从%05llX起共%lld字节，不会写入器件", first,
                  static_cast<long long>(count));
    LogLine(std::string(english) + "*" + chinese);
  }

 private:
  // The parts of [begin, end) outside [first, last), each given to `part`.
  template <typename Part>
  static void Without(int64_t begin, int64_t end, int64_t first, int64_t last, Part part) {
    last = std::max(first, last);
    if (std::min(end, first) > begin) part(begin, std::min(end, first));
    if (end > std::max(begin, last)) part(std::max(begin, last), end);
  }
  // Bytes stored one after another make one piece.
  void Piece(int64_t begin, int64_t end) {
    if (!pieces_.empty() && pieces_.back().second == begin) {
      pieces_.back().second = end;
    } else {
      pieces_.emplace_back(begin, end);
    }
  }

  bool chipBound_;
  int64_t codeEnd_ = 0;
  int64_t dataFirst_ = 0;
  int64_t dataEnd_ = 0;
  std::vector<std::pair<int64_t, int64_t>> pieces_;
};

// One load of a file into the buffer, the one way every reader changes it. A
// load is refused when its reader says why ("bad format!", "Too big file!") or
// stores nothing (then "bad format!" unless something was said): a refused load
// changes nothing, the buffer byte for byte, lastLoadedIndex and the fuse-map
// record included. The pre-fill is made before the first byte is stored.
struct LoadOutcome {
  bool loaded = false;  // bytes were stored and no fault refused the file
  bool tooBig = false;  // refused for an address or byte past the buffer
};

class LoadTarget {
 public:
  explicit LoadTarget(TMainForm& form) : form_(form), fuses_(fuseMapInfo) {}
  LoadTarget(const LoadTarget&) = delete;
  LoadTarget& operator=(const LoadTarget&) = delete;
  // A load left unfinished (a fatal exit on the way) changes nothing either.
  ~LoadTarget() {
    if (!finished_) PutBack();
  }

  // Before a write of buffer indices [begin, end) that does not go through Store.
  void Keep(int64_t begin, int64_t end) {
    if (keeping_) kept_.Keep(begin, end);
  }
  // The file is known good before a byte of it is written (a binary file whose
  // size fits): what the load writes need not be kept.
  void KnownGood() { keeping_ = false; }

  // Stores the bytes from index `first` on. A byte that would pass the end of
  // the buffer refuses the file with "Too big file!" and stores nothing of it.
  bool Store(int64_t first, const uint8_t* data, size_t count) {
    if (count == 0) return true;
    if (first < 0 || first + static_cast<int64_t>(count) - 1 > kLastBufferIndex) {
      TooBig(kTooBigFileEnglish);
      return false;
    }
    BeforeFirstStore(form_.loadOffset);
    Keep(first, first + static_cast<int64_t>(count));
    std::memcpy(codeBuffer + first, data, count);
    runningMaximum_ = std::max(runningMaximum_, first + static_cast<int64_t>(count) - 1);
    outside_.Add(first, first + static_cast<int64_t>(count));
    return true;
  }
  // The pre-fill, once, before the first byte this load stores; from `fillFrom`
  // on when the bytes below it are in place already.
  void BeforeFirstStore(int64_t fillFrom) {
    if (stored_) return;
    stored_ = true;
    const FillRange fill = PreFillRangeFrom(fillFrom);
    if (fill.value < 0) return;
    Keep(fill.first, fill.last + 1);
    std::memset(codeBuffer + fill.first, fill.value, static_cast<size_t>(fill.last - fill.first + 1));
  }
  // Counts bytes stored straight into the buffer (kept first) up to index `last`.
  void Stored(int64_t last) { runningMaximum_ = std::max(runningMaximum_, last); }
  // The file's bytes stand at indices [begin, end) once the load is done.
  void Placed(int64_t begin, int64_t end) { outside_.Add(begin, end); }
  // A reader that stores in its own way (kept first) and has stored something;
  // no pre-fill, and lastLoadedIndex stays.
  void StoredByReader() { stored_ = true; }

  // A fault in the file refuses it: "bad format!".
  void Bad() { Refuse(kBadFormat); }
  // An address or a byte past the buffer refuses it: the message given.
  void TooBig(const char* message) {
    tooBig_ = true;
    Refuse(message);
  }
  // Refused by a reader that has its own way of saying so (or none).
  void Refuse() { refused_ = true; }

  // Ends the load: lastLoadedIndex follows a load that counts; a refused one
  // puts back what it changed, and one that stored nothing says so unless
  // something was said.
  LoadOutcome Finish() {
    finished_ = true;
    if (!stored_ && !refused_) Bad();
    if (refused_) {
      PutBack();
      return {false, tooBig_};
    }
    if (runningMaximum_ >= 0) form_.lastLoadedIndex = static_cast<int32_t>(runningMaximum_);
    outside_.Note();
    return {true, false};
  }

 private:
  void Refuse(const char* message) {
    ShowTextMessage(message);
    refused_ = true;
  }
  void PutBack() {
    kept_.PutBack();
    fuseMapInfo = fuses_;
  }

  TMainForm& form_;
  FuseMapInfo fuses_;
  KeptPages kept_;
  BytesOutsideChip outside_;
  bool stored_ = false;
  bool refused_ = false;
  bool tooBig_ = false;
  bool finished_ = false;
  bool keeping_ = true;
  int64_t runningMaximum_ = -1;
};

// The three readers, with what became of the load.
LoadOutcome ReadIntelHex(TMainForm& form, std::FILE* stream, int32_t& returned);
LoadOutcome ReadSRecords(TMainForm& form, std::FILE* stream, int32_t& returned);
// `header`: the bytes at the front of the file that its loader drops after the
// load (the image moves down by as many).
LoadOutcome ReadBinary(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match, int64_t header = 0);

// A record reader as its callers outside see it: lastLoadedIndex, or 0 for a
// file refused as too big, and whether the file was loaded.
int32_t ReadRecordStream(LoadOutcome (*reader)(TMainForm&, std::FILE*, int32_t&), TMainForm& form,
                         std::FILE* stream, bool* loaded) {
  int32_t returned = 0;
  const LoadOutcome outcome = reader(form, stream, returned);
  if (loaded) *loaded = outcome.loaded;
  return returned;
}

// The bytes of a stream from its position to its end; -1 when it cannot tell.
int64_t StreamSize(std::FILE* stream) {
  const long at = std::ftell(stream);
  if (at < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(stream);
  if (std::fseek(stream, at, SEEK_SET) != 0 || end < at) return -1;
  return end - at;
}

bool IsSRecordExtension(const std::string& extension) {
  return extension == ".S" || extension == ".S1" || extension == ".S2" || extension == ".S3" || extension == ".S19";
}

std::FILE* OpenDataFile(const TMainForm& form) {
  return std::fopen(platform::MapPath(form.dataFilePath).c_str(), "rb");
}

}  // namespace

// ---------------------------------------------------------------- helpers

uint8_t ParseHexPair(char high, char low) {
  auto value = [](char c) {
    const int code = static_cast<unsigned char>(platform::AsciiUpper(c));
    return code >= 'A' ? code - 55 : code - 48;
  };
  return static_cast<uint8_t>((value(high) * 16 + value(low)) & 0xFF);
}

std::string UpperFileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("\\/:");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return {};
  return platform::AsciiUpperCase(path.substr(dot));
}

// ---------------------------------------------------------------- Intel HEX

namespace {

// ':' and the digits of the longest record: count, address, type, 255 data
// bytes and the checksum.
constexpr size_t kLongestIntelRecord = 1 + 2 * (1 + 2 + 1 + 255 + 1);

enum IntelRecordType : int8_t {
  IntelData = 0,
  IntelEnd = 1,
  IntelSegmentBase = 2,
  IntelStartSegment = 3,
  IntelLinearBase = 4,
  IntelStartLinear = 5,
};

}  // namespace

namespace {

LoadOutcome ReadIntelHex(TMainForm& form, std::FILE* stream, int32_t& returned) {
  LoadTarget target(form);
  TextWindow window(stream);
  int64_t segmentBase = 0;
  int64_t linearBase = 0;
  // A ':' opens a record when only blanks stand before it on its line (a
  // byte-order mark at the start of the file counts as none); a line ends at
  // any character below 0x20. A ':' after a record on the same line is a bad
  // format: one record per line.
  bool lineStart = true;
  bool recordOnLine = false;
  if (window.Ensure(3) >= 3 && std::memcmp(window.Data(), "\xEF\xBB\xBF", 3) == 0) window.Skip(3);
  uint8_t data[255];
  // After a record: the rest of its line.
  auto recordRead = [&](size_t length) {
    window.Skip(length);
    lineStart = false;
    recordOnLine = true;
  };
  while (true) {
    const size_t available = window.Ensure(1);
    if (available == 0) break;
    const uint8_t* text = window.Data();
    size_t i = 0;
    for (; i < available && text[i] != ':'; ++i) {
      if (text[i] < 0x20) {
        lineStart = true;
        recordOnLine = false;
      } else if (text[i] != ' ') {
        lineStart = false;
      }
    }
    window.Skip(i);
    if (i == available) continue;
    window.Skip(1);  // the ':'
    if (!lineStart) {
      if (recordOnLine) {
        target.Bad();
        break;
      }
      continue;  // a ':' inside other text opens nothing
    }
    // A record: its digits, up to the whole longest record, from the window.
    const size_t recordLength = window.Ensure(kLongestIntelRecord - 1);
    const DigitPairs record(window.Data(), recordLength);
    uint8_t count;
    if (!record.Byte(0, count)) {
      target.Bad();
      break;
    }
    uint8_t head[3];
    unsigned sum = count;
    if (count == 0) {
      // A data record without data stores nothing and the load goes on; the
      // end record ends it. Any other record of length 0, or one whose address
      // and type are not all there, is a bad format.
      uint8_t checksum;
      if (!record.Bytes(1, 3, head, sum) || (head[2] != IntelData && head[2] != IntelEnd)) {
        target.Bad();
        break;
      }
      if (head[2] == IntelEnd) break;
      if (!record.Byte(4, checksum) || ((sum + checksum) & 0xFF) != 0) {
        target.Bad();
        break;
      }
      recordRead(10);
      continue;
    }
    if (!record.Bytes(1, 3, head, sum)) {
      target.Bad();
      break;
    }
    const int8_t type = static_cast<int8_t>(head[2]);
    // The records of the format are read whole, checksum included, and a
    // record whose bytes do not add up to 0 is refused before it is used.
    if (type >= IntelData && type <= IntelStartLinear) {
      uint8_t checksum;
      if (!record.Bytes(4, count, data, sum) || !record.Byte(4 + count, checksum)) {
        target.Bad();
        break;
      }
      if (((sum + checksum) & 0xFF) != 0) {
        target.Bad();
        break;
      }
    }
    const int64_t address = segmentBase + linearBase + (head[0] << 8 | head[1]);
    if (address > kLargestRecordAddress) {
      target.TooBig(kTooBigFile);
      break;
    }
    if (type > IntelStartLinear) {
      target.Bad();
      break;
    }
    if (type < 0) {
      // Types 0x80..0xFF belong to other tools: skipped with the rest of the
      // line.
      recordRead(8);
      continue;
    }
    if (type == IntelEnd) break;
    if ((type == IntelSegmentBase || type == IntelLinearBase) && count < 2) {
      target.Bad();
      break;
    }
    if (type == IntelData) {
      if (!target.Store(form.loadOffset + address, data, count)) break;
    } else if (type == IntelLinearBase) {
      linearBase = static_cast<int64_t>(data[0] << 8 | data[1]) * 65536;
    } else if (type == IntelSegmentBase) {
      segmentBase = static_cast<int64_t>(data[0] << 8 | data[1]) * 16;
    }
    // Types 3 and 5 (start addresses) are skipped.
    recordRead(2 * (5 + static_cast<size_t>(count)));
  }
  const LoadOutcome outcome = target.Finish();
  returned = outcome.tooBig ? 0 : form.lastLoadedIndex;
  return outcome;
}

}  // namespace

int32_t ReadIntelHexStream(TMainForm& form, std::FILE* stream, bool* loaded) {
  return ReadRecordStream(ReadIntelHex, form, stream, loaded);
}

// ---------------------------------------------------------------- Motorola S-record

namespace {

// The type character and the digits of the longest record: count and 255
// bytes of address, data and checksum.
constexpr size_t kLongestSRecord = 1 + 2 * (1 + 255);

}  // namespace

namespace {

LoadOutcome ReadSRecords(TMainForm& form, std::FILE* stream, int32_t& returned) {
  LoadTarget target(form);
  TextWindow window(stream);
  uint8_t bytes[255];
  while (true) {
    // Skip characters up to the next 'S'.
    const size_t available = window.Ensure(1);
    if (available == 0) break;
    const uint8_t* text = window.Data();
    const void* found = std::memchr(text, 'S', available);
    if (!found) {
      window.Skip(available);
      continue;
    }
    window.Skip(static_cast<size_t>(static_cast<const uint8_t*>(found) - text) + 1);
    const size_t recordLength = window.Ensure(kLongestSRecord);
    if (recordLength == 0) {
      target.Bad();
      break;
    }
    const int type = window.Data()[0];
    if (type >= '7') break;
    const DigitPairs record(window.Data() + 1, recordLength - 1);
    uint8_t count;
    if (!record.Byte(0, count)) {
      target.Bad();
      break;
    }
    int addressBytes;
    switch (type) {
      case '1': addressBytes = 2; break;
      case '2': addressBytes = 3; break;
      case '3': addressBytes = 4; break;
      default:  // S0, S4..S6: skipped up to the next 'S'
        window.Skip(3);
        continue;
    }
    // Address, data and checksum, all there and adding up with the count to 0xFF.
    unsigned sum = count;
    if (count < addressBytes + 1 || !record.Bytes(1, count, bytes, sum) || (sum & 0xFF) != 0xFF) {
      target.Bad();
      break;
    }
    int64_t address = 0;
    for (int i = 0; i < addressBytes; ++i) address = address * 256 + bytes[i];
    if (address > kLargestRecordAddress) {
      target.TooBig(kTooBigFile);
      break;
    }
    if (!target.Store(form.loadOffset + address, bytes + addressBytes, count - addressBytes - 1u)) break;
    window.Skip(1 + 2 * (1 + static_cast<size_t>(count)));
  }
  const LoadOutcome outcome = target.Finish();
  returned = outcome.tooBig ? 0 : form.lastLoadedIndex;
  return outcome;
}

}  // namespace

int32_t ReadSRecordStream(TMainForm& form, std::FILE* stream, bool* loaded) {
  return ReadRecordStream(ReadSRecords, form, stream, loaded);
}

// ---------------------------------------------------------------- binary

namespace {

LoadOutcome ReadBinary(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match, int64_t header) {
  LoadTarget target(form);
  mask &= 3;
  match &= 3;
  // Bytes go straight into the buffer from the load offset on, block by block,
  // each block's pages kept first unless the file is known good; the pre-fill
  // then covers the rest of its range, as if it had been made before.
  constexpr int64_t kBlock = 64 * 1024;
  const int64_t first = form.loadOffset;
  int64_t next = first;
  bool leftOver = false;  // a byte the split would store did not fit
  if (mask == 0 && match == 0) {
    const int64_t room = first < 0 ? 0 : std::min(kBinaryExamineLimit, kLastBufferIndex + 1 - first);
    // A file whose size is known is refused or known good before a byte of it
    // is read; one that fits is read straight in, its size at most.
    const int64_t size = StreamSize(stream);
    if (size > room) {
      target.TooBig(kTooBigFileEnglish);
      return target.Finish();
    }
    const int64_t end = size >= 0 ? size : room;
    // A file known good is read in one piece.
    const int64_t block = size >= 0 ? std::max<int64_t>(end, 1) : kBlock;
    if (size >= 0) target.KnownGood();
    while (next - first < end) {
      const int64_t want = std::min(block, end - (next - first));
      target.Keep(next, next + want);
      const size_t got = std::fread(codeBuffer + next, 1, static_cast<size_t>(want), stream);
      next += static_cast<int64_t>(got);
      if (static_cast<int64_t>(got) < want) break;
    }
    if (size < 0 && next - first == std::max<int64_t>(room, 0)) leftOver = std::fgetc(stream) != EOF;
  } else if (mask != 0) {
    // With mask 0 a match above 0 never equals (k AND 0): nothing is stored.
    auto block = std::make_unique<uint8_t[]>(kBlock);
    int64_t position = 0;
    while (!leftOver) {
      const size_t got = std::fread(block.get(), 1, kBlock, stream);
      if (got == 0) break;
      // A block stores fewer bytes than it holds.
      target.Keep(next, next + static_cast<int64_t>(got));
      for (size_t i = 0; i < got; ++i, ++position) {
        if ((position & mask) != match) continue;
        if (position >= kBinaryExamineLimit || next < 0 || next > kLastBufferIndex) {
          leftOver = true;
          break;
        }
        codeBuffer[next++] = block[i];
      }
    }
  }
  if (leftOver) {
    target.TooBig(kTooBigFileEnglish);
  } else if (next > first) {
    // The bytes are in place already: the pre-fill covers the rest of its range.
    target.BeforeFirstStore(next);
    target.Stored(next - 1);
    target.Placed(first, next - header);
  }
  return target.Finish();
}

}  // namespace

int32_t ReadBinaryStream(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match, bool* loaded) {
  const LoadOutcome outcome = ReadBinary(form, stream, mask, match);
  if (loaded) *loaded = outcome.loaded;
  return outcome.tooBig ? 0 : form.lastLoadedIndex;
}

void DropCdsHeader(TMainForm& form) {
  const int64_t first = std::max<int64_t>(form.loadOffset, 0);
  const int64_t last = std::min<int64_t>(form.lastLoadedIndex, kLastBufferIndex);
  if (last - first + 1 <= 0) return;
  const int64_t moved = last - first - 1;  // loaded bytes after the header
  if (moved > 0) std::memmove(codeBuffer + first, codeBuffer + first + 2, static_cast<size_t>(moved));
  const int choice = PreFillChoice();
  if (choice == PreFillZero || choice == PreFillOnes) {
    const uint8_t value = choice == PreFillZero ? 0x00 : 0xFF;
    for (int64_t i = std::max(first, last - 1); i <= last; ++i) codeBuffer[i] = value;
  }
}

// ---------------------------------------------------------------- file loaders

// A load that counts shows the buffer; a refused one has changed nothing.
bool LoadIntelHexFile(TMainForm& form) {
  std::FILE* stream = OpenDataFile(form);
  if (!stream) {
    ShowTextMessage("Can not open the file! *不能打开HEX文件!");
    return false;
  }
  int32_t returned = 0;
  const LoadOutcome outcome = ReadIntelHex(form, stream, returned);
  std::fclose(stream);
  if (!outcome.loaded) return false;
  viewStartAddress = 0;
  RefreshBufferDisplay(form);
  return true;
}

bool LoadSRecordFile(TMainForm& form) {
  std::FILE* stream = OpenDataFile(form);
  if (!stream) {
    ShowTextMessage("Can not open the file! *不能打开S文件!");
    return false;
  }
  int32_t returned = 0;
  const LoadOutcome outcome = ReadSRecords(form, stream, returned);
  std::fclose(stream);
  if (!outcome.loaded) return false;
  viewStartAddress = 0;
  RefreshBufferDisplay(form);
  form.ScrollBar1->SetPosition(0);
  return true;
}

namespace {

bool LoadBinaryStream(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match, int64_t header = 0) {
  const LoadOutcome outcome = ReadBinary(form, stream, mask, match, header);
  std::fclose(stream);
  if (!outcome.loaded) return false;
  viewStartAddress = 0;
  form.ScrollBar1->SetPosition(0);
  if (codeLastAddress <= 0) codeLastAddress = form.lastLoadedIndex;
  RefreshBufferDisplay(form);
  return true;
}

std::FILE* OpenBinaryFile(const TMainForm& form) {
  std::FILE* stream = OpenDataFile(form);
  if (!stream) ShowTextMessage("Can not open the file! *不能打开Bin文件!");
  return stream;
}

}  // namespace

bool LoadBinaryFile(TMainForm& form, int32_t mask, int32_t match) {
  std::FILE* stream = OpenBinaryFile(form);
  return stream && LoadBinaryStream(form, stream, mask, match);
}

bool LoadCdsFile(TMainForm& form) {
  std::FILE* stream = OpenBinaryFile(form);
  if (!stream) return false;
  // The header and at least one byte of the image, or nothing is loaded.
  const bool seekable = std::fseek(stream, 0, SEEK_END) == 0;
  const long size = seekable ? std::ftell(stream) : -1;
  if (size <= kCdsHeaderBytes || std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    ShowTextMessage(kBadFormat);
    return false;
  }
  if (!LoadBinaryStream(form, stream, 0, 0, kCdsHeaderBytes)) return false;
  DropCdsHeader(form);
  RefreshBufferDisplay(form);
  return true;
}

bool LoadJedecOrTextFile(TMainForm& form) {
  const int32_t mode = static_cast<int32_t>(deviceOut[DeviceOutBufferMode]);
  if (mode == BufferFuseMap) {
    // The reader writes the fuse characters of the map and nothing else: they
    // are kept, and a file it refuses (no fuse read, cut short, another device,
    // fuses unnamed) leaves the map and its record as they were, whatever the
    // reader did to them.
    LoadTarget target(form);
    target.Keep(0, FuseStorageSize(fuseMapInfo));
    const JedecReadResult read = ReadJedecFile(fuseMapInfo, form.dataFilePath);
    if (read.fusesStored > 0) {
      target.StoredByReader();
    } else if (!read.opened) {
      target.Refuse();  // a JEDEC file that cannot be opened is skipped silently
    }
    if (!target.Finish().loaded) return false;
    if (read.fusesOutside > 0) {
      const std::string count = std::to_string(read.fusesOutside);
      LogLine("Fuses beyond the chip's " + std::to_string(fuseMapInfo.fuseCount) + " not loaded: " + count +
              "*超出器件熔丝数" + std::to_string(fuseMapInfo.fuseCount) + "的熔丝未装载: " + count);
    }
    RefreshBufferDisplay(form);
    return true;
  }
  if (mode != BufferJedecText) {
    ShowTextMessage("Select device first and then load file!*要先选择器件，然后打开文件!");
    return false;
  }
  // A JEDEC file that cannot be opened is skipped silently; one larger than any
  // CPLD's file is refused and the pane kept.
  std::string text;
  switch (platform::ReadBoundedFile(platform::MapPath(form.dataFilePath), kLargestJedecFile, text)) {
    case platform::BoundedRead::Missing:
      return false;
    case platform::BoundedRead::TooLarge:
      ShowTextMessage(kTooBigFile);
      return false;
    case platform::BoundedRead::Read:
      break;
  }
  // The line end of the last line does not open another line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // The pane takes no text a project could not hold (the last line's line feed
  // counted, which a file at the bound may lack), and every text a project
  // holds, or a save of the pane writes.
  if (!JedecTextFitsProject(text)) {
    ShowTextMessage(kTooBigFile);
    return false;
  }
  // Each line as the pane splits a text, in UTF-8 with every byte kept (line by
  // line: a text of 16 MiB is not copied once more).
  std::vector<std::string> lines;
  if (!text.empty()) {
    ui::ForEachTextLine(text, [&lines](std::string_view line) {
      lines.push_back(platform::GbkToUtf8KeepingBytes(std::string(line)));
    });
  }
  text = std::string();
  form.RichEdit4->SetSelColor(ui::kClBlack);
  form.RichEdit4->Clear();
  form.RichEdit4->SetLines(std::move(lines));
  return true;
}

// ---------------------------------------------------------------- router

namespace {

// The kept copy of the file about to be opened, judged (`left`; none when
// nothing is kept). Where a save, or another instance's judgement or restore,
// holds the file or a copy that names it, the open waits for it: it says so in
// the log at once and paints the window between its tries, as long as a save
// waits at most, as the program's clock counts it (which wraps around: the time
// passed is the unsigned difference of two readings). False, after saying so,
// when it is held still: a file held is never judged, so never loaded unasked.
// Without `mayRemove` (after the user's choice), nothing is removed.
bool JudgeOpenedFile(const std::string& file, std::optional<platform::LeftCopy>& left, bool mayRemove = true) {
  platform::KeptCopyQuery query = platform::CopyKeptBesideDamagedFile(file, mayRemove);
  if (query.held) {
    const std::chrono::milliseconds longest = platform::SaveLockWaitTime();
    const std::string seconds = std::to_string((longest.count() + 999) / 1000);
    // What is held is named as what it is: a copy another window asks about,
    // or the file (a save in progress holds it, or another program).
    const bool asked = query.held && query.held->held == platform::LeftCopy::Held::kCopyAsked;
    LogPickedLine(asked ? PickLanguageText(kOpenWaitsForAskedCopy, {query.held->copy, seconds})
                        : PickLanguageText(kOpenWaitsForFile, {file, seconds}));
    // Half the clock's turn at most: a longer wait could not be told from a short one.
    const auto most = static_cast<uint32_t>(std::clamp<int64_t>(longest.count(), 0, int64_t{1} << 31));
    const uint32_t started = platform::MonotonicMilliseconds();
    while (query.held) {
      ui::ProcessPaintEvents();
      const uint32_t passed = platform::MonotonicMilliseconds() - started;
      if (passed >= most) {
        const bool stillAsked = query.held && query.held->held == platform::LeftCopy::Held::kCopyAsked;
        ui::ShowMessage(PickLanguageText(kCannotOpenFile) + PickLanguageText(stillAsked ? kCopyAskedElsewhere : kFileInUse));
        return false;
      }
      platform::SleepMilliseconds(std::min<uint32_t>(10, most - passed));
      query = platform::CopyKeptBesideDamagedFile(file, mayRemove);
    }
  }
  left = std::move(query.left);
  return true;
}

// The log's line once a choice is carried out.
void LogChoiceDone(const char* text, const platform::LeftCopy& left) {
  LogPickedLine(PickLanguageText(text, {left.file, SavedAtText(left), left.copy}));
}

// A question whose default, Escape and frame answer No: whether it was Yes.
bool AskYesNo(const std::string& text) {
  ui::MessageRequest question;
  question.text = text;
  question.buttons = ui::MessageButtons::YesNo;
  question.icon = ui::MessageIcon::Question;
  question.defaultResult = ui::mrNo;
  return ui::MessageBox(question) == ui::mrYes;
}

// The second question of a Restore that asks first (platform::RestoresAtOneClick):
// what the file holds that the Restore replaces, as far as the program knows.
std::string RestoreQuestion(const platform::LeftCopy& left) {
  using State = platform::LeftCopy::State;
  using Since = platform::LeftCopy::Since;
  const std::string gap = SentenceGap();
  std::string text = PickLanguageText(kRestoreQuestion, {left.copy, left.file}) + gap;
  // Where the copy may hold what an earlier unfinished save left, that first.
  const bool copyMayHold = platform::MayHoldWhatASaveLeft(left);
  if (copyMayHold) {
    text += PickLanguageText(left.earlier.size() == 1 ? kRestoreCopyAfterEarlierSave : kRestoreCopyAfterEarlierSaves,
                             {SavedAtText(left), EarlierSavesText(left, false)}) +
            gap;
  }
  if (left.state == State::kHoldsDone && left.done) {
    const char* holds =
        TextOfWrite(*left.done, kRestoreOverSaved, kRestoreOverRestored, kRestoreOverWhole, kRestoreOverWholeRestore);
    return text + PickLanguageText(holds, {SavedAtText(left.done->at, left.done->number)});
  }
  if (left.state == State::kHoldsNew) return text + PickLanguageText(kRestoreOverNew);
  if (left.state == State::kHoldsEarlier) {
    for (const platform::LeftCopy::EarlierSave& earlier : left.earlier) {
      if (!earlier.fileHoldsIt) continue;
      const std::string when = SavedAtText(earlier.savedAt, earlier.savedNumber);
      return text + (earlier.kept ? PickLanguageText(kRestoreOverEarlierKept, {when, earlier.copy})
                                  : PickLanguageText(kRestoreOverEarlier, {when}));
    }
  }
  if (copyMayHold && left.since == Since::kNothing) return text + PickLanguageText(kRestoreReplacesFile);
  switch (left.since) {
    case Since::kNothing:
      text += PickLanguageText(kRestoreOverLeft);
      break;
    case Since::kStoppedInChange:
      text += PickLanguageText(kRestoreOverStopped);
      break;
    case Since::kChanged:
      text += PickLanguageText(kRestoreOverChangedSince);
      break;
    case Since::kChangedAfterDone:
      if (!left.done) {
        text += PickLanguageText(kRestoreOverUnknown);
        break;
      }
      text += PickLanguageText(left.done->kind == platform::SaveKind::kRestore ? kRestoreOverChangedAfterRestored
                                                                                : kRestoreOverChangedAfterSaved,
                               {SavedAtText(left.done->at, left.done->number)});
      break;
    case Since::kLaterSave:
      if (!left.later) {
        text += PickLanguageText(kRestoreOverUnknown);
        break;
      }
      text += PickLanguageText(left.later->byRestore ? kRestoreOverLaterRestore : kRestoreOverLaterSave,
                               {SavedAtText(left.later->savedAt, left.later->savedNumber), left.later->copy}) +
              gap + PickLanguageText(LaterSaveStandsText(left.later->since));
      break;
    case Since::kUnknown:
      text += PickLanguageText(kRestoreOverUnknown);
      break;
  }
  return text + gap + PickLanguageText(kRestoreReplacesIt);
}

// Whether two judgements of one copy tell the same: the same file, read the
// same, and the same story of it.
bool TellTheSame(const platform::LeftCopy& a, const platform::LeftCopy& b) {
  const auto sameDone = [](const std::optional<platform::LeftCopy::Done>& x,
                           const std::optional<platform::LeftCopy::Done>& y) {
    return x.has_value() == y.has_value() &&
           (!x || (x->kind == y->kind && x->at == y->at && x->number == y->number && x->finished == y->finished));
  };
  const auto sameLater = [](const std::optional<platform::LeftCopy::LaterSave>& x,
                            const std::optional<platform::LeftCopy::LaterSave>& y) {
    return x.has_value() == y.has_value() && (!x || (x->copy == y->copy && x->since == y->since));
  };
  return a.copy == b.copy && a.state == b.state && a.since == b.since && sameDone(a.done, b.done) &&
         sameLater(a.later, b.later) && a.seen.there == b.seen.there && platform::SameFile(a.seen.identity, b.seen.identity) &&
         a.seen.read == b.seen.read && a.seen.print == b.seen.print && a.copyPrint == b.copyPrint;
}

// The box that asks what to do with the copy kept for a file being opened
// (AskAboutKeptCopy), from the first question to the end of the open.
class KeptCopyBox {
 public:
  // `beside`: what the log said of the leftovers beside the file, which the
  // box says too.
  KeptCopyBox(std::string file, std::vector<std::string> beside) : file_(std::move(file)), beside_(std::move(beside)) {}

  // Asks about the copy `left` the judgement named, again and again where a
  // choice could not be carried out; whether the file is to be loaded.
  bool Ask(std::optional<platform::LeftCopy> left);

 private:
  enum Choice { kRestore, kOpenAsItIs, kLetGo, kCancel };
  // How a question ends: the file opens, the open ends, or the box asks again
  // (about what is found now).
  enum class Then { kOpen, kEnd, kAskAgain };

  Then AskOnce();
  Then Restore();
  Then LetGo();
  Then AfterChoice(platform::ChoiceOutcome outcome, platform::SaveKind kind);
  Then JudgeAgain(const char* what);
  void TakeHold();

  std::string file_;
  std::vector<std::string> beside_;
  std::optional<platform::LeftCopy> left_;
  // What changed between the last question and the choice, said before the next.
  std::string changed_;
  // The copy asked about is held from the first box until the choice is
  // carried out or the open ends: through the judgement made again after a
  // choice and every box that asks again (this process's judgement judges it
  // under that hold), so that no other instance acts on it meanwhile. This
  // box's hold (another's is a judgement's kHeld).
  std::optional<platform::ChosenCopy> hold_;
};

bool KeptCopyBox::Ask(std::optional<platform::LeftCopy> left) {
  left_ = std::move(left);
  while (left_) {
    switch (AskOnce()) {
      case Then::kOpen:
        return true;
      case Then::kEnd:
        return false;
      case Then::kAskAgain:
        break;
    }
  }
  return true;
}

// A copy held already (asked about again) stays held; another is taken,
// marked as asked about (another instance's judgement names it so).
void KeptCopyBox::TakeHold() {
  hold_.emplace(*left_);
  hold_->Asking(true);
}

KeptCopyBox::Then KeptCopyBox::AskOnce() {
  const platform::LeftCopy& left = *left_;
  // Restore only into the file the copy was kept for; Let go only of a copy
  // that is there and was read.
  const bool restorable = platform::MayRestore(left);
  const bool copyRead = !left.copyMissing && left.state != platform::LeftCopy::State::kCopyUnreadable;
  std::vector<Choice> choices = {kOpenAsItIs, kCancel};
  if (copyRead) choices.insert(choices.begin() + 1, kLetGo);
  if (restorable) choices.insert(choices.begin(), kRestore);
  constexpr const char* kTexts[] = {kKeptCopyRestore, kKeptCopyOpenAsItIs, kKeptCopyLetGo, kKeptCopyCancel};
  ui::MessageRequest box;
  box.text = KeptCopyText(left);
  // What lies beside the file, after what is kept in the user folder.
  for (const std::string& leftover : beside_) box.text += "\n\n" + leftover;
  box.text += "\n\n" + PickLanguageText(left.copyMissing ? kKeptCopyChoicesCopyMissing
                                        : !copyRead      ? kKeptCopyChoicesCopyUnread
                                        : restorable     ? kKeptCopyChoices
                                                         : kKeptCopyChoicesWithoutRestore);
  if (!changed_.empty()) box.text = changed_ + "\n\n" + box.text;
  changed_.clear();  // said on the box that follows the change, not again
  box.icon = ui::MessageIcon::Warning;
  for (const Choice choice : choices) box.customButtons.push_back(PickLanguageText(kTexts[choice]));
  // Enter opens the file as it is; closing the box opens nothing.
  const auto resultOf = [&](Choice choice) {
    return ui::mrCustom + static_cast<int>(std::find(choices.begin(), choices.end(), choice) - choices.begin());
  };
  box.defaultResult = resultOf(kOpenAsItIs);
  box.escapeResult = resultOf(kCancel);
  if (!hold_ || !hold_->Holds(left)) {
    hold_.reset();
    if (copyRead) TakeHold();
  }
  const int answer = ui::MessageBox(box);
  const size_t index = static_cast<size_t>(answer - ui::mrCustom);
  const Choice choice = answer >= ui::mrCustom && index < choices.size() ? choices[index] : kCancel;
  // A copy another program held for a moment as the box came up is taken
  // now; what it holds is checked before anything is done.
  if ((choice == kRestore || choice == kLetGo) && hold_ && !hold_->Held()) TakeHold();
  switch (choice) {
    case kOpenAsItIs:
      return Then::kOpen;
    case kCancel:
      return Then::kEnd;
    case kRestore:
      return Restore();
    case kLetGo:
      return LetGo();
  }
  return Then::kEnd;
}

KeptCopyBox::Then KeptCopyBox::Restore() {
  // Over anything but what the save that did not finish left, as the program
  // can show it, or from a copy that may hold what an earlier save left, only
  // by a second word: Enter, Escape and the frame keep the file, and go back
  // to the choices.
  if (!platform::RestoresAtOneClick(*left_)) {
    // The question says what the file holds when it asks: the file is judged
    // again (under this box's hold, removing nothing); where it tells another
    // story than the box did, the box says so and asks again.
    std::optional<platform::LeftCopy> now;
    if (!JudgeOpenedFile(file_, now, false)) return Then::kEnd;
    if (!now || !TellTheSame(*now, *left_)) {
      const bool copyChanged = !now || now->copy != left_->copy || now->copyPrint != left_->copyPrint;
      left_ = std::move(now);
      changed_ = PickLanguageText(copyChanged ? kCopyChangedSinceAsked : kFileChangedSinceAsked);
      if (!left_) ui::ShowMessage(changed_ + SentenceGap() + PickLanguageText(kNoCopyKeptNow));
      return Then::kAskAgain;
    }
    left_ = std::move(now);
    if (!platform::RestoresAtOneClick(*left_) && !AskYesNo(RestoreQuestion(*left_))) return Then::kAskAgain;
  }
  const platform::LeftCopy& left = *left_;
  const platform::RestoreResult restored = platform::RestoreKeptCopy(left, *hold_);
  if (restored.outcome == platform::ChoiceOutcome::kSaveFailed) {
    ShowSaveFailure(restored.save, kCannotRestoreFile, {}, platform::SaveKind::kRestore);
    return Then::kEnd;
  }
  return AfterChoice(restored.outcome, platform::SaveKind::kRestore);
}

KeptCopyBox::Then KeptCopyBox::LetGo() {
  // Enter, Escape and the box's frame keep the copy, and go back to the choices.
  const bool mayBeWhole = left_->state == platform::LeftCopy::State::kCopyChanged;
  if (!AskYesNo(PickLanguageText(mayBeWhole ? kKeptCopyLetGoMayBeWholeQuestion : kKeptCopyLetGoQuestion, {left_->copy}))) {
    return Then::kAskAgain;
  }
  return AfterChoice(platform::LetKeptCopyGo(*left_, *hold_), platform::SaveKind::kSave);
}

// What a choice did, told once for Restore (`kind` kRestore) and Let go: done,
// the log says so and the file opens; not done, the box says why and asks
// again about what is found now, or the open ends.
KeptCopyBox::Then KeptCopyBox::AfterChoice(platform::ChoiceOutcome outcome, platform::SaveKind kind) {
  using Outcome = platform::ChoiceOutcome;
  const bool restore = kind == platform::SaveKind::kRestore;
  switch (outcome) {
    case Outcome::kDone:
      LogChoiceDone(restore ? kKeptCopyRestored : kKeptCopyLetGone, *left_);
      return Then::kOpen;
    case Outcome::kDoneCopyStays:
      LogChoiceDone(restore ? kKeptCopyRestoredCopyLeft : kKeptCopyLetGoCopyLeft, *left_);
      return Then::kOpen;
    case Outcome::kFileInUse:
      ui::ShowMessage(PickLanguageText(kFileInUse));
      return Then::kAskAgain;
    case Outcome::kSaveFailed:  // a save's failure is told by the save's words
      return Then::kEnd;
    case Outcome::kCopyInUse:
    case Outcome::kCopyUnreadable:
    case Outcome::kCopyChanged:
    case Outcome::kFileChanged:
      break;
  }
  return JudgeAgain(outcome == Outcome::kCopyUnreadable ? kCopyCouldNotBeRead
                    : outcome == Outcome::kCopyInUse    ? kCopyInUseWhenChosen
                    : outcome == Outcome::kCopyChanged  ? kCopyChangedSinceAsked
                                                        : kFileChangedSinceAsked);
}

// Where the file or the copy changed since the box showed them, or the copy
// could not be read: nothing was done; the file is judged again (removing
// nothing: the user asked for the kept content, or to let it go), and asked
// about again where a copy is kept (else it opens as it is).
KeptCopyBox::Then KeptCopyBox::JudgeAgain(const char* what) {
  changed_ = PickLanguageText(what);
  if (!JudgeOpenedFile(file_, left_, false)) return Then::kEnd;
  if (!left_) ui::ShowMessage(changed_ + SentenceGap() + PickLanguageText(kNoCopyKeptNow));
  return Then::kAskAgain;
}

}  // namespace

bool AskAboutKeptCopy(const std::string& path) {
  const std::string file = platform::MapPath(path);
  // What an unfinished save or Restore of it left beside it, first: a kept
  // copy that holds the same content still counts.
  std::vector<std::string> beside = TellLeftoversBeside(file);
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return true;  // nothing to load: the reader says so
  std::optional<platform::LeftCopy> left;
  if (!JudgeOpenedFile(file, left)) return false;
  return KeptCopyBox(file, std::move(beside)).Ask(std::move(left));
}

int32_t LoadFileByExtension(TMainForm& form, const std::string& path, int32_t presetOffset) {
  const std::string previousPath = form.dataFilePath;
  const std::string previousExtension = form.loadExtension;
  form.dataFilePath = path;
  form.loadExtension = UpperFileExtension(path);

  if (form.loadExtension == ".QEL") {
    // A project that is refused changes nothing, the recent list included.
    if (ReadProject(form, path)) {
      AddRecentFile(form, path);
    } else {
      form.dataFilePath = previousPath;
    }
    return 1;
  }
  if (form.loadExtension == ".SVF") return 1;
  if (!AskAboutKeptCopy(path)) {
    form.dataFilePath = previousPath;
    form.loadExtension = previousExtension;
    return 1;
  }

  auto keepEverything = [&] {
    form.dataFilePath = previousPath;
    form.loadExtension = previousExtension;
  };
  // A loaded file names the window and heads the recent list, a JEDEC file too.
  auto loadedFrom = [&] {
    form.SetCaption(path);
    AddRecentFile(form, path);
    modifiedFlags = 1;
  };
  if (form.loadExtension == ".JED") {
    if (LoadJedecOrTextFile(form)) {
      loadedFrom();
    } else {
      keepEverything();
    }
    return 1;
  }
  if (!FileFormat) {
    keepEverything();
    return 1;
  }
  PrepareFileFormatDialog(form);
  char preset[16];
  std::snprintf(preset, sizeof preset, "%05X", static_cast<unsigned>(presetOffset));
  FileFormat->Edit1->SetText(preset);
  // Only OK loads: Cancel, or the window closed any other way, leaves the
  // extension empty, loads nothing and changes nothing.
  const int result = FileFormat->ShowModal();
  form.loadExtension = result == ui::mrOk ? FileFormat->chosenExtension : std::string();

  if (form.loadExtension.empty()) {
    keepEverything();
    return 1;
  }
  bool loaded = true;
  const std::string& extension = form.loadExtension;
  if (extension == ".HEX" || extension == ".MHX") {
    loaded = LoadIntelHexFile(form);
  } else if (extension == ".BIN") {
    loaded = LoadBinaryFile(form, FileFormat->splitMask, FileFormat->splitMatch);
  } else if (extension == ".CDS") {
    loaded = LoadCdsFile(form);
  } else if (IsSRecordExtension(extension)) {
    loaded = LoadSRecordFile(form);
  }
  // A file that cannot be opened, or one that is refused, has been reported and
  // changed nothing.
  if (!loaded) {
    keepEverything();
    return 1;
  }
  loadedFrom();
  return 1;
}
