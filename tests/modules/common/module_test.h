#pragma once
// The fixture of every module test, whatever the family: a qel7720 programmer
// with firmware 3.10 (or the one a test chooses with UseProgrammer) as the
// programmer model in front of the fake programmer, a working folder for the
// designs the modules load, and helpers that run one entry call and decode what
// it sent, one command per line, with the opcodes of the design the module loaded.
//
// A family's fixture derives from ModuleTest and adds its designs with
// AddDesignFile (the file in the working folder, and its opcodes for the model
// and the decoder), its chips and its trace pieces:
//
//   class Mcs51ModuleTest : public moduletest::ModuleTest {
//     void SetUp() override {
//       ModuleTest::SetUp();
//       AddDesignFile("qel6620.bit", qeltest::Mcs51ParallelOpcodes());
//     }
//   };
//   TEST_F(At89C5xTest, Erase) {
//     Select("P89C51 1", "AT89C51");          // as the device dialog does
//     EXPECT_EQ(Run(OpErase), 0);
//     EXPECT_TRACE(Trace(), Join({Entry(), ...}));
//   }
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"
#include "support/made_up_chip_keys.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace moduletest {

using Lines = std::vector<std::string>;

inline Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline void Append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Lines Repeat(const Lines& part, int count) {
  Lines all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Compares two traces; on a difference it shows where they part, with the lines
// around it from both. Use through EXPECT_TRACE(got, want).
inline ::testing::AssertionResult TraceEq(const char* gotExpr, const char* wantExpr, const Lines& got,
                                          const Lines& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at > 6 ? at - 6 : 0;
  auto excerpt = [&](const Lines& lines) {
    std::string text;
    for (size_t i = from; i < lines.size() && i < at + 8; ++i) {
      text += (i == at ? "  > " : "    ") + std::to_string(i) + ": " + lines[i] + "\n";
    }
    return text;
  };
  return ::testing::AssertionFailure() << gotExpr << " and " << wantExpr << " differ at line " << at << " ("
                                       << got.size() << " and " << want.size() << " lines)\n--- got:\n"
                                       << excerpt(got) << "--- want:\n"
                                       << excerpt(want);
}

#define EXPECT_TRACE(got, want) EXPECT_PRED_FORMAT2(::moduletest::TraceEq, got, want)

// Lines of a trace split into blocks at each "--- flush" / "--- read" marker kept
// at the block's end; for checking long loops by structure.
inline std::vector<Lines> Blocks(const Lines& trace) {
  std::vector<Lines> blocks(1);
  for (const std::string& line : trace) {
    blocks.back().push_back(line);
    if (line.rfind("---", 0) == 0) blocks.emplace_back();
  }
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

inline int Count(const Lines& trace, const std::string& line) {
  return static_cast<int>(std::count(trace.begin(), trace.end(), line));
}

// The first `n` lines and the last `n` lines of a trace.
inline Lines Head(const Lines& trace, size_t n) {
  return Lines(trace.begin(), trace.begin() + std::min(n, trace.size()));
}
inline Lines Tail(const Lines& trace, size_t n) {
  return Lines(trace.end() - static_cast<std::ptrdiff_t>(std::min(n, trace.size())), trace.end());
}

// The values of every line "<name> 0xNN" in order.
inline std::vector<uint8_t> Values(const Lines& trace, const std::string& name) {
  std::vector<uint8_t> values;
  const std::string prefix = name + " 0x";
  for (const std::string& line : trace) {
    if (line.rfind(prefix, 0) == 0)
      values.push_back(static_cast<uint8_t>(std::stoi(line.substr(prefix.size()), nullptr, 16)));
  }
  return values;
}

// A trace written as text, one command per line; blanks at the start of a line
// and empty lines are ignored, so traces can be indented in raw strings.
inline Lines TraceText(const std::string& text) {
  Lines lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A trace written from pieces, each of which begins a write with "--- flush": the
// separators the decoder never shows (at the start, after a read, twice in a row,
// at the end) are dropped.
inline Lines Tidy(const Lines& lines) {
  Lines tidy;
  for (const std::string& line : lines) {
    if (line == "--- flush" && (tidy.empty() || tidy.back() == "--- flush" || tidy.back().rfind("--- read", 0) == 0)) {
      continue;
    }
    tidy.push_back(line);
  }
  if (!tidy.empty() && tidy.back() == "--- flush") tidy.pop_back();
  return tidy;
}

// ---------------------------------------------------------------- what the core services send

// A good power check on the qel7720: ten 10 ms waits, the status request, its reply.
inline Lines PowerCheck() {
  Lines lines(10, "CmdWait10ms");
  Lines rest = {"--- flush", "CmdSetting SettingPowerStatus 0", "--- flush", "CmdReply64", "--- read 64"};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

inline std::string Number(int32_t value) { return std::to_string(value); }

inline std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// A 256-byte block read after the address is set.
inline Lines BlockRead() { return {"CmdReply256", "--- read 256"}; }

// A module's SetAddress as trace lines (each test's Address()).
using AddressTrace = Lines (*)(int32_t address);

// One page: its address, then the block read.
inline Lines PageRead(AddressTrace address, int32_t page) { return Join({address(page), BlockRead()}); }

// The pages from `from` up to `to` (exclusive), 256 bytes apart.
inline Lines PageReads(AddressTrace address, int32_t from, int32_t to) {
  Lines lines;
  for (int32_t page = from; page < to; page += 256) Append(lines, PageRead(address, page));
  return lines;
}

// VPP and VCC routed off, as most operations end.
inline Lines SuppliesOff() { return TraceText("CmdSetting SettingVppPin 0\n--- flush\nCmdSetting SettingVccPin 0"); }

// A power check on the qel7720 that finds the supply weak: the status reply, then
// VPP and VCC routed off, so that no supply stays on the chip (the 10 ms wait after
// VCC goes out with the next write).
inline Lines WeakPowerCheck() { return Join({PowerCheck(), SuppliesOff()}); }
// The end of it, from the status request on.
inline Lines WeakPowerCheckEnd() { return Tail(WeakPowerCheck(), 7); }

// The 10 ms wait queued after VCC is routed off goes out with the next write.
inline Lines ThenNextWrite() { return {"--- flush", "CmdWait10ms"}; }

// A supply level set (in 0.1 V): VPP passes through 0 V first; each level is
// followed by its 10 ms wait, which goes out with the next write.
inline Lines VppLevelLines(int tenths) {
  return {"CmdSetting SettingVppLevel 0",     "--- flush", "CmdWait10ms", "--- flush",
          "CmdSetting SettingVppLevel " + Number(tenths), "--- flush", "CmdWait10ms"};
}
inline Lines VccLevelLines(int tenths) { return {"CmdSetting SettingVccLevel " + Number(tenths), "--- flush", "CmdWait10ms"}; }

// The low bytes of `count` buffer bytes made to tell their position.
inline void FillBuffer(uint8_t* buffer, int32_t count) {
  for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 3);
}

// A chipkeys.txt in the working folder with made-up keys for every chip that needs
// one (the real keys are the chip makers' and are not in the tests).
inline void WriteMadeUpChipKeys(const platform_test::TempDir& folder) {
  platform_test::WriteFile(folder / "chipkeys.txt", qeltest::kMadeUpChipKeys);
}

class ModuleTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    UseProgrammer(ModelQel7720, "3.10");
    workDir = folder.path() + "\\";
  }

  // The programmer the test runs on: its model and firmware text ("3.10", "5.01"
  // ...), with the identification that programmer answers ("qel6640 ver3.10").
  // Choose it before Select, since a chip's init follows the programmer. From
  // firmware '5' on a design is a pin-map script, which the model does not tell
  // apart: a test adds its design's opcodes to the model without a name
  // (model.AddDesign(table)).
  void UseProgrammer(ModelCode code, const std::string& firmware) {
    UseProgrammer(code, std::string(ModelName(code)) + " ver" + firmware, firmware);
  }
  void UseProgrammer(ModelCode code, const std::string& identification, const std::string& firmware) {
    modelCode = code;
    model.SetIdentification(identification);
    std::memset(firmwareText, 0, sizeof firmwareText);
    std::memcpy(firmwareText, firmware.data(), std::min(firmware.size(), sizeof firmwareText - 1));
  }

  // The name a model identifies itself with ("qel6685" names a model that no
  // identification gives; a test reaches it by its code).
  static const char* ModelName(ModelCode code) {
    switch (code) {
      case ModelQel0093: return "qel0093";
      case ModelQel417: return "qel417";
      case ModelQel6630: return "qel6630";
      case ModelQel6640: return "qel6640";
      case ModelQel6650: return "qel6650";
      case ModelQel6660: return "qel6660";
      case ModelQel6670: return "qel6670";
      case ModelQel6680: return "qel6680";
      case ModelQel6685: return "qel6685";
      case ModelQel6690: return "qel6690";
      case ModelQel7710: return "qel7710";
      case ModelQel7720: return "qel7720";
      case ModelQel7730: return "qel7730";
      default: return "";
    }
  }

  // A design file in the working folder (BLib4, the folder of firmware 3) that the
  // model recognises when it is loaded: from then on its opcodes are those of
  // `design` (with the core ones), for the model and for Trace().
  void AddDesignFile(const std::string& name, const qeltest::OpcodeTable& design) {
    platform_test::WriteFile(folder / ("BLib4/" + name), qeltest::DesignFileBytes(name));
    model.AddDesign(name, design);
  }

  // Chooses the chip as the device dialog does: the device line and name, then the
  // dispatcher, which binds the module and builds the main window from it.
  // The writes of the binding are forgotten.
  void Select(const std::string& line, const std::string& name) {
    deviceName = name;
    deviceLine = line;
    ASSERT_EQ(DispatchDevice(line), 1) << line;
    entry = moduleEntry;
    programmer.ClearWrites();
  }

  // One entry call, as the shell makes it, from a clean recording: what the last
  // call left queued (the wait after a routing) goes out first and is forgotten.
  int32_t Run(int32_t code) {
    FlushCommands();
    programmer.ClearWrites();
    return entry(code, codeBuffer, optionRecord, nullptr);
  }

  // OpInit from an FPGA without a chip design (as after the self-test), so that the
  // trace shows the design being loaded.
  int32_t Init() {
    FlushCommands();
    programmer.ClearWrites();
    loadedBitstreamPath = "no_part";
    return entry(OpInit, codeBuffer, deviceOut, &scriptLines);
  }

  ScriptLines Describe() {
    ScriptLines lines;
    entry(OpDescribe, codeBuffer, deviceOut, &lines);
    return lines;
  }

  std::vector<uint32_t> DeviceOutWords() const { return std::vector<uint32_t>(deviceOut, deviceOut + kDeviceOutWords); }

  // Every write and read of the recording, one command per line, decoded with the
  // opcodes of the design loaded now. CmdNop waits stay; the CmdNop fillers of the
  // packet rule are left out (RawTrace keeps them).
  Lines Trace() const {
    qeltest::DecodeOptions options;
    options.dropPacketFillers = true;
    return qeltest::DecodeExchanges(programmer.Exchanges(), model.Table(), options);
  }
  Lines RawTrace() const { return qeltest::DecodeExchanges(programmer.Exchanges(), model.Table()); }

  // An operation over an address range the chip holds none of (a Blank, Verify,
  // Erase, Write or Read) is refused before anything is sent, with errorFlag 1 and
  // the log line; one with addresses runs (on an empty socket it fails at the
  // chip, not at its range).
  void ExpectRangeCheck(int32_t result, bool refused) {
    const Lines nothingToCheck = {"Nothing to check: the address range is empty!"};
    if (refused) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(errorFlag, 1);
      EXPECT_TRUE(programmer.Exchanges().empty());
      EXPECT_EQ(commandLength, 0);
      EXPECT_EQ(LogLines(), nothingToCheck);
    } else {
      EXPECT_FALSE(programmer.Exchanges().empty());
      EXPECT_NE(LogLines(), nothingToCheck);
    }
  }

  // What loading a design of the working folder sends on this programmer: pin
  // drivers off, the FPGA begin and its answer, then the file's one chunk.
  static Lines LoadBitstream() {
    return {"CmdWriteRegister 27 0", "--- flush", "CmdSetting SettingFpgaBegin 0", "--- flush", "CmdReply64",
            "--- read 64", "CmdSetting SettingFpgaData 0 +60 data", "--- flush"};
  }
  // The design file the last load sent.
  std::string LoadedDesign() const {
    const std::string designs = workDir + "BLib4\\";
    return loadedBitstreamPath.rfind(designs, 0) == 0 ? loadedBitstreamPath.substr(designs.size()) : loadedBitstreamPath;
  }

  platform_test::TempDir folder;
  qeltest::ProgrammerModel model{programmer, "qel7720 ver3.10"};
  ModuleEntry entry = nullptr;
};

}  // namespace moduletest
