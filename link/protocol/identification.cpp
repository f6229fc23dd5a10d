#include "link/protocol/identification.h"

#include <cstring>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "link/shell_hook.h"
#include "link/usb/bulk_transport.h"
#include "platform/beep.h"

namespace {

constexpr int kIdentifyTries = 3;
constexpr int32_t kIdentifyReplySize = 64;
constexpr size_t kIdentityLength = 16;

struct IdentityPrefix {
  const char* prefix;
  ModelCode model;
};

// Tried in order against the start of the identification text; the first match
// wins, so "qel6640+" must come before "qel6640".
constexpr IdentityPrefix kIdentityPrefixes[] = {
    {"qel417", ModelQel417},   {"qel6640+", ModelQel6650}, {"qel6650", ModelQel6650},
    {"qel6660", ModelQel6660}, {"qel6670", ModelQel6670},  {"qel6680", ModelQel6680},
    {"qel6690", ModelQel6690}, {"qel6630", ModelQel6630},  {"qel6640", ModelQel6640},
    {"qel7710", ModelQel7710}, {"qel7720", ModelQel7720},  {"qel7730", ModelQel7730},
    {"qel0093", ModelQel0093},
};

// Asks for the identification text; true when a whole reply beginning with 'q'
// (the first letter of every identification) came back into replyBuffer.
bool TryIdentify() {
  SendSetting(SettingIdentify, 0);
  PutCommandByte(CmdReply64);
  FlushCommands();
  const int32_t count = ReadUsbBlock(replyBuffer, kIdentifyReplySize);
  return count == kIdentifyReplySize && replyBuffer[0] == 'q';
}

ModelCode MatchIdentity(const uint8_t* reply) {
  for (const IdentityPrefix& entry : kIdentityPrefixes) {
    if (std::memcmp(reply, entry.prefix, std::strlen(entry.prefix)) == 0) return entry.model;
  }
  return ModelNone;
}

// The four characters after the first "ver" of programmerId; empty without one,
// so that every firmware comparison reads as below '2'.
void TakeFirmwareText() {
  std::memset(firmwareText, 0, sizeof firmwareText);
  const char* ver = std::strstr(programmerId, "ver");
  if (ver == nullptr) return;
  // programmerId ends in zero bytes, so the copy stops inside it.
  const char* text = ver + 3;
  for (size_t i = 0; i + 1 < sizeof firmwareText && text[i] != '\0'; ++i) firmwareText[i] = text[i];
}

void ReadProgrammerInfo() {
  PutCommandByte(CmdRequestInfo);
  PutCommandByte(CmdReply64);
  FlushCommands();
  // The count is not checked; what a short read did not fill stays zero.
  ProgrammerInfo block = {};
  ReadUsbBlock(block.bytes, sizeof block.bytes);
  if (block.bytes[0] != 'i') block = {};
  programmerInfo = block;
}

void PutOutputsInSafeState() {
  SetPinDriversEnabled(true);
  SetVppVoltage(0);
  SetVppTestPin(0);
  SetVccVoltage(0);
  RouteGndToPin(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetVppTestPin(0);
  FlushCommands();
}

}  // namespace

bool ConnectProgrammer() {
  if (GetUsbDriverVersion() < kUsableDriverVersion) return false;

  programmerId[0] = '\0';
  if (modelCode.load() != ModelNone) CloseProgrammerUsb();
  modelCode.store(ModelNone);

  if (!OpenProgrammerDevice()) {
    platform::MessageBeep(platform::kBeepHand);
    Shell().ShowTextMessage("Can not find programmer! *没有发现编程器!\n\n可能没有连接电缆线。");
    return false;
  }

  bool identified = false;
  for (int attempt = 0; attempt < kIdentifyTries && !identified; ++attempt) identified = TryIdentify();
  if (!identified) {
    Shell().LogLine("Read Error! *读设备出错!");
    return false;
  }

  const ModelCode model = MatchIdentity(replyBuffer);
  if (model == ModelNone) {
    modelCode.store(ModelNone);
    Shell().LogLine("Not find Qel programmer *没有找到Qel编程器!");
    return false;
  }

  modelCode.store(model);
  std::memset(programmerId, 0, sizeof programmerId);
  std::memcpy(programmerId, replyBuffer, kIdentityLength);
  TakeFirmwareText();

  ReadProgrammerInfo();
  PutOutputsInSafeState();

  Shell().LogLine(programmerId);
  Shell().LogLine("Connectting OK *连接正常");
  return true;
}
