/*
 * Writes the serial number and the date into the code buffer at the addresses given in the
 * settings dialog. The dialog's controls are both input and state: Edit2 receives each new serial
 * value, from which the next call goes on. A range that does not fit is reported and leaves the
 * buffer untouched.
 */
#include "app/stamping.h"

#include <cstdio>

#include "app/buffer_view.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "ui/backend.h"

namespace {

constexpr int64_t kDateBytes = 16;

bool FitsInBuffer(int64_t address, int64_t length) {
  // The 64-bit sum cannot overflow for 32-bit inputs; a range ending exactly at the buffer's end
  // fits.
  return address >= 0 && address + length <= kCodeBufferSize;
}

void RefreshSummary() {
  if (MainForm) UpdateBufferSummary(*MainForm);
}

// Byte i of the value counted from the least significant; past the fourth the
// sign fills in.
uint8_t ValueByte(int32_t value, int32_t i) {
  if (i < 4) return static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return value < 0 ? 0xFF : 0x00;
}

void StampSerialNumber(TSetting1& s, int32_t increment) {
  const int32_t address = ParseSettingNumber(s.Edit1->Text());
  if (address == 0) ui::ShowMessage("Address=0000?");
  int32_t value = ParseSettingNumber(s.Edit2->Text());
  const int32_t length = ParseNumberText(s.Edit5->Text(), false);
  const int32_t step = ParseNumberText(s.Edit6->Text(), false);
  // A length below 1 writes nothing.
  if (!FitsInBuffer(address, length > 0 ? length : 0)) {
    // Nothing is written and the value stays for the next chip.
    ShowTextMessage("Out of range! *超出限制!");
    return;
  }
  // Advancing before writing leaves Edit2 showing the number last stamped; an increment of 0
  // stamps it again.
  if (increment) value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step));

  char text[16];
  if (s.RadioGroup1->ItemIndex() == 0) {
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(value));
  } else {
    std::snprintf(text, sizeof text, "%d", value);
  }
  // Written in the format that ParseSettingNumber will read next time.
  s.Edit2->SetText(text);

  const bool lowFirst = s.CheckBox6->Checked();
  for (int32_t i = 0; i < length; ++i) {
    // Value 0x1234, length 2, address 0x100: low first puts 34 at 0x100 and 12 at 0x101; otherwise
    // 12 comes first.
    const int32_t at = lowFirst ? address + i : address + length - 1 - i;
    codeBuffer[at] = ValueByte(value, i);
  }
  RefreshSummary();
}

void StampDate(TSetting1& s) {
  const int32_t address = ParseSettingNumber(s.Edit4->Text());
  s.Edit3->SetText(platform::DateTimeText());
  // The chip takes the text as the desktop's code page writes it.
  if (!WriteDateText(address, platform::Utf8ToGbk(s.Edit3->Text()))) {
    ShowTextMessage("Out of range! *超出限制!");
    return;
  }
  RefreshSummary();
}

}  // namespace

bool WriteDateText(int32_t address, const std::string& text) {
  if (!FitsInBuffer(address, kDateBytes)) return false;
  for (int64_t i = 0; i < kDateBytes; ++i) {
    // Shorter text is padded with zeros and longer text cut at 16 bytes.
    codeBuffer[address + i] = i < static_cast<int64_t>(text.size()) ? static_cast<uint8_t>(text[i]) : 0;
  }
  return true;
}

// The date goes last, so it wins where the two ranges overlap.
void ApplySerialAndDateStamp(int32_t increment) {
  if (!Setting1) return;
  if (Setting1->CheckBox1->Checked()) StampSerialNumber(*Setting1, increment);
  if (Setting1->CheckBox2->Checked()) StampDate(*Setting1);
}
