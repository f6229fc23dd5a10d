/*
 * Tests logic chips in the socket by driving the vectors of a library record and comparing the
 * sampled outputs with the expected ones. Choosing a group loads its library into one byte array,
 * indexes the records and re-packs the vectors in place. The records hold offsets into that array,
 * so the two must be replaced together. Testing one part and searching for an unknown one both go
 * through TestIcRecord, which feeds ApplyTestVector. PrepareIcTester loads the FPGA design those
 * commands rely on and has to run first; closing the form powers the programmer down.
 */
#include "app/ic_test.h"

#include <cstdio>

#include "app/messages.h"
#include "app/shell_globals.h"
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "platform/beep.h"
#include "platform/file_reading.h"
#include "platform/paths.h"

TICTestx* ICTestx = nullptr;

namespace {

constexpr int kHeaderBytes = 7;
constexpr int kVectorBytes = 9;
constexpr int kCountByte = 5;
constexpr uint8_t kEndMark = 'E';
constexpr uint8_t kRepeatFlag = 0x40;
// Includes the repeat flag, so a repeat vector is not compared either if it is driven.
constexpr uint8_t kNoCompareFlags = 0xC0;
constexpr int32_t kFlushLimit = 32768;
constexpr uint8_t kTesterStrobeRegister = 21;

const char* const kLibraries[] = {"TTL74.LIB", "CMOS40.LIB", "CMOS45.LIB"};

// The package of a record by bytes 1 and 2 of its first vector: the socket pin
// that takes VCC (a chip of n pins sits at the lower end, VCC on pin 20 + n/2).
uint8_t PackageCode(uint8_t byte1, uint8_t byte2) {
  if (byte1 == 0x20 && byte2 == 0x40) return 27;  // 14 pins
  if (byte1 == 0x20 && byte2 == 0x80) return 28;  // 16 pins
  if (byte1 == 0x22 && byte2 == 0x00) return 30;  // 20 pins
  if (byte1 == 0x00 && byte2 == 0x24) return 32;  // 24 pins
  // An unknown pair gives 0, which SetTesterVccPin takes as VCC off, so such a chip gets no
  // supply.
  return 0;
}

// The part number at the start of a header, read as a decimal number: blanks,
// a sign, digits; 0 when there is none. Byte 5 holds the count, so the number
// ends before it.
int32_t PartNumber(const uint8_t* header) {
  int i = 0;
  while (i < kCountByte && (header[i] == ' ' || (header[i] >= '\t' && header[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < kCountByte && (header[i] == '-' || header[i] == '+')) negative = header[i++] == '-';
  int32_t value = 0;
  // At most five digits are read, so the value stays far inside 32 bits.
  for (; i < kCountByte && header[i] >= '0' && header[i] <= '9'; ++i) value = value * 10 + (header[i] - '0');
  return negative ? -value : value;
}

// Moves bit 0 of the first byte into bit 7 of the second, drops bit 3 of the
// second and moves its bits 4..7 down by one: the layout the tester's ports take.
void RepackPair(uint8_t& first, uint8_t& second) {
  // The second byte is built first because it needs bit 0 of the first, which the shift below
  // discards. Example: 05 and F2 give 02 and FA, where FA is 02 from the low bits, 78 from the
  // shifted high bits and 80 from the moved bit.
  second = static_cast<uint8_t>((second & 0x07) | ((second >> 1) & 0x78) | ((first & 0x01) ? 0x80 : 0x00));
  first = static_cast<uint8_t>(first >> 1);
}

}  // namespace

TICTestx::TICTestx() : ui::Form("ICTestx") {
  SetCaption("IC tester");
  SetSize(460, 360);
  RadioGroup1 = Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("Serial");
  RadioGroup1->SetBounds({8, 8, 120, 100});
  RadioGroup1->SetItems({"74xxx", "40xxx", "45xxx"});
  Label2 = Add<ui::Label>("Label2");
  Label2->SetBounds({136, 8, 140, 20});
  ListBox1 = Add<ui::ListBox>("ListBox1");
  ListBox1->SetBounds({136, 30, 140, 230});
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({284, 8, 160, 20});
  ListBox2 = Add<ui::ListBox>("ListBox2");
  ListBox2->SetBounds({284, 30, 160, 230});
  ComboBox1 = Add<ui::ComboBox>("ComboBox1");
  ComboBox1->SetBounds({8, 120, 120, 24});
  // ChosenVccLevel decodes these items by index, so their order must match its cases; the blank
  // one is index 4.
  ComboBox1->SetItems({"Voltage=5.0V", "Voltage=4.2V", "Voltage=3.3V", "Voltage=2.5V", " "});
  ComboBox1->SetItemIndex(0);
  Label3 = Add<ui::Label>("Label3");
  Label3->SetBounds({8, 270, 60, 20});
  Message = Add<ui::Edit>("Message");
  Message->SetBounds({70, 268, 206, 24});
  Message->readOnly = true;
  Number = Add<ui::Edit>("Number");
  Number->SetBounds({284, 268, 160, 24});
  Number->readOnly = true;
  Test1 = Add<ui::Button>("Test1");
  Test1->SetBounds({8, 310, 100, 30});
  ButtonSearch1 = Add<ui::Button>("ButtonSearch1");
  ButtonSearch1->SetBounds({116, 310, 160, 30});
  CancelBtn = Add<ui::Button>("CancelBtn");
  CancelBtn->SetBounds({344, 310, 100, 30});
  CancelBtn->isCancel = true;

  RadioGroup1->OnClick = [this] { Gr1OnClick(); };
  ListBox1->OnClick = [this] { LBox1OnClick(); };
  Test1->OnClick = [this] { suitempTest1Click(); };
  ButtonSearch1->OnClick = [this] { suitempButton1Click(); };
  CancelBtn->OnClick = [this] { suitempCancelBtnClick(); };
  OnClose = [this] { FormClose(); };
}

void TICTestx::PrepareIcTester() {
  const bool chinese = languageFlag != 0;
  SetCaption(chinese ? "IC测试" : "IC tester");
  CancelBtn->SetCaption(chinese ? "退出" : "Exit");
  Test1->SetCaption(chinese ? "测试" : "Test");
  ButtonSearch1->SetCaption(chinese ? "自动探测型号" : "Search");
  Label1->SetCaption(chinese ? "搜索结果" : "Result");
  Label2->SetCaption(chinese ? "选择型号" : "Select");
  LoadFpgaBitstream("ictest.bit");
  SetVppVoltage(0);
  SetVccVoltage(5000);
  ResetProgrammerOutputs();
}

std::string TICTestx::PartName(const IcRecord& record) const {
  // The pattern follows the library in use, not the radio group, which may already point to one
  // that failed to load. Two digits are a minimum width: part 0 gives "74xx00" and part 138 gives
  // "74xx138".
  const char* pattern = loadedGroup_ == 1 ? "40%02d" : loadedGroup_ == 2 ? "45%02d" : "74xx%02d";
  char name[32];
  std::snprintf(name, sizeof name, pattern, record.partNumber);
  return name;
}

void TICTestx::ShowMessageNow(const std::string& text) {
  Message->SetText(text);
  // Repaints at once, so that progress shows while a test loop is still running inside a click
  // handler.
  Message->Repaint();
}

void TICTestx::Gr1OnClick() {
  const int group = RadioGroup1->ItemIndex();
  if (group >= 0 && group < static_cast<int>(std::size(kLibraries))) LoadIcLibrary(kLibraries[group]);
}

void TICTestx::LoadIcLibrary(const std::string& fileName) {
  std::string bytes;
  switch (platform::ReadBoundedFile(platform::MapPath(workDir + fileName), kLargestIcLibrary, bytes)) {
    case platform::BoundedRead::Missing:
      Message->SetText(PickLanguageText("No librrary file! *缺库文件!"));
      return;
    case platform::BoundedRead::TooLarge:
      // Not read: the library in use stays.
      Message->SetText(PickLanguageText("Library file too big! *库文件太大!"));
      return;
    case platform::BoundedRead::Read:
      break;
  }
  library.assign(bytes.begin(), bytes.end());
  // Set only after a successful read and before the list is filled, since PartName picks its
  // pattern by it.
  loadedGroup_ = RadioGroup1->ItemIndex();
  records.clear();
  ListBox1->ClearItems();

  const size_t size = library.size();
  size_t offset = 0;
  // A library ends at its 'E' record or, without one, at the end of the file;
  // a record the file cuts short is not taken.
  while (offset < size && library[offset] != kEndMark) {
    // The count sits inside the header, so a whole header must be present before byte 5 is read.
    if (size - offset < static_cast<size_t>(kHeaderBytes)) break;
    const uint8_t* header = library.data() + offset;
    const int32_t count = header[kCountByte];
    // A record with 4 vectors takes 7 + 9 * 4 = 43 bytes. A count of 0 still moves on by the 7
    // header bytes, so the loop cannot stall.
    const size_t length = kHeaderBytes + static_cast<size_t>(kVectorBytes) * static_cast<size_t>(count);
    if (size - offset < length) break;
    IcRecord record{static_cast<int32_t>(offset), count, PartNumber(header), 0};
    // The package bytes belong to the first vector; without one they would be read from the next
    // record or past the end.
    if (count > 0) record.packageCode = PackageCode(header[kHeaderBytes + 1], header[kHeaderBytes + 2]);
    records.push_back(record);
    ListBox1->AddItem(PartName(record));
    offset += length;
  }

  // A record without vectors of its own takes the package and vector position
  // of the record after it; its vector count stays 0.
  for (size_t i = records.size(); i-- > 1;) {
    // Going from the end backwards lets a run of empty records share one source: if records 5 and
    // 6 are empty and 7 is not, 6 copies from 7 and then 5 copies from 6. The last record has no
    // successor and is left as it is.
    IcRecord& record = records[i - 1];
    if (record.vectorCount == 0) {
      record.packageCode = records[i].packageCode;
      record.vectorPosition = records[i].vectorPosition;
    }
  }

  // Each vector is re-packed once: only records' own vectors are visited.
  for (const IcRecord& record : records) {
    for (int32_t i = 0; i < record.vectorCount; ++i) {
      uint8_t* vector = library.data() + record.vectorPosition + kHeaderBytes + kVectorBytes * i;
      // Bytes 4 and 5 of a repeat vector are a count, which re-packing would garble.
      if (vector[0] & kRepeatFlag) continue;
      // Bytes 3 and 4 are levels to drive, 6 and 7 the expected read-back; both pairs need the
      // same layout so that samples can be compared byte for byte.
      RepackPair(vector[3], vector[4]);
      RepackPair(vector[6], vector[7]);
    }
  }
}

void TICTestx::SetTesterVccPin(int32_t code) { SendSetting(SettingVccPin, static_cast<uint8_t>(code)); }

int32_t TICTestx::ApplyTestVector(int32_t recordOffset, int32_t vectorIndex) {
  uint8_t* vector = library.data() + recordOffset + kHeaderBytes + kVectorBytes * vectorIndex;
  ++vectorCounter;
  // Shows progress on every 16th vector only, since each update repaints the field.
  if ((vectorCounter & 0x0F) == 0) ShowMessageNow(std::to_string(vectorCounter));
  PutPortCommand(2, vector[4]);
  PutPortCommand(1, vector[5]);
  PutPortCommand(3, vector[3]);
  // Written after the three port commands, when the levels of the whole vector have been issued.
  WriteBoardRegister(kTesterStrobeRegister, 255);
  // Vectors that are not compared return without a flush of their own, so a long run of them is
  // sent in portions here.
  if (commandLength > kFlushLimit) FlushCommands();
  if (vector[0] & kNoCompareFlags) return 1;
  // The drive commands go out ahead of the sampling commands, so the reply belongs to this vector.
  FlushCommands();
  // The top two bits are forced to 1 here and in the reply below, which takes them out of the
  // comparison: an expected 15 and a sampled 55 both become D5. The change stays in the library,
  // but repeating it has no further effect.
  vector[6] |= 0xC0;
  PutCommandByte(kIcSampleCommand);
  PutCommandByte(CmdSamplePins);
  PutCommandByte(CmdSampleLines);
  uint8_t reply[64] = {};
  ReadReply64(reply);
  return (reply[0] | 0xC0) == vector[6] && reply[1] == vector[7] && reply[2] == vector[8] ? 1 : 0;
}

int32_t TICTestx::TestIcRecord(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(records.size())) return 0;
  const IcRecord& record = records[index];
  // A record without vectors proves nothing about the chip and counts as failed, although it
  // carries a package taken from its neighbour.
  if (record.vectorCount == 0) return 0;
  // Restarts the progress display for this record.
  vectorCounter = 0;
  for (int32_t i = 0; i < record.vectorCount; ++i) {
    const uint8_t* vector = library.data() + record.vectorPosition + kHeaderBytes + kVectorBytes * i;
    if (vector[0] & kRepeatFlag) {
      // The count is stored high byte first: 01 and 2C mean 300 repeats.
      const int32_t repeats = vector[4] * 256 + vector[5];
      for (int32_t r = 0; r < repeats; ++r) {
        // Only vectors of this record are replayed.
        for (int32_t j = i - 2; j < i; ++j) {
          // A repeat at index 5 drives vectors 3 and 4 in turn; at index 1 only vector 0 exists
          // before it.
          if (j >= 0) ApplyTestVector(record.vectorPosition, j);
        }
      }
    } else if (!ApplyTestVector(record.vectorPosition, i)) {
      return 0;
    }
  }
  ShowMessageNow(std::to_string(record.vectorCount));
  return 1;
}

bool TICTestx::ChosenVccLevel(int32_t& millivolts) const {
  switch (ComboBox1->ItemIndex()) {
    case 1: millivolts = 4400; return true;  // the item reads 4.2 V
    case 2: millivolts = 3300; return true;
    case 3: millivolts = 2500; return true;
    // The level is written here too: the Test button ignores the result and uses 5 V, while the
    // search leaves the supply unchanged.
    case 4: millivolts = 5000; return false;  // the blank item
    default: millivolts = 5000; return true;
  }
}

void TICTestx::suitempTest1Click() {
  // Loading a library does not reset selectedRecord, so the index is checked against the current
  // list.
  if (selectedRecord < 0 || selectedRecord >= static_cast<int32_t>(records.size())) return;
  int32_t level = 5000;
  ChosenVccLevel(level);
  SetVccVoltage(level);
  const uint8_t package = records[selectedRecord].packageCode;
  SetAllPins(1);
  // Ground stays on pin 20 whatever the package: a 14-pin chip has its pin 7 there and its pin 14
  // on 20 + 7 = 27.
  RouteGndToPin(20);
  RouteVppToPin(0);
  // VCC is switched off before it is routed to the pin of this package.
  SetTesterVccPin(0);
  SetTesterVccPin(package);
  PutPortCommand(1, 0);
  PutPortCommand(2, 0);
  PutPortCommand(3, 0);
  SetTesterVccPin(package);
  // Queued ahead of the first vector, so the chip has had its supply for a while when testing
  // starts.
  PutCommandByte(CmdWait10ms);
  if (TestIcRecord(selectedRecord)) {
    Message->SetText("OK!");
    platform::MessageBeep(platform::kBeepDefault);
  } else {
    Message->SetText("Bad!!!");
  }
  // Reached after a pass and after a failure, so the socket is not left with VCC on.
  SetTesterVccPin(0);
  SetAllPins(1);
}

void TICTestx::suitempButton1Click() {
  int32_t level = 5000;
  if (ChosenVccLevel(level)) SetVccVoltage(level);
  SetAllPins(1);
  RouteGndToPin(20);
  // Starts with the 14-pin supply; the loop reroutes VCC when a record needs another pin.
  currentPackage = 27;
  SetTesterVccPin(currentPackage);
  PutPortCommand(1, 0);
  PutPortCommand(2, 0);
  PutPortCommand(3, 0);
  ListBox2->ClearItems();
  const int32_t count = static_cast<int32_t>(records.size());
  if (selectedRecord < 0 || selectedRecord >= count) selectedRecord = 0;
  int found = 0;
  for (int32_t i = 0; i < count - 2; ++i) {
    const IcRecord& record = records[i];
    if (record.packageCode != currentPackage) {
      currentPackage = record.packageCode;
      // The old pin is switched off before the new one is supplied, and neighbours with the same
      // package skip the switching.
      SetTesterVccPin(0);
      SetTesterVccPin(currentPackage);
    }
    if (!TestIcRecord(i)) continue;
    const std::string name = PartName(record);
    ListBox2->AddItem(name);
    // Number keeps the first match, while the selection moves on with each further one.
    if (found == 0) Number->SetText(name);
    selectedRecord = i;
    ListBox1->SetItemIndex(i);
    ++found;
  }
  if (found == 0) {
    Message->SetText(PickLanguageText("Not find!*查不到!"));
    ListBox2->ClearItems();
    Number->SetText(" ");
  } else {
    std::string text = "Find one.*查找到了一个型号!";
    if (found > 1) {
      char formatted[160];
      // The count is passed twice because each language half has its own %d; both are filled in
      // before PickLanguageText chooses a half.
      std::snprintf(formatted, sizeof formatted, "Find %d device with same logic.*查找到了%d个逻辑相同的型号", found,
                    found);
      text = formatted;
    }
    Message->SetText(PickLanguageText(text));
    platform::MessageBeep(platform::kBeepDefault);
  }
  SetTesterVccPin(0);
  SetAllPins(1);
}

void TICTestx::LBox1OnClick() {
  const int index = ListBox1->ItemIndex();
  // An index outside the records leaves the earlier selection in place.
  if (index < 0 || index >= static_cast<int>(records.size())) return;
  selectedRecord = index;
  Number->SetText(PartName(records[index]));
}

void TICTestx::suitempCancelBtnClick() { Close(); }

void TICTestx::FormClose() { PowerDown(); }
