#pragma once
// A small model of the programmer, for tests that run whole link services end to
// end (connect, self-test, contact test, ...) instead of scripting every reply.
//
// It stands in front of the fake programmer as the program's transport: every
// write still goes to the fake (so its recording and the stream decoder work as
// usual), and the model decodes the same bytes, keeps the programmer's state and
// collects reply bytes in the order the commands run. CmdReply64 / CmdReply256
// turn the collected bytes into a reply packet; a read hands out the next packet
// or, when none is waiting, takes its size from the collected bytes (a raw block
// read). Replies queued on the fake's script still win: each one also drops the
// packet the model had ready for that read.
//
//   class MyTest : public qeltest::ProgramFixture {
//     void SetUp() override { ProgramFixture::SetUp(); model.Install(); }
//     qeltest::ProgrammerModel model{programmer, "qel6640 ver1.05"};
//   };
//   model.SeatDip(40);
//   model.SetTouching(17, false);   // socket pin 17 makes no contact
//   ... CheckBeforeOperation(gndPin, contactMask) ...
//
// What it answers:
//   SettingIdentify        the identification text, zero-padded to 64 bytes
//   CmdRequestInfo         the 64-byte information block (default: 'i', 0, 0x02, 0 ...)
//   SettingPowerStatus     two status bytes (default 1, 1: good in both forms)
//   SettingProgrammerState the state letter (default '4' with firmware '3' and up, else 'l')
//   SettingFpgaBegin       1 while an FPGA is fitted, else 0
//   SettingFpgaStatus      1 when the fitted FPGA got configuration data since the
//                          last begin, else 0
//   CmdReadPin             the pin's level (see PinLevel)
//   CmdReadRegister        22..27: contact bytes (bit k of register 22+n = socket
//                          pin 8n+k+1 senses high, see below); other registers:
//                          the last value written, else 0
//   CmdReadMemoryByte      a byte of the stored memory (0xFF, with "20090512QEL"
//                          at 0x2200 and at 0x8200)
//   CmdSampleBus/Lines/Pins the next queued sample byte, else 0
// The status settings (identify, power, state, FPGA begin and status) replace
// whatever was collected and not yet sent; the other commands add to it.
//
// Pin levels (CmdReadPin), strongest first: a stuck pin (fault); ground routed to
// the pin: low; VPP or VCC routed to it, or it is the VPP test pin while VPP is
// above 0: high (routed supplies drive whatever their level: the model does not
// simulate voltages); a level driven by CmdPinHigh/CmdPinLow while the pin drivers
// are on and the pin is not released; a seated chip conducts: while one of its
// touching pins has a supply routed to it and none is grounded, all its touching
// pins read high; the pull-ups: high; else low.
// Contact bytes (registers 22..27) sense the socket the same way but without the
// driven pin levels, so that what a module left on the pins does not disturb the
// contact test: stuck level, else not grounded and (supply routed, or a touching
// pin of a conducting chip, or pull-ups on).
// Loading a design (SettingFpgaBegin, or pin-map block 1) forgets the driven
// levels; moving the VPP test pin forgets the level driven on the old test pin.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/usb/bulk_transport.h"
#include "support/fake_programmer.h"
#include "support/stream_decoder.h"

namespace qeltest {

// The bytes of a design file the model recognises by name: a header, then the
// configuration data, 0xFF followed by the name.
std::string DesignFileBytes(const std::string& name);

class ProgrammerModel : public BulkTransport {
 public:
  using Bytes = std::vector<uint8_t>;
  // Runs a design command (the whole command, opcode first) in place of the
  // model's own handling; it may add reply bytes with AppendReply.
  using CommandHandler = std::function<void(ProgrammerModel& model, const Bytes& command)>;

  explicit ProgrammerModel(FakeProgrammer& recorder, std::string identification = "qel7720 ver3.10");
  ~ProgrammerModel() override;
  ProgrammerModel(const ProgrammerModel&) = delete;
  ProgrammerModel& operator=(const ProgrammerModel&) = delete;

  // Makes the model the program's transport (the fake keeps recording behind it).
  void Install();

  // ---- BulkTransport: writes and the session go to the fake as well
  int32_t WriteBulk(const uint8_t* data, int32_t size) override;
  int32_t ReadBulk(uint8_t* target, int32_t size) override;
  int32_t DriverVersion() override { return recorder_.DriverVersion(); }
  bool OpenDevice() override { return recorder_.OpenDevice(); }
  void CloseDevice() override { recorder_.CloseDevice(); }

  // ---- what the programmer is
  void SetIdentification(std::string text) { identification_ = std::move(text); }
  const std::string& Identification() const { return identification_; }
  // The firmware character of the identification ('\0' without "ver").
  char FirmwareCharacter() const;
  // 64 bytes; a shorter block is zero-padded.
  void SetInfoBlock(Bytes block);
  const Bytes& InfoBlock() const { return info_; }
  void SetPowerStatus(uint8_t byte0, uint8_t byte1) { power_ = {byte0, byte1}; }
  void SetPowerGood(bool good) { power_ = good ? std::array<uint8_t, 2>{1, 1} : std::array<uint8_t, 2>{0, 0}; }
  // 0 (the default) answers by firmware character.
  void SetStateLetter(char letter) { stateLetter_ = letter; }
  char StateLetter() const;
  void SetFpgaFitted(bool fitted) { fpgaFitted_ = fitted; }
  void SetStoredMemory(uint16_t address, std::string_view bytes);
  uint8_t StoredMemory(uint16_t address) const { return memory_[address]; }
  // Bytes for the sample commands, one per command, in order.
  void QueueSamples(const Bytes& bytes);
  // A pin that reads this level (0 or 1) whatever happens; -1 mends it.
  void StickPin(int pin, int level);

  // ---- design commands
  // Lengths of a design's own opcodes, so that the stream stays in step. Without a
  // name they hold whatever design is loaded.
  void AddDesign(const OpcodeTable& design);
  // A named design: its opcodes hold from the moment configuration data that
  // begins with 0xFF and the name (as DesignFileBytes makes it) arrives, until the
  // next FPGA begin. Opcodes of two designs may mean different things.
  void AddDesign(const std::string& name, const OpcodeTable& design);
  // A design of firmware '5' and up, which comes as a pin-map script: its opcodes
  // hold from the moment the pin-map blocks 1, 2 and 3 (as PinMapBlocks gives
  // them) equal `blocks`, until the next block 1 or FPGA begin.
  void AddPinMapDesign(const std::string& name, const std::map<int, Bytes>& blocks, const OpcodeTable& design);
  // The design recognised in the configuration data since the last begin, or in
  // the pin-map blocks since the last block 1; empty when none is.
  const std::string& LoadedDesign() const { return loadedDesign_; }
  // The opcodes in force now: the core ones, the unnamed designs' and the loaded
  // named design's. Traces of a module decode with the table of its design.
  const OpcodeTable& Table() const { return table_; }
  // An empty handler gives the opcode back to the model's own handling.
  void OnCommand(uint8_t opcode, CommandHandler handler);
  // Runs after every command, once the model (or a handler) has run it: a chip on
  // the socket can watch pin strobes without taking over the pins' handling.
  void AfterCommand(CommandHandler watcher) { watcher_ = std::move(watcher); }
  void AppendReply(const Bytes& bytes);
  // Forgets the reply bytes collected and not yet sent (a design command that
  // drops what it captured).
  void DropPendingReply() { pending_.clear(); }

  // ---- the socket
  // A DIP chip of `pinCount` pins at the lower end of the 40-pin socket (a 32-pin
  // chip on socket pins 5..36), every pin touching.
  void SeatDip(int pinCount);
  // A chip on these socket pins, every pin touching.
  void SeatChip(const std::vector<int>& socketPins);
  void SetTouching(int socketPin, bool touches);
  void RemoveChip();
  bool ChipSeated() const { return !chipPins_.empty(); }
  // Runs before the contact bytes are read (at the read of register 22): a test
  // can change the socket between two polls.
  void BeforeContactRead(std::function<void(ProgrammerModel&)> hook) { beforeContactRead_ = std::move(hook); }

  // ---- state
  int VppLevel() const { return vppLevel_; }  // in 0.1 V, as last set
  int VccLevel() const { return vccLevel_; }
  const std::set<int>& VppPins() const { return vppPins_; }
  const std::set<int>& VccPins() const { return vccPins_; }
  // Ground pins as set (codes such as 100 and 101 included as they came); with
  // ModelQel6685 auxiliary line 6 low adds pin 24.
  std::set<int> GndPins() const;
  int VppTestPin() const { return vppTestPin_; }
  int ClockPin() const { return clockPin_; }
  std::optional<uint8_t> BusMode() const { return busMode_; }
  bool PinDriversEnabled() const { return pinDrivers_; }
  bool PullUpsOn() const { return pullUps_; }
  std::optional<int> DrivenLevel(int pin) const;
  bool Released(int pin) const { return released_.count(pin) != 0; }
  // What a read of the pin gives now.
  int PinLevel(int pin) const;
  // The 48 contact bits (bit p-1 = socket pin p senses high).
  uint64_t ContactWord() const;
  std::optional<uint8_t> Register(uint8_t reg) const;
  // Level of a line of a line register (18 control lines, 29 auxiliary lines).
  std::optional<bool> Line(uint8_t reg, uint8_t line) const;
  std::optional<uint8_t> Port(int port) const;
  // Every setting received, (id, value), in order.
  const std::vector<std::pair<uint8_t, uint8_t>>& Settings() const { return settings_; }
  int FpgaBegins() const { return fpgaBegins_; }
  // Configuration bytes received since the last begin (60 per chunk).
  const Bytes& FpgaData() const { return fpgaData_; }
  // Pin-map blocks 1..3, as last received.
  const std::map<int, Bytes>& PinMapBlocks() const { return pinMapBlocks_; }
  const Bytes& UploadArea() const { return upload_; }
  const std::vector<uint8_t>& FlashSlots() const { return flashSlots_; }
  // Opcodes the model did not know (each skipped as one byte).
  const Bytes& UnknownOpcodes() const { return unknown_; }
  // Reply bytes collected and not yet sent.
  size_t PendingReplyBytes() const { return pending_.size(); }

 private:
  void Process(const uint8_t* data, size_t size);
  void RunCommand(const uint8_t* command, size_t length, const uint8_t* extra, size_t extraCount);
  void RunOwnCommand(const uint8_t* command, size_t length, const uint8_t* extra, size_t extraCount);
  void RunSetting(uint8_t id, uint8_t value, const uint8_t* extra, size_t extraCount);
  void WriteRegister(uint8_t reg, uint8_t value);
  uint8_t ReadRegister(uint8_t reg);
  void Route(std::set<int>& pins, uint8_t value);
  void ReplaceReply(const Bytes& bytes);
  void RecogniseDesign();
  void RecognisePinMap();
  void ForgetDesign();
  // The named design's opcodes in force, over the core and unnamed designs'.
  void UseDesign(const std::string& name, const OpcodeTable& design);
  void MakePacket(size_t size);
  Bytes Answer(int32_t size);
  bool Grounded(int pin) const;
  bool SupplyDriven(int pin) const;
  bool ChipConducts() const;
  bool ChipPinConducts(int pin) const;

  FakeProgrammer& recorder_;
  BulkTransport* previous_ = nullptr;
  OpcodeTable table_;
  OpcodeTable base_;  // core and unnamed designs
  std::map<std::string, OpcodeTable> designs_;
  struct PinMapDesign {
    std::string name;
    std::map<int, Bytes> blocks;
    OpcodeTable design;
  };
  std::vector<PinMapDesign> pinMapDesigns_;
  std::string loadedDesign_;
  std::map<uint8_t, CommandHandler> handlers_;
  CommandHandler watcher_;

  std::string identification_;
  Bytes info_;
  std::array<uint8_t, 2> power_ = {1, 1};
  char stateLetter_ = 0;
  bool fpgaFitted_ = true;
  std::vector<uint8_t> memory_;
  std::deque<uint8_t> samples_;
  std::map<int, int> stuck_;

  std::deque<uint8_t> pending_;
  std::deque<Bytes> outbox_;

  int vppLevel_ = 0;
  int vccLevel_ = 0;
  std::set<int> vppPins_, vccPins_, gndPins_;
  bool auxGround24_ = false;
  int vppTestPin_ = 0;
  int clockPin_ = 0;
  std::optional<uint8_t> busMode_;
  bool pinDrivers_ = false;
  bool pullUps_ = true;
  std::map<int, int> driven_;
  std::set<int> released_;
  std::map<uint8_t, uint8_t> registers_;
  std::map<uint8_t, std::map<uint8_t, bool>> lines_;
  std::map<int, uint8_t> ports_;
  std::vector<std::pair<uint8_t, uint8_t>> settings_;
  int fpgaBegins_ = 0;
  Bytes fpgaData_;
  std::map<int, Bytes> pinMapBlocks_;
  Bytes upload_;
  std::vector<uint8_t> flashSlots_;
  Bytes unknown_;

  std::vector<int> chipPins_;
  std::set<int> lifted_;
  std::function<void(ProgrammerModel&)> beforeContactRead_;
};

}  // namespace qeltest
