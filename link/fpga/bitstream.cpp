#include "link/fpga/bitstream.h"

#include <fstream>
#include <vector>

#include "link/fpga/pin_map_scripts.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "link/shell_hook.h"
#include "platform/exit.h"
#include "platform/paths.h"

namespace {

constexpr const char* kNoBitFile = "Not find bit file! *缺bit文件!";
constexpr const char* kNoDesign = "no_part";
constexpr const char* kOlderFolder = "BLib\\";

// The bytes of a bitstream file that a load can send: the header search window
// and the largest body the chunk limit allows. False when the file cannot be
// opened.
bool ReadBitstreamFile(const std::string& path, int32_t maxChunks, std::vector<uint8_t>& bytes) {
  std::ifstream file(platform::MapPath(path), std::ios::binary);
  if (!file) return false;
  const size_t limit = static_cast<size_t>(kBitstreamHeaderSearch + maxChunks * kBitstreamChunkBytes);
  bytes.resize(limit);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return true;
}

// Queues one chunk from position on; true when it met the end of the file (the
// chunk was filled up with 0x00), which makes it the last one.
bool QueueChunk(const std::vector<uint8_t>& bytes, size_t& position) {
  PutCommandQuad(CmdSetting, SettingFpgaData, 0, 0);
  bool metEnd = false;
  for (int32_t i = 0; i < kBitstreamChunkBytes; ++i) {
    if (position < bytes.size()) {
      PutCommandByte(bytes[position++]);
    } else {
      PutCommandByte(0x00);
      metEnd = true;
    }
  }
  return metEnd;
}

void LoadNewerPath(const std::string& fileName) {
  const std::string path = Shell().WorkDir() + NewerBitstreamFolder(FirmwareCharacter()) + fileName;
  if (path == loadedBitstreamPath) return;

  std::vector<uint8_t> bytes;
  if (!ReadBitstreamFile(path, kNewerPathMaxChunks, bytes)) {
    Shell().ShowTextMessage(kNoBitFile);
    // The previous design may still be in the FPGA, but not the one this chip
    // needs: the FPGA counts as holding no chip design, and selecting the chip
    // again retries the load.
    loadedBitstreamPath = kNoDesign;
    return;
  }
  loadedBitstreamPath = path;
  size_t position = BitstreamDataStart(bytes.data(), bytes.size());

  SendSetting(SettingFpgaBegin, 0);
  FlushCommands();
  ReadReply64(replyBuffer);
  if (replyBuffer[0] == 0) {
    Shell().LogLine("Not find FPGA! *FPGA 故障!");
    // Nothing was configured.
    loadedBitstreamPath = kNoDesign;
    return;
  }

  // The whole bitstream is queued and goes out in one write.
  for (int32_t chunk = 0; chunk < kNewerPathMaxChunks; ++chunk) {
    if ((chunk & 0xFF) == 0) Shell().ShowProgressWindow(chunk);
    if (QueueChunk(bytes, position)) break;
  }
  FlushCommands();
  Shell().HideProgressWindow();
}

void LoadOlderPath(const std::string& fileName) {
  const std::string path = Shell().WorkDir() + kOlderFolder + fileName;
  std::vector<uint8_t> bytes;
  if (!ReadBitstreamFile(path, kOlderPathMaxChunks, bytes)) {
    Shell().ShowTextMessage(kNoBitFile);
    platform::ExitProgram(1);
  }
  loadedBitstreamPath = path;
  size_t position = BitstreamDataStart(bytes.data(), bytes.size());

  SendSetting(SettingFpgaBegin, 0);
  FlushCommands();
  for (int32_t chunk = 0; chunk < kOlderPathMaxChunks; ++chunk) {
    const bool last = QueueChunk(bytes, position);
    FlushCommands();
    if (last) break;
  }

  SendSetting(SettingFpgaStatus, 0);
  ReadReply64(replyBuffer);
  if (replyBuffer[0] == 0) Shell().LogLine("Load bit status error!(FPGA bit status error!)");
  RouteVppToPin(0);
}

}  // namespace

const char* NewerBitstreamFolder(char firmwareCharacter) {
  if (firmwareCharacter < '2') return "BLib2\\";
  if (firmwareCharacter == '2') return "BLib3\\";
  return "BLib4\\";
}

size_t BitstreamDataStart(const uint8_t* bytes, size_t size) {
  const size_t searched = size < static_cast<size_t>(kBitstreamHeaderSearch)
                              ? size
                              : static_cast<size_t>(kBitstreamHeaderSearch);
  for (size_t i = 0; i < searched; ++i) {
    if (bytes[i] == 0xFF) return i;
  }
  // No 0xFF: the search read `searched` bytes and steps back over the last.
  return searched > 0 ? searched - 1 : 0;
}

void LoadFpgaBitstream(const std::string& fileName) {
  if (FirmwareCharacter() >= '5') {
    LoadFpgaString(fileName);
    return;
  }
  const ModelCode model = modelCode.load();
  if (model < ModelQel417) return;
  SetPinDriversEnabled(false);
  switch (ModelRow(model).bitstream) {
    case BitstreamLoading::Newer: LoadNewerPath(fileName); break;
    case BitstreamLoading::Older: LoadOlderPath(fileName); break;
    case BitstreamLoading::None: break;  // ModelQel417 has no chip designs to load
  }
}
