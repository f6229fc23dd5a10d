#pragma once
// The logic IC tester: tests 74-series TTL and 4000/4500-series CMOS chips in the
// socket against the vector libraries of the working folder ("TTL74.LIB",
// "CMOS40.LIB", "CMOS45.LIB"), through the FPGA design "ictest.bit".
//
// A library is a file of records, ended by a record whose first byte is 'E':
//   bytes 0..6  header: the part number in decimal digits first, byte 5 the
//               number n of vectors
//   then n vectors of 9 bytes: flags (bit 6 repeat, bit 6 or 7 not compared),
//               the package in bytes 1 and 2 of a record's first vector, the pin
//               levels to drive in bytes 3..5 (a repeat count in bytes 4 and 5 of
//               a repeat vector), the expected read-back in bytes 6..8.
// A library larger than kLargestIcLibrary (1000 records of 255 vectors would
// not reach it) is not read: "Library file too big!" and the library in use
// stays. A record cut short by the end of the file ends the library without it.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls.h"

// One record of the loaded library.
struct IcRecord {
  int32_t vectorPosition;  // offset of the record in the library
  int32_t vectorCount;
  int32_t partNumber;
  uint8_t packageCode;     // the socket pin that takes VCC (0: unknown package)
};

// The tester design's command that samples the chip's outputs.
constexpr uint8_t kIcSampleCommand = 0x04;
// The largest library read (1000 records of 255 vectors take 2.3 MB).
constexpr size_t kLargestIcLibrary = 4 * 1024 * 1024;

class TICTestx : public ui::Form {
 public:
  TICTestx();
  ui::RadioGroup* RadioGroup1;  // library: "74xxx", "40xxx", "45xxx"
  ui::ListBox* ListBox1;        // parts of the library
  ui::ListBox* ListBox2;        // search results
  ui::ComboBox* ComboBox1;      // supply level
  ui::Button* Test1;
  ui::Button* ButtonSearch1;
  ui::Button* CancelBtn;
  ui::Edit* Message;
  ui::Edit* Number;
  ui::Label *Label1, *Label2, *Label3;

  // The loaded library as read (vectors re-packed in place) and its records.
  std::vector<uint8_t> library;
  std::vector<IcRecord> records;
  int32_t selectedRecord = 0;
  uint8_t currentPackage = 0;
  int32_t vectorCounter = 0;

  // Captions by language, the tester design, VPP off, VCC level 5 V, outputs
  // reset: run right before the window is shown.
  void PrepareIcTester();
  // Reads a library of the working folder and lists its parts.
  void LoadIcLibrary(const std::string& fileName);
  // 1 when every compared vector of the record matched.
  int32_t TestIcRecord(int32_t index);
  // Drives vector i of the record at recordOffset and, when it is compared,
  // samples the outputs: 1 matched or not compared, 0 mismatch.
  int32_t ApplyTestVector(int32_t recordOffset, int32_t vectorIndex);
  // Routes VCC to a socket pin; 0 switches it off.
  void SetTesterVccPin(int32_t code);
  // The list item of a record: "74xx%02d", "40%02d" or "45%02d" by library.
  std::string PartName(const IcRecord& record) const;

  // Handlers.
  void Gr1OnClick();
  void LBox1OnClick();
  void suitempTest1Click();
  void suitempButton1Click();
  void suitempCancelBtnClick();
  void FormClose();

 private:
  // The supply level the list names; false for the blank item.
  bool ChosenVccLevel(int32_t& millivolts) const;
  void ShowMessageNow(const std::string& text);
  int32_t loadedGroup_ = 0;
};

extern TICTestx* ICTestx;
