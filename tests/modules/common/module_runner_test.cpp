// The module runner with a small module of its own: binding and refusal, the
// operation table, the describe of a refused chip, and the registry.
#include "modules/common/module_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "platform/state_reset.h"
#include "support/fixture.h"

namespace {

struct Row {
  const char* name;
  int32_t lastAddress;
};

// The index is the sub type. Row 2 has a negative last address, which Init turns into a refusal
// with its own message.
constexpr Row kRows[] = {{"Exit", 0}, {"1: SMALL", 0x3FF}, {"2: NO DESIGN", -1}};

// The base supplies the buffer and record of the current call; ran keeps the order in which
// handlers ran.
struct State : ModuleCallState {
  const Row* row = nullptr;
  std::vector<int32_t> ran;
  int32_t inits = 0;
};

State state;

const char* const kGeneral[] = {"$Fonc:", "21 Erase", "23 Write", "$end"};
const char* const kGroups[] = {"0: one", "n=Bit,v=1,a=0,b=0", "$end"};

// The row is tested for null before its address is read, and bytes are sent only once the chip is
// accepted. For Refused the runner shows the standard message; for RefusedWithOwnMessage it must
// add none.
InitResult Init(State& st) {
  ++st.inits;
  st.row = SubTypeRowAt(kRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  if (st.row->lastAddress < 0) {
    ShowTextMessage("Own words");
    return InitResult::RefusedWithOwnMessage;
  }
  PutCommandByte(CmdWait10ms);
  FlushCommands();
  return InitResult::Bound;
}

// Uses st.row without a test, so it may run only after Init returned Bound; the runner answers for
// a refused chip itself.
void Describe(State& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress});
  EmitOptionScript(lines, kGeneral, kGroups, 0);
}

// Clears errorFlag last, so the call returns 0 even if the flag was set before.
void Erase(State& st) {
  st.ran.push_back(OpErase);
  PutCommandByte(CmdWait1ms);
  FlushCommands();
  errorFlag = 0;
}

// Copies the low byte of record word 64 into the buffer, which shows that both came from the call,
// and leaves errorFlag set to give a failing result.
void Write(State& st) {
  st.ran.push_back(OpWrite);
  st.buffer[0] = static_cast<uint8_t>(st.record[64]);
  errorFlag = 1;
}

constexpr ModuleOperation<State> kOperations[] = {{OpErase, Erase}, {OpWrite, Write}};
constexpr ModuleDefinition<State> kModule = {"RunnerTestModule", &state, Init, Describe, kGeneral, kOperations};

// A plain function around the RunModule template; its address is the key by which the registry
// finds the module.
int32_t TestModuleCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kModule, code, buffer, record, lines);
}

// Initialising this constant registers the module before the tests run.
const bool registered = RegisterModule(kModule, TestModuleCommand, RowNames(kRows));

class ModuleRunnerTest : public qeltest::ProgramFixture {
 protected:
  int32_t Call(int32_t code, uint32_t* record = optionRecord, ScriptLines* lines = nullptr) {
    return TestModuleCommand(code, codeBuffer, record, lines);
  }
  // The sub type must be set first, because Init picks its row from it.
  void InitWith(int32_t subType) {
    selectedSubType = subType;
    Call(OpInit, deviceOut);
  }
};

// Rows of the newer models' half keep names of their own.
TEST(RowNamesOfHalves, MarksTheRowsOfTheSecondHalf) {
  constexpr Row rows[] = {{"Exit", 0}, {"1: A", 1}, {"", 0}, {"Exit", 0}, {"1: A", 1}};
  // Rows from index 3 on get the suffix, except the empty name. With a half of 5 no row is in the
  // second half, so the names stay plain.
  EXPECT_EQ(RowNamesOfHalves(rows, 3),
            (std::vector<std::string>{"Exit", "1: A", "", "Exit (newer models)", "1: A (newer models)"}));
  EXPECT_EQ(RowNamesOfHalves(rows, 5), RowNames(rows));
}

TEST_F(ModuleRunnerTest, ABoundChipRunsTheListedHandlersWithTheCallsBufferAndRecord) {
  InitWith(1);
  EXPECT_TRUE(MessageTexts().empty());
  programmer.ClearWrites();
  ScriptLines lines;
  Call(OpDescribe, deviceOut, &lines);
  EXPECT_EQ(deviceOut[DeviceOutLastCodeIndex], 0x3FFu);
  EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "23 Write", "$Grid1:", "n=Bit,v=1,a=0,b=0", "$end"}));

  // Set beforehand to show that the 0 comes from the handler and not from a flag that was already
  // clear.
  errorFlag = 1;
  EXPECT_EQ(Call(OpErase), 0);
  optionRecord[64] = 0x5A;
  EXPECT_EQ(Call(OpWrite), 1);  // the handler's errorFlag is returned
  EXPECT_EQ(codeBuffer[0], 0x5A);
  EXPECT_EQ(state.ran, (std::vector<int32_t>{OpErase, OpWrite}));
}

TEST_F(ModuleRunnerTest, ACodeTheTableDoesNotListDoesNothing) {
  InitWith(1);
  programmer.ClearWrites();
  for (int32_t code : std::vector<int32_t>{OpBindOptions, OpBlank, OpRead, OpReadId, 0, 99, -1}) {
    errorFlag = 0;
    EXPECT_EQ(Call(code), 0) << code;
  }
  errorFlag = 1;
  EXPECT_EQ(Call(OpVerify), 1);  // errorFlag is returned as it stands
  EXPECT_TRUE(state.ran.empty());
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ModuleRunnerTest, ARefusedChipSendsNothingAndStaysRefusedUntilAnInitBinds) {
  struct Case {
    int32_t subType;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {3, {"Not suport this chip! "}},  // no row
      {-1, {"Not suport this chip! "}},
      {2, {"Own words"}},  // the module's own message alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subType);
    // Binding first leaves a valid row and binding behind, which the refusal must not go on using.
    InitWith(1);  // bound first
    programmer.ClearWrites();
    ui.ClearMessages();
    InitWith(c.subType);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_TRUE(programmer.Writes().empty());

    uint32_t words[kDeviceOutWords] = {1, 2, 3, 4, 5, 6, 7, 8};
    ScriptLines lines;
    Call(OpDescribe, words, &lines);
    EXPECT_EQ(std::vector<uint32_t>(words, words + kDeviceOutWords),
              (std::vector<uint32_t>{0, 0, 0, BufferBytes, 0, 0, 0, 0}));
    EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "23 Write", "$end"}));

    for (int32_t code : {OpErase, OpWrite}) {
      errorFlag = 0;
      EXPECT_EQ(Call(code), 1);
    }
    EXPECT_TRUE(state.ran.empty());
    EXPECT_TRUE(programmer.Writes().empty());
    state.ran.clear();
  }
  // A refusal is not final: the next successful Init lets operations run again.
  InitWith(1);
  EXPECT_EQ(Call(OpErase), 0);
}

TEST_F(ModuleRunnerTest, TheRegistryKnowsTheModuleAndItsStateResets) {
  const RegisteredModule* module = FindRegisteredModule(TestModuleCommand);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->name, "RunnerTestModule");
  EXPECT_EQ(module->rowNames, (std::vector<std::string>{"Exit", "1: SMALL", "2: NO DESIGN"}));
  EXPECT_EQ(module->codes, (std::vector<int32_t>{OpErase, OpWrite}));
  EXPECT_FALSE(module->bound());
  InitWith(1);
  EXPECT_TRUE(module->bound());
  EXPECT_EQ(state.inits, 1);
  // The reset returns the module's state to its initial values, so both the binding and the count
  // of inits are gone.
  platform::ResetProgramState();
  EXPECT_FALSE(module->bound());
  EXPECT_EQ(state.inits, 0);
  EXPECT_EQ(FindRegisteredModule(nullptr), nullptr);
}

}  // namespace
