#pragma once
// Shared by the loader tests: a fixture with the file-format dialog and a
// scratch folder, record builders and a whole-buffer comparison.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

namespace loadertest {

// Bytes expected at an address after a load; every other byte keeps its value.
struct Write {
  int64_t address;
  std::vector<uint8_t> bytes;
};

inline std::string HexByte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// An Intel HEX record with its checksum; `end` follows it.
inline std::string IntelRecord(unsigned type, unsigned address, const std::vector<uint8_t>& data,
                               const std::string& end = "\r\n") {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::string text = ":" + HexByte(static_cast<unsigned>(data.size())) + HexByte(address >> 8) + HexByte(address) +
                     HexByte(type);
  for (uint8_t b : data) {
    text += HexByte(b);
    sum += b;
  }
  return text + HexByte(0x100 - (sum & 0xFF)) + end;
}

// An S-record of type '1', '2' or '3' (or any other with addressBytes given).
inline std::string SRecord(char type, unsigned address, const std::vector<uint8_t>& data, int addressBytes = 0,
                           const std::string& end = "\r\n") {
  if (addressBytes == 0) addressBytes = type == '1' ? 2 : type == '2' ? 3 : type == '3' ? 4 : 2;
  const unsigned count = static_cast<unsigned>(addressBytes + data.size() + 1);
  unsigned sum = count;
  std::string text = std::string("S") + type + HexByte(count);
  for (int i = addressBytes - 1; i >= 0; --i) {
    const unsigned byte = (address >> (8 * i)) & 0xFF;
    text += HexByte(byte);
    sum += byte;
  }
  for (uint8_t b : data) {
    text += HexByte(b);
    sum += b;
  }
  return text + HexByte(~sum & 0xFF) + end;
}

inline std::vector<uint8_t> Sequence(int count, int first = 1, int step = 1) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i * step));
  return bytes;
}

class LoaderFixture : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(FileFormat);
    char pattern[] = "/tmp/qel-loaders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ProgramFixture::TearDown();
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file) {
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
    }
    return path;
  }

  // An open stream holding the text, for the stream readers.
  static std::FILE* StreamOf(const std::string& content) {
    std::FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    return file;
  }

  // A stream that cannot seek (a pipe) holding the text, which must fit in the
  // pipe's buffer.
  static std::FILE* PipeOf(const std::string& content) {
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    const bool written = write(ends[1], content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(ends[1]);
    if (!written) {
      close(ends[0]);
      return nullptr;
    }
    return fdopen(ends[0], "rb");
  }

  // The whole buffer as it is now.
  static std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(codeBuffer, codeBuffer + kCodeBufferSize); }

  static void Apply(std::vector<uint8_t>& image, const std::vector<Write>& writes) {
    for (const Write& w : writes) {
      for (size_t i = 0; i < w.bytes.size(); ++i) image.at(static_cast<size_t>(w.address) + i) = w.bytes[i];
    }
  }

  // Compares the whole buffer with an image and names the first difference.
  static ::testing::AssertionResult BufferEquals(const std::vector<uint8_t>& image) {
    if (std::memcmp(codeBuffer, image.data(), image.size()) == 0) return ::testing::AssertionSuccess();
    for (size_t i = 0; i < image.size(); ++i) {
      if (codeBuffer[i] != image[i]) {
        char text[96];
        std::snprintf(text, sizeof text, "first difference at 0x%06zX: buffer %02X, expected %02X", i, codeBuffer[i],
                      image[i]);
        return ::testing::AssertionFailure() << text;
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The next file-format dialog runs `choose`, then OK.
  void AnswerFormatDialog(std::function<void(TFileFormat&)> choose = {}) {
    ui.ExpectModal("FileFormat", [choose](ui::Form& form) {
      auto& dialog = static_cast<TFileFormat&>(form);
      if (choose) choose(dialog);
      dialog.suiButtonOK->Click();
    });
  }
  void CancelFormatDialog(std::function<void(TFileFormat&)> before = {}) {
    ui.ExpectModal("FileFormat", [before](ui::Form& form) {
      auto& dialog = static_cast<TFileFormat&>(form);
      if (before) before(dialog);
      dialog.suiButton2->Click();
    });
  }

  std::string folder;
};

}  // namespace loadertest
