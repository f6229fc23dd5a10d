/*
 * Simulates the programmer behind the bulk transport. Written bytes go to the recorder and are
 * then decoded command by command, which changes registers, routed pins and levels and collects
 * reply bytes; the reply commands cut those into packets, which the answerer hands out on reads.
 * Command lengths come from the current opcode table, so a design must be known before its
 * commands arrive. Chip models join in through handlers, which replace a command's default effect,
 * and a watcher, which runs after it.
 */
#include "support/programmer_model.h"

#include <algorithm>

#include "link/protocol/programmer_state.h"
#include "support/core_commands.h"

namespace qeltest {

// The core commands by the values of the command table, not the program's.
using namespace core;

namespace {

constexpr int kSocketPins = 48;
constexpr size_t kInfoSize = 64;
constexpr size_t kIdentifySize = 64;
constexpr size_t kIdentityLength = 16;
constexpr uint8_t kSecondPin = 0x80;
constexpr uint8_t kAuxGroundLine = 6;

}  // namespace

ProgrammerModel::ProgrammerModel(FakeProgrammer& recorder, std::string identification)
    : recorder_(recorder),
      table_(CoreOpcodes()),
      base_(CoreOpcodes()),
      identification_(std::move(identification)),
      info_(kInfoSize, 0),
      memory_(0x10000, 0xFF) {
  info_[0] = 'i';
  info_[2] = 0x02;
  SetStoredMemory(0x2200, "20090512QEL");
  SetStoredMemory(0x8200, "20090512QEL");
  recorder_.SetAnswerer([this](int32_t size) { return Answer(size); });
}

// The answerer captures this object and must go first. The previous transport is put back only
// while this model is the current one, so one installed later is not pushed out.
ProgrammerModel::~ProgrammerModel() {
  recorder_.SetAnswerer({});
  if (CurrentBulkTransport() == this) SetBulkTransport(previous_);
}

void ProgrammerModel::Install() {
  BulkTransport* previous = SetBulkTransport(this);
  // On a second Install the previous transport is this model itself; storing it would make the
  // destructor put a dead object back.
  if (previous != this) previous_ = previous;
}

// ---------------------------------------------------------------- transfers

int32_t ProgrammerModel::WriteBulk(const uint8_t* data, int32_t size) {
  const int32_t written = recorder_.WriteBulk(data, size);
  if (size > 0) Process(data, static_cast<size_t>(size));
  return written;
}

// Dropping the model's packet here keeps the later packets in step with the reads they belong to.
int32_t ProgrammerModel::ReadBulk(uint8_t* target, int32_t size) {
  // A scripted reply takes the place of the packet the model had ready.
  if (recorder_.PendingReplies() > 0 && !outbox_.empty()) outbox_.pop_front();
  return recorder_.ReadBulk(target, size);
}

ProgrammerModel::Bytes ProgrammerModel::Answer(int32_t size) {
  const size_t wanted = static_cast<size_t>(std::max<int32_t>(size, 0));
  if (!outbox_.empty()) {
    Bytes packet = std::move(outbox_.front());
    outbox_.pop_front();
    // The part cut off is lost: a read of 64 from a 256-byte packet drops the other 192 bytes. A
    // shorter packet is returned at its own length.
    if (packet.size() > wanted) packet.resize(wanted);
    return packet;
  }
  // A raw block read: as many collected bytes as asked for, zero when none are left.
  Bytes block(wanted, 0);
  for (size_t k = 0; k < wanted && !pending_.empty(); ++k) {
    block[k] = pending_.front();
    pending_.pop_front();
  }
  return block;
}

// Packets have a fixed size. With 70 bytes collected, a 64-byte packet leaves 6 for the next one;
// with too few, the rest is zero.
void ProgrammerModel::MakePacket(size_t size) {
  Bytes packet(size, 0);
  for (size_t k = 0; k < size && !pending_.empty(); ++k) {
    packet[k] = pending_.front();
    pending_.pop_front();
  }
  outbox_.push_back(std::move(packet));
}

void ProgrammerModel::AppendReply(const Bytes& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }

// Drops bytes collected but not yet packed, so that this answer starts at the first byte of the
// next packet. Packets already made stay queued.
void ProgrammerModel::ReplaceReply(const Bytes& bytes) {
  pending_.clear();
  AppendReply(bytes);
}

// ---------------------------------------------------------------- decoding

std::string DesignFileBytes(const std::string& name) { return "head\xFF" + name; }

// Merged into base_ so that the opcodes survive ForgetDesign, and into table_ so that they count
// at once.
void ProgrammerModel::AddDesign(const OpcodeTable& design) {
  base_.Merge(design);
  table_.Merge(design);
}

// Only registers the design; its opcodes take effect when RecogniseDesign finds the name in the
// FPGA data.
void ProgrammerModel::AddDesign(const std::string& name, const OpcodeTable& design) { designs_[name] = design; }

void ProgrammerModel::AddPinMapDesign(const std::string& name, const std::map<int, Bytes>& blocks,
                                      const OpcodeTable& design) {
  pinMapDesigns_.push_back({name, blocks, design});
}

void ProgrammerModel::ForgetDesign() {
  loadedDesign_.clear();
  table_ = base_;
}

void ProgrammerModel::UseDesign(const std::string& name, const OpcodeTable& design) {
  loadedDesign_ = name;
  // Starting from base_ keeps the opcodes of the design loaded before out of the new table.
  table_ = base_;
  table_.Merge(design);
}

void ProgrammerModel::RecognisePinMap() {
  for (const PinMapDesign& design : pinMapDesigns_) {
    // The whole set of blocks must be equal; one block more, fewer or different is no match, and
    // the table then stays as it is. The first registered match wins.
    if (design.blocks != pinMapBlocks_) continue;
    UseDesign(design.name, design.design);
    return;
  }
}

void ProgrammerModel::RecogniseDesign() {
  // The gathered data must start with 0xFF followed by the design's name. This runs after each
  // data block, so a name split between blocks is found once its last byte is in.
  if (fpgaData_.empty() || fpgaData_[0] != 0xFF) return;
  for (const auto& [name, design] : designs_) {
    const size_t end = 1 + name.size();
    if (fpgaData_.size() < end || !std::equal(name.begin(), name.end(), fpgaData_.begin() + 1)) continue;
    if (fpgaData_.size() > end && fpgaData_[end] != 0) continue;  // a longer name
    UseDesign(name, design);
    return;
  }
}

// Each opcode has one handler: a new one replaces the old, and an empty one brings back the
// default effect.
void ProgrammerModel::OnCommand(uint8_t opcode, CommandHandler handler) { handlers_[opcode] = std::move(handler); }

// Decodes one transfer on its own; no partial command is carried over to the next write.
void ProgrammerModel::Process(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    const uint8_t opcode = data[i];
    const OpcodeInfo* info = table_.Find(opcode);
    if (info == nullptr) {
      // The length of an unknown opcode can't be told, so decoding goes on at the very next byte,
      // which may be one of its operands.
      unknown_.push_back(opcode);
      ++i;
      continue;
    }
    const OpcodeInfo* command = info;
    if (table_.HasSubcodes(opcode) && i + 1 < size) {
      if (const OpcodeInfo* sub = table_.FindSubcode(opcode, data[i + 1])) command = sub;
    }
    // An extended command whose sub-code no table knows counts as a pair.
    const size_t length = command->length > 0 ? static_cast<size_t>(command->length) : 2;
    // A command cut off by the end of the transfer is noted as unknown and not run. The check
    // comes before dataCount, which reads operand bytes.
    if (i + length > size) {
      unknown_.push_back(opcode);
      break;
    }
    const int wanted = command->dataCount ? command->dataCount(&data[i]) : command->dataBytes;
    // Data is limited to what the transfer holds: 5 bytes announced with 3 left gives 3, and the
    // command still runs.
    const size_t extra = std::min(static_cast<size_t>(std::max(wanted, 0)), size - i - length);
    RunCommand(&data[i], length, &data[i + length], extra);
    i += length + extra;
  }
}

void ProgrammerModel::RunCommand(const uint8_t* c, size_t length, const uint8_t* extra, size_t extraCount) {
  // The watcher comes second, so it sees the state the command left, and reply bytes it appends
  // follow the command's own.
  RunOwnCommand(c, length, extra, extraCount);
  if (watcher_) {
    Bytes command(c, c + length);
    command.insert(command.end(), extra, extra + extraCount);
    watcher_(*this, command);
  }
}

void ProgrammerModel::RunOwnCommand(const uint8_t* c, size_t length, const uint8_t* extra, size_t extraCount) {
  const uint8_t opcode = c[0];
  // A handler takes over completely: for its opcode the switch below is skipped.
  if (const auto handler = handlers_.find(opcode); handler != handlers_.end() && handler->second) {
    Bytes command(c, c + length);
    command.insert(command.end(), extra, extra + extraCount);
    handler->second(*this, command);
    return;
  }
  switch (opcode) {
    case CmdSampleBus:
    case CmdSampleLines:
    case CmdSamplePins: {
      uint8_t sample = 0;
      // With no sample queued the reply is still one byte, 0, so the reply length does not depend
      // on the queue.
      if (!samples_.empty()) {
        sample = samples_.front();
        samples_.pop_front();
      }
      pending_.push_back(sample);
      break;
    }
    case CmdReply64:
      MakePacket(64);
      break;
    case CmdReply256:
      MakePacket(256);
      break;
    case CmdPinHigh:
      driven_[c[1]] = 1;
      break;
    case CmdPinLow:
      driven_[c[1]] = 0;
      break;
    case CmdWriteRegister:
      WriteRegister(c[1], c[2]);
      break;
    case CmdReadRegister:
      pending_.push_back(ReadRegister(c[1]));
      break;
    case CmdRequestInfo:
      AppendReply(info_);
      break;
    case CmdSetting:
      RunSetting(c[1], c[2], extra, extraCount);
      break;
    case CmdPort0:
    case CmdPort1:
    case CmdPort2:
    case CmdPort3:
    case CmdPort4:
    case CmdPort5:
      ports_[opcode - CmdPort0] = c[1];
      break;
    case CmdReadPin:
      pending_.push_back(static_cast<uint8_t>(PinLevel(c[1])));
      break;
    case CmdExtended:
      if (c[1] == ExtUploadBlock && length >= 4) {
        // The offset comes high byte first: 0x01, 0x00 is 256. The buffer grows as needed with
        // zeros in gaps, and a block sent again overwrites its range.
        const size_t offset = static_cast<size_t>(c[2]) << 8 | c[3];
        if (upload_.size() < offset + extraCount) upload_.resize(offset + extraCount, 0);
        std::copy(extra, extra + extraCount, upload_.begin() + static_cast<std::ptrdiff_t>(offset));
      } else if (c[1] == ExtFlashSlot && length >= 3) {
        flashSlots_.push_back(c[2]);
      }
      break;
    case CmdReadMemoryByte:
      // Two address bytes reach 0xFFFF at most, which memory_ with its 0x10000 bytes covers.
      pending_.push_back(memory_[static_cast<size_t>(c[1]) << 8 | c[2]]);
      break;
    default:
      // Waits, fillers and design commands without a handler change nothing here.
      break;
  }
}

void ProgrammerModel::RunSetting(uint8_t id, uint8_t value, const uint8_t* extra, size_t extraCount) {
  // Logged before the switch, so settings without an effect here are recorded too.
  settings_.emplace_back(id, value);
  switch (id) {
    case SettingIdentify: {
      Bytes text(kIdentifySize, 0);
      std::copy_n(identification_.begin(), std::min(identification_.size(), text.size()), text.begin());
      ReplaceReply(text);
      break;
    }
    case SettingVppLevel:
      vppLevel_ = value;
      break;
    case SettingVccLevel:
      vccLevel_ = value;
      break;
    case SettingVppPin:
      Route(vppPins_, value);
      break;
    case SettingVccPin:
      Route(vccPins_, value);
      break;
    case SettingGndPin:
      Route(gndPins_, value);
      break;
    case SettingClockPin:
      clockPin_ = value;
      break;
    case SettingBusMode:
      busMode_ = value;
      break;
    case SettingPinRelease:
      released_.insert(value);
      break;
    case SettingPinDrive:
      released_.erase(value);
      break;
    case SettingPowerStatus:
      ReplaceReply({power_[0], power_[1]});
      break;
    case SettingVppTestPin:
      // When the test pin moves, the level driven on the old pin is forgotten, so that pin falls
      // back to its other sources.
      if (vppTestPin_ != 0 && vppTestPin_ != value) driven_.erase(vppTestPin_);
      vppTestPin_ = value;
      break;
    case SettingFpgaBegin:
      // A new configuration ends the old one: its data, its opcodes and the driven pin levels all
      // go before the reply says whether an FPGA is fitted.
      ++fpgaBegins_;
      fpgaData_.clear();
      ForgetDesign();
      driven_.clear();
      ReplaceReply({static_cast<uint8_t>(fpgaFitted_ ? 1 : 0)});
      break;
    case SettingFpgaData:
      fpgaData_.insert(fpgaData_.end(), extra, extra + extraCount);
      RecogniseDesign();
      break;
    case SettingFpgaStatus:
      ReplaceReply({static_cast<uint8_t>(fpgaFitted_ && !fpgaData_.empty() ? 1 : 0)});
      break;
    case SettingProgrammerState:
      ReplaceReply({static_cast<uint8_t>(StateLetter())});
      break;
    case SettingPullUps:
      pullUps_ = value != 0;
      break;
    case SettingPinDrivers:
      pinDrivers_ = value != 0;
      break;
    case SettingPinMapBlock:
      // Block 1 opens a new pin map and drops the old design and levels; block 3 starts the
      // comparison, so it must be stored first and sent last.
      if (value == 1) {
        driven_.clear();
        ForgetDesign();
      }
      pinMapBlocks_[value] = Bytes(extra, extra + extraCount);
      if (value == 3) RecognisePinMap();
      break;
    default:
      break;
  }
}

// Zero clears the routing, a plain number replaces it, and bit 7 adds a pin: 0x0C gives {12}, then
// 0x8D gives {12, 13}. 0x80 alone names no pin and changes nothing.
void ProgrammerModel::Route(std::set<int>& pins, uint8_t value) {
  if (value == 0) {
    pins.clear();
  } else if (value & kSecondPin) {
    if ((value & ~kSecondPin) != 0) pins.insert(value & ~kSecondPin);
  } else {
    pins = {value};
  }
}

void ProgrammerModel::WriteRegister(uint8_t reg, uint8_t value) {
  registers_[reg] = value;
  switch (reg) {
    case RegPullUpControl:
      // The sense is the reverse of SettingPullUps: here a 0 turns the pull-ups on.
      pullUps_ = value == 0;
      break;
    case RegPinDrivers:
      pinDrivers_ = value != 0;
      break;
    case RegControlLines:
    case RegAuxLines:
      lines_[reg][value & 0x7F] = (value & 0x80) != 0;
      // On this programmer model only, the auxiliary ground line is active low and grounds socket
      // pin 24.
      if (reg == RegAuxLines && (value & 0x7F) == kAuxGroundLine && modelCode.load() == ModelQel6685) {
        auxGround24_ = (value & 0x80) == 0;
      }
      break;
    default:
      break;
  }
}

uint8_t ProgrammerModel::ReadRegister(uint8_t reg) {
  if (reg >= RegContactBits && reg < RegContactBits + 6) {
    // The hook runs before the first contact register alone, so a test can change the socket once
    // per scan. Register k of the six holds pins 8k+1 to 8k+8; pin 24 is bit 7 of the third.
    if (reg == RegContactBits && beforeContactRead_) beforeContactRead_(*this);
    return static_cast<uint8_t>(ContactWord() >> (8 * (reg - RegContactBits)));
  }
  const auto it = registers_.find(reg);
  return it == registers_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- configuration

char ProgrammerModel::FirmwareCharacter() const {
  // Looks only at the identity part of the text and takes the character after "ver": "ver3" gives
  // '3'. Without one the result is '\0'.
  const std::string identity = identification_.substr(0, kIdentityLength);
  const size_t ver = identity.find("ver");
  if (ver == std::string::npos || ver + 3 >= identity.size()) return '\0';
  return identity[ver + 3];
}

void ProgrammerModel::SetInfoBlock(Bytes block) {
  block.resize(kInfoSize, 0);
  info_ = std::move(block);
}

char ProgrammerModel::StateLetter() const {
  // A letter set by the test wins. Otherwise the character codes are compared, so a missing
  // firmware character, '\0', gives 'l'.
  if (stateLetter_ != 0) return stateLetter_;
  return FirmwareCharacter() >= '3' ? '4' : 'l';
}

void ProgrammerModel::SetStoredMemory(uint16_t address, std::string_view bytes) {
  // Addresses wrap: a text that passes 0xFFFF goes on at 0.
  for (size_t k = 0; k < bytes.size(); ++k) memory_[(address + k) & 0xFFFF] = static_cast<uint8_t>(bytes[k]);
}

void ProgrammerModel::QueueSamples(const Bytes& bytes) { samples_.insert(samples_.end(), bytes.begin(), bytes.end()); }

// A negative level frees the pin. A stuck level overrides ground, supplies and drivers in both
// PinLevel and ContactWord.
void ProgrammerModel::StickPin(int pin, int level) {
  if (level < 0) {
    stuck_.erase(pin);
  } else {
    stuck_[pin] = level != 0 ? 1 : 0;
  }
}

// ---------------------------------------------------------------- socket

void ProgrammerModel::SeatDip(int pinCount) {
  // Centres the chip in 40 positions: 28 pins give an offset of 6 and socket pins 7 to 34.
  const int offset = (40 - pinCount) / 2;
  std::vector<int> pins;
  for (int pin = 1; pin <= pinCount; ++pin) pins.push_back(pin + offset);
  SeatChip(pins);
}

void ProgrammerModel::SeatChip(const std::vector<int>& socketPins) {
  chipPins_ = socketPins;
  // Contacts lifted for the chip before don't carry over to the new one.
  lifted_.clear();
}

void ProgrammerModel::SetTouching(int socketPin, bool touches) {
  if (touches) {
    lifted_.erase(socketPin);
  } else {
    lifted_.insert(socketPin);
  }
}

void ProgrammerModel::RemoveChip() {
  chipPins_.clear();
  lifted_.clear();
}

// ---------------------------------------------------------------- levels

std::set<int> ProgrammerModel::GndPins() const {
  std::set<int> pins = gndPins_;
  if (auxGround24_) pins.insert(24);
  return pins;
}

std::optional<int> ProgrammerModel::DrivenLevel(int pin) const {
  const auto it = driven_.find(pin);
  if (it == driven_.end()) return std::nullopt;
  return it->second;
}

bool ProgrammerModel::Grounded(int pin) const { return gndPins_.count(pin) != 0 || (auxGround24_ && pin == 24); }

bool ProgrammerModel::SupplyDriven(int pin) const {
  // The VPP test pin counts as a supply only while the VPP level is above 0.
  return vppPins_.count(pin) != 0 || vccPins_.count(pin) != 0 || (pin == vppTestPin_ && vppLevel_ > 0);
}

// Pins that touch conduct when one of them is supplied and none is grounded. The loop can't stop
// at the first supplied pin, because a grounded one later still decides.
bool ProgrammerModel::ChipConducts() const {
  bool fed = false;
  for (int pin : chipPins_) {
    if (lifted_.count(pin) != 0) continue;
    if (Grounded(pin)) return false;
    if (SupplyDriven(pin)) fed = true;
  }
  return fed;
}

bool ProgrammerModel::ChipPinConducts(int pin) const {
  const bool onChip = std::find(chipPins_.begin(), chipPins_.end(), pin) != chipPins_.end();
  return onChip && lifted_.count(pin) == 0 && ChipConducts();
}

// The order of the checks is the priority: stuck level, ground, supply, driven level, conduction
// through the chip, then pull-ups. A released pin skips its driven level but keeps it for when it
// is driven again.
int ProgrammerModel::PinLevel(int pin) const {
  if (const auto it = stuck_.find(pin); it != stuck_.end()) return it->second;
  if (pin < 1 || pin > kSocketPins) return 0;
  if (Grounded(pin)) return 0;
  if (SupplyDriven(pin)) return 1;
  if (pinDrivers_ && released_.count(pin) == 0) {
    const auto it = driven_.find(pin);
    if (it != driven_.end()) return it->second;
  }
  if (ChipPinConducts(pin)) return 1;
  return pullUps_ ? 1 : 0;
}

// Follows PinLevel but leaves out driven levels, so a pin driven low still reads high under
// pull-ups. Pin n is bit n-1; 48 pins need the 64-bit shift.
uint64_t ProgrammerModel::ContactWord() const {
  uint64_t word = 0;
  for (int pin = 1; pin <= kSocketPins; ++pin) {
    bool high = false;
    if (const auto it = stuck_.find(pin); it != stuck_.end()) {
      high = it->second != 0;
    } else if (!Grounded(pin)) {
      high = SupplyDriven(pin) || ChipPinConducts(pin) || pullUps_;
    }
    if (high) word |= uint64_t{1} << (pin - 1);
  }
  return word;
}

// An empty result means never written, which a caller can tell from a written 0.
std::optional<uint8_t> ProgrammerModel::Register(uint8_t reg) const {
  const auto it = registers_.find(reg);
  if (it == registers_.end()) return std::nullopt;
  return it->second;
}

std::optional<bool> ProgrammerModel::Line(uint8_t reg, uint8_t line) const {
  const auto lines = lines_.find(reg);
  if (lines == lines_.end()) return std::nullopt;
  const auto it = lines->second.find(line);
  if (it == lines->second.end()) return std::nullopt;
  return it->second;
}

std::optional<uint8_t> ProgrammerModel::Port(int port) const {
  const auto it = ports_.find(port);
  if (it == ports_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qeltest
