#pragma once
// The image the Holtek one-time-programmable module programs from and that its
// Read builds (the layout of ".OTP" files), little-endian fields:
//
//   0          0xC0
//   1          header length H (2 bytes), then H header bytes
//   H + 3      0x65: the code record; its length L (2 bytes) counts the 4-byte
//              code address and the code data that follow
//   H + 10     code data: 16-bit words, low byte first (L - 4 bytes)
//   H + L + 6  0x65: the option record; its length M (2 bytes), the 4-byte
//              option address, then M - 4 bytes of option data (16-bit words)
//
// Read writes a header of 45 zero bytes, the code of the chip at byte 55, one
// closing byte 0xDC after the code and an option record of length 37 holding
// the chip's option area.
#include <cstdint>
#include <optional>
#include <span>

namespace mcu {

constexpr uint8_t kOtpImageMark = 0xC0;
constexpr uint8_t kOtpRecordMark = 0x65;

// The option words 1 to 15 that Write programs and Verify compares lie in the
// option data's first 32 bytes.
constexpr int32_t kOtpOptionBytesUsed = 32;

// What an image holds, as the module keeps it between operations.
struct OtpImage {
  uint32_t codeAddress = 0;
  uint32_t codeEnd = 0;  // code address + L - 5
  uint32_t optionAddress = 0;
  uint32_t optionEnd = 0;  // option address + M - 5
  int32_t codeDataOffset = 0;
  int32_t optionDataOffset = 0;
  int32_t codeDataLength = 0;    // L - 4
  int32_t optionDataLength = 0;  // M - 4
};

constexpr uint32_t OtpLittleEndian(std::span<const uint8_t> bytes, size_t at, int32_t count) {
  uint32_t value = 0;
  for (int32_t i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
  return value;
}

// A record at `at`: its mark, its length (at least the 4 address bytes) and
// all its bytes inside `image`.
struct OtpRecord {
  uint32_t address = 0;
  uint32_t length = 0;  // the address and the data
  size_t data = 0;      // where its data begins
};

constexpr std::optional<OtpRecord> ParseOtpRecord(std::span<const uint8_t> image, size_t at) {
  if (at + 7 > image.size() || image[at] != kOtpRecordMark) return std::nullopt;
  const uint32_t length = OtpLittleEndian(image, at + 1, 2);
  if (length < 4 || at + 3 + length > image.size()) return std::nullopt;
  return OtpRecord{OtpLittleEndian(image, at + 3, 4), length, at + 7};
}

// The image in `image`: its first byte 0xC0 and both record marks 0x65, every
// record (mark, length, address and data) inside `image` and each record long
// enough to hold its address. Nothing else is compared with the chip here.
constexpr std::optional<OtpImage> ParseOtpImage(std::span<const uint8_t> image) {
  if (image.size() < 3 || image[0] != kOtpImageMark) return std::nullopt;
  const std::optional<OtpRecord> code = ParseOtpRecord(image, 3 + OtpLittleEndian(image, 1, 2));
  if (!code) return std::nullopt;
  const std::optional<OtpRecord> option = ParseOtpRecord(image, code->data + code->length - 4);
  if (!option) return std::nullopt;
  OtpImage parsed;
  parsed.codeAddress = code->address;
  parsed.codeEnd = code->address + code->length - 5;
  parsed.codeDataOffset = static_cast<int32_t>(code->data);
  parsed.codeDataLength = static_cast<int32_t>(code->length - 4);
  parsed.optionAddress = option->address;
  parsed.optionEnd = option->address + option->length - 5;
  parsed.optionDataOffset = static_cast<int32_t>(option->data);
  parsed.optionDataLength = static_cast<int32_t>(option->length - 4);
  return parsed;
}

// Whether an image's records hold what Write programs and Verify compares on a
// chip of `codeSize` bytes: the whole code area and the option words 1 to 15.
constexpr bool OtpImageFitsChip(const OtpImage& image, int32_t codeSize) {
  return image.codeDataLength >= codeSize && image.optionDataLength >= kOtpOptionBytesUsed;
}

// ---------------------------------------------------------------- the image Read builds

constexpr int32_t kReadHeaderLength = 45;
constexpr int32_t kReadCodeRecord = kReadHeaderLength + 3;  // 48
constexpr int32_t kReadCodeData = kReadHeaderLength + 10;   // 55
constexpr uint8_t kReadCodeClosingByte = 0xDC;
constexpr int32_t kReadOptionRecordLength = 37;
constexpr int32_t kReadOptionBytes = 64;  // the 32 option words read

// The chip is read in blocks of 32 bytes (16 words).
constexpr int32_t kHoltekBlockBytes = 32;

// The byte after the code Read places: 55 plus the code area in whole blocks.
constexpr int64_t ReadImageCodeEnd(int64_t codeSize) {
  return kReadCodeData + (codeSize + kHoltekBlockBytes - 1) / kHoltekBlockBytes * kHoltekBlockBytes;
}
// Where the option data goes: after the closing byte and the option record's head.
constexpr int64_t ReadImageOptionData(int64_t codeSize) { return ReadImageCodeEnd(codeSize) + 8; }
// The bytes of the whole image (code size + 127 for whole blocks).
constexpr int64_t ReadImageLength(int64_t codeSize) { return ReadImageOptionData(codeSize) + kReadOptionBytes; }

// The largest code area whose record length (code size + 5) the image's 16-bit
// field can hold.
constexpr int32_t kReadImageCodeLimit = 0xFFFF - 5;

// Bytes 0 to 54 of the image: the mark, the header length 45, zero header
// bytes, and the code record's mark, length (code size + 5) and address 0.
constexpr void PutReadImageCodeHead(std::span<uint8_t> image, int32_t codeSize) {
  for (int32_t i = 0; i < kReadCodeData; ++i) image[static_cast<size_t>(i)] = 0;
  image[0] = kOtpImageMark;
  image[1] = kReadHeaderLength;
  const int32_t codeLength = codeSize + 5;
  image[kReadCodeRecord] = kOtpRecordMark;
  image[kReadCodeRecord + 1] = static_cast<uint8_t>(codeLength & 0xFF);
  image[kReadCodeRecord + 2] = static_cast<uint8_t>(codeLength >> 8 & 0xFF);
}

// The closing byte after the code and the option record's mark, length 37 and
// address 0 (the 8 bytes before the option data).
constexpr void PutReadImageOptionHead(std::span<uint8_t> image, int32_t codeSize) {
  const size_t end = static_cast<size_t>(ReadImageCodeEnd(codeSize));
  image[end] = kReadCodeClosingByte;
  image[end + 1] = kOtpRecordMark;
  image[end + 2] = kReadOptionRecordLength;
  image[end + 3] = 0;
  for (size_t i = 4; i < 8; ++i) image[end + i] = 0;
}

// What the image Read builds holds: code and option address 0, the code data
// at 55 with the closing byte (code end = code size), the 32 option words after
// the option record's head (option end 32).
constexpr OtpImage ReadImageRecords(int32_t codeSize) {
  OtpImage image;
  image.codeEnd = static_cast<uint32_t>(codeSize);
  image.optionEnd = kReadOptionRecordLength - 5;
  image.codeDataOffset = kReadCodeData;
  image.optionDataOffset = static_cast<int32_t>(ReadImageOptionData(codeSize));
  image.codeDataLength = codeSize + 1;
  image.optionDataLength = kReadOptionRecordLength - 4;
  return image;
}

}  // namespace mcu
