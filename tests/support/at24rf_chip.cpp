/*
 * Simulates the memory by listening to the commands the programmer model runs. A start command
 * resets the byte phase, Byte takes each sent byte as device byte, address or data by that phase,
 * and Receive supplies the replies. Data waits in pending_ until the control lines form a STOP,
 * and only then reaches the arrays and write logs.
 */
#include "support/at24rf_chip.h"

#include "link/protocol/command_stream.h"
#include "support/memory_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kI2cStart = 0x1E;
constexpr uint8_t kI2cSendByte = 0x3A;
constexpr uint8_t kI2cReceiveByte = 0x3B;
constexpr uint8_t kControlLines = 18;
constexpr int32_t kAppIdBytes = 32;
constexpr int32_t kPage = 16;

}  // namespace

At24RfChip::At24RfChip(ProgrammerModel& model, int32_t size)
    : memory(static_cast<size_t>(size), 0xFF), appId(kAppIdBytes, 0xFF), model_(model) {
  model_.AddDesign(I2cOpcodes());
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    if (c[0] == kI2cStart) {
      phase_ = 0;
    } else if (c[0] == kI2cSendByte && c.size() >= 2) {
      Byte(c[1]);
    } else if (c[0] == kI2cReceiveByte) {
      m.AppendReply({Receive()});
    } else if (c.size() >= 3 && c[0] == CmdWriteRegister && c[1] == kControlLines) {
      const uint8_t line = c[2] & 0x7F;
      const bool high = (c[2] & 0x80) != 0;
      if (line == 1) {
        // sda_ still holds the level before this command, so it must be updated after this test or
        // no rising edge would show.
        if (!sda_ && high && scl_) {  // STOP
          for (const MemoryWrite& write : pending_) {
            if (pendingApp_) {
              appId[static_cast<size_t>(write.address)] = write.data;
              appIdWrites.push_back(write);
            } else {
              memory[static_cast<size_t>(write.address)] = write.data;
              writes.push_back(write);
            }
          }
          pending_.clear();
        }
        sda_ = high;
      } else if (line == 2) {
        scl_ = high;
      }
    }
  });
}

// The hook captures this, so it is removed here; the model must outlive the chip.
At24RfChip::~At24RfChip() { model_.AfterCommand({}); }

void At24RfChip::Byte(uint8_t byte) {
  const int32_t size = static_cast<int32_t>(memory.size());
  if (phase_ == 0) {
    deviceBytes.push_back(byte);
    app_ = (byte & 0xF0) == 0xB0;
    reading_ = (byte & 1) != 0;
    // 0xAC gives block 2, so the counter starts at 0x200; a read leaves the counter where it was.
    if (!app_ && !reading_) counter_ = (byte >> 1 & 3) << 8;
    pending_.clear();
  } else if (phase_ == 1 && !reading_) {
    if (app_) {
      appCounter_ = byte % kAppIdBytes;
    } else {
      counter_ = ((counter_ & ~0xFF) | byte) % size;
    }
  } else if (!reading_) {
    pendingApp_ = app_;
    if (app_) {
      pending_.push_back({appCounter_, byte});
      appCounter_ = (appCounter_ + 1) % kAppIdBytes;
    } else {
      pending_.push_back({counter_, byte});
      // Only the low four bits advance: 0x1F goes back to 0x10.
      counter_ = (counter_ & ~(kPage - 1)) | ((counter_ + 1) & (kPage - 1));
    }
  }
  ++phase_;
}

uint8_t At24RfChip::Receive() {
  if (!reading_) return 0xFF;
  if (app_) {
    const uint8_t byte = appId[static_cast<size_t>(appCounter_)];
    appCounter_ = (appCounter_ + 1) % kAppIdBytes;
    return byte;
  }
  const int32_t size = static_cast<int32_t>(memory.size());
  // A device byte can set a block past a small memory before an address byte reduces it, hence the
  // modulo.
  const uint8_t byte = memory[static_cast<size_t>(counter_ % size)];
  counter_ = (counter_ + 1) % size;
  return byte;
}

}  // namespace qeltest
