// Cost of building command streams on the host, against the time the same bytes
// spend on the wire. Modules queue hundreds of thousands of command bytes per
// operation; the host side must stay below 1% of the USB time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/bulk_transport.h"

namespace {

// A full-speed USB bulk pipe moves about 1.1 MB/s of payload.
constexpr double kWireBytesPerSecond = 1.1e6;
constexpr int32_t kImageSize = 512 * 1024;
constexpr int32_t kFlushThreshold = 32 * 1024;

// Accepts every write at once and only counts the bytes.
class NullTransport : public BulkTransport {
 public:
  int32_t WriteBulk(const uint8_t* data, int32_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    ++writes;
    return size;
  }
  int32_t ReadBulk(uint8_t*, int32_t size) override { return size; }
  int64_t bytes = 0;
  int64_t writes = 0;
};

struct Installed {
  Installed() {
    previous = SetBulkTransport(&transport);
    modelCode = ModelQel7720;
    commandLength = 0;
  }
  ~Installed() {
    FlushCommands();
    SetBulkTransport(previous);
  }
  NullTransport transport;
  BulkTransport* previous = nullptr;
};

double measuredRatioPercent = -1;

// The stream of a parallel byte-program loop: the high address on pins at every
// 256-byte boundary, then per byte the low address and the data on design ports,
// the strobe pin low, a pulse wait and the strobe high; a flush whenever more
// than 32 KiB are queued.
void QueueByteProgramImage() {
  for (int32_t address = 0; address < kImageSize; ++address) {
    if ((address & 0xFF) == 0) {
      for (int bit = 8; bit < 16; ++bit) {
        const uint8_t pin = static_cast<uint8_t>(21 + bit - 8);
        PutCommandPair((address >> bit) & 1 ? CmdPinHigh : CmdPinLow, pin);
      }
    }
    PutPortCommand(0, static_cast<uint8_t>(address));
    PutPortCommand(1, static_cast<uint8_t>(address * 31 + 7));
    PutCommandPair(CmdPinLow, 17);
    PutCommandByte(CmdWaitPulse);
    PutCommandPair(CmdPinHigh, 17);
    if (commandLength > kFlushThreshold) FlushCommands();
  }
  FlushCommands();
}

void BM_ByteProgramStream(benchmark::State& state) {
  Installed link;
  double hostSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QueueByteProgramImage();
    hostSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double wireSeconds = static_cast<double>(link.transport.bytes) / kWireBytesPerSecond;
  measuredRatioPercent = wireSeconds > 0 ? 100.0 * hostSeconds / wireSeconds : -1;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["stream_bytes"] = static_cast<double>(link.transport.bytes) / iterations;
  state.counters["writes"] = static_cast<double>(link.transport.writes) / iterations;
  state.counters["host_wire_pct"] = measuredRatioPercent;
  state.SetBytesProcessed(link.transport.bytes);
}
BENCHMARK(BM_ByteProgramStream)->Unit(benchmark::kMillisecond);

// Single bytes: waits and data after a header.
void BM_PutCommandByte(benchmark::State& state) {
  Installed link;
  for (auto _ : state) {
    for (int i = 0; i < 60000; ++i) PutCommandByte(CmdWait50us);
    commandLength = 0;
  }
  state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_PutCommandByte);

// Pairs after one odd byte: every 32nd pair needs a filler.
void BM_PutCommandPair(benchmark::State& state) {
  Installed link;
  for (auto _ : state) {
    PutCommandByte(CmdNop);
    for (int i = 0; i < 30000; ++i) PutCommandPair(CmdPinHigh, static_cast<uint8_t>(i));
    commandLength = 0;
  }
  state.SetItemsProcessed(state.iterations() * 30000);
}
BENCHMARK(BM_PutCommandPair);

// Triples: every packet needs a filler.
void BM_PutCommandTriple(benchmark::State& state) {
  Installed link;
  for (auto _ : state) {
    for (int i = 0; i < 20000; ++i) PutCommandTriple(CmdWriteRegister, 18, static_cast<uint8_t>(i));
    commandLength = 0;
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_PutCommandTriple);

// A flush of a full 64 KiB buffer to a transport that takes it at once.
void BM_FlushFullBuffer(benchmark::State& state) {
  Installed link;
  for (auto _ : state) {
    commandLength = kCommandBufferSize;
    FlushCommands();
  }
  state.SetBytesProcessed(state.iterations() * kCommandBufferSize);
}
BENCHMARK(BM_FlushFullBuffer);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (measuredRatioPercent < 0) return 0;
  std::printf("host/wire ratio: %.3f%% (must stay below 1%%)\n", measuredRatioPercent);
  return measuredRatioPercent < 1.0 ? 0 : 1;
}
