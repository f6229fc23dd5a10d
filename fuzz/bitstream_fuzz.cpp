// libFuzzer target for FPGA bitstream files: a design file loaded for a model
// and firmware from the input, on the newer path (one write after the FPGA
// answered), the older path (chunk by chunk, then a status) or, from firmware
// '5' on, as a pin-map script; the programmer's replies come from the input.
//
// Input: byte 0 picks the model, byte 1 the firmware character; bytes 2-3 the
// file's length, then the file; the rest answers the programmer's reads. The
// chunks sent must carry the file's bytes from the first 0xFF within its first
// 100 bytes on, the last chunk filled up with 0x00.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "modules/common/module_services.h"

using fuzzsupport::Check;

namespace {

constexpr ModelCode kModels[8] = {ModelQel7720, ModelQel6650, ModelQel6690, ModelQel6630,
                                  ModelQel6640, ModelQel417,  ModelNone,    ModelQel7730};
constexpr char kFirmware[8] = {'0', '1', '2', '3', '4', '5', '6', '\0'};
constexpr uint8_t kChunkHead[4] = {CmdSetting, SettingFpgaData, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const ModelCode model = kModels[input.Byte() & 7];
  const char firmware = kFirmware[input.Byte() & 7];
  const std::string file = input.Text(input.Bytes(2));
  modelCode = model;
  std::memset(firmwareText, 0, sizeof firmwareText);
  firmwareText[0] = firmware;
  const bool newer = ModelRow(model).bitstream == BitstreamLoading::Newer;
  const std::string folder = newer ? NewerBitstreamFolder(firmware) : "BLib\\";
  session.Write((newer ? std::string("BLib") + folder[4] : std::string("BLib")) + "/fuzz.bit", file);
  loadedBitstreamPath = "no_part";
  session.NextInput();

  fuzzsupport::ReplyTransport programmer(input);
  programmer.keepWrites = true;
  SetBulkTransport(&programmer);
  commandLength = 0;
  fuzzsupport::Guarded([] { LoadFpgaBitstream("fuzz.bit"); });
  SetBulkTransport(nullptr);
  commandLength = 0;

  // The chunks' data bytes, in the order they went out.
  std::vector<uint8_t> sent;
  for (const std::vector<uint8_t>& write : programmer.writes) {
    if (write.size() % 64 != 0 || std::memcmp(write.data(), kChunkHead, 4) != 0) continue;
    for (size_t packet = 0; packet < write.size(); packet += 64) {
      Check(std::memcmp(write.data() + packet, kChunkHead, 4) == 0);
      sent.insert(sent.end(), write.begin() + static_cast<long>(packet) + 4, write.begin() + static_cast<long>(packet) + 64);
    }
  }
  if (sent.empty()) return 0;
  const size_t maxChunks = static_cast<size_t>(newer ? kNewerPathMaxChunks : kOlderPathMaxChunks);
  const size_t readable = std::min(file.size(), static_cast<size_t>(kBitstreamHeaderSearch) + maxChunks * 60);
  const size_t start = BitstreamDataStart(reinterpret_cast<const uint8_t*>(file.data()), readable);
  Check(sent.size() <= maxChunks * 60);
  for (size_t i = 0; i < sent.size(); ++i) {
    const uint8_t expected = start + i < readable ? static_cast<uint8_t>(file[start + i]) : 0x00;
    Check(sent[i] == expected);
  }
  return 0;
}
